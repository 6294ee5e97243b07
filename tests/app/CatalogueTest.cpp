// Each catalogue translates every text the code shows in the other language: the English one the
// designed Japanese texts, the Japanese one the English texts added since. Each translation takes
// the same arguments as its source text (Format and printf fill them in by position) and keeps
// the white space it is joined to other texts by.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"

namespace {

struct TCatalogueEntry {
    QString Context;
    QString Source;
    QString Translation;
    bool Finished = true;
};

std::vector<TCatalogueEntry> ReadCatalogue(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::vector<TCatalogueEntry> entries;
    QString context;
    QXmlStreamReader xml(&file);
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"name") {
            context = xml.readElementText();
        } else if (xml.name() == u"message") {
            entries.push_back({context, {}, {}, true});
        } else if (xml.name() == u"source" && !entries.empty()) {
            entries.back().Source = xml.readElementText();
        } else if (xml.name() == u"translation" && !entries.empty()) {
            entries.back().Finished = xml.attributes().value("type").isEmpty();
            entries.back().Translation = xml.readElementText();
        }
    }
    return entries;
}

bool IsJapanese(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x3000) return true;
    return false;
}

std::vector<std::string> Conversions(const QString& text)
{
    static const QRegularExpression conversion(
        R"(%[-+ #0]*[0-9]*(\.[0-9]+)?(hh|h|ll|l|z|j|t|L)?[diouxXeEfgGcsp%])");
    std::vector<std::string> found;
    for (auto match = conversion.globalMatch(text); match.hasNext();)
        found.push_back(match.next().captured().toStdString());
    return found;
}

QStringList Split(const char* joined)
{
    return QString::fromUtf8(joined).split('|', Qt::SkipEmptyParts);
}

// The white space a text starts and ends with: a newline ends a line of the command line's
// output, a space joins a text to the one printed before or after it.
std::pair<std::string, std::string> EdgeSpace(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace()) ++start;
    qsizetype end = text.size();
    while (end > start && text[end - 1].isSpace()) --end;
    return {text.left(start).toStdString(), text.mid(end).toStdString()};
}

struct TCatalogue {
    const char* Path;
    // The language of the source texts the catalogue translates.
    bool TranslatesJapanese;
};

const TCatalogue Catalogues[] = {
    {VESK_ENGLISH_CATALOGUE, true},
    {VESK_JAPANESE_CATALOGUE, false},
};

}  // namespace

// lupdate brings a copy of each catalogue up to the sources, as the update_translations target
// does, so a text added to the code without a translation is found.
TEST(Catalogue, EveryTextOfTheOtherLanguageHasATranslation)
{
    for (const TCatalogue& catalogue : Catalogues) {
        const TempDir folder;
        const QString copy = QString::fromStdString(folder.File(QFileInfo(catalogue.Path).fileName().toStdString()));
        ASSERT_TRUE(QFile::copy(catalogue.Path, copy)) << catalogue.Path;
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        QProcess lupdate;
        lupdate.setProcessChannelMode(QProcess::MergedChannels);
        lupdate.start(VESK_LUPDATE, Split(VESK_LUPDATE_OPTIONS) +
                                        QStringList{"-no-obsolete", "-extensions", "cpp"} +
                                        Split(VESK_TRANSLATED_PATHS) + QStringList{"-ts", copy});
        ASSERT_TRUE(lupdate.waitForFinished(120000)) << "lupdate did not finish";
        ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAll().toStdString();

        const std::vector<TCatalogueEntry> entries = ReadCatalogue(copy);
        ASSERT_FALSE(entries.empty()) << "lupdate found no texts for " << catalogue.Path;
        std::string missing;
        for (const TCatalogueEntry& entry : entries)
            if (IsJapanese(entry.Source) == catalogue.TranslatesJapanese &&
                (!entry.Finished || entry.Translation.isEmpty()))
                missing += "\n" + entry.Context.toStdString() + ": " + entry.Source.toStdString();
        EXPECT_TRUE(missing.empty()) << "texts without a translation in " << catalogue.Path
                                     << " (run the update_translations target and translate them):" << missing;
    }
}

TEST(Catalogue, TranslationsTakeTheArgumentsAndEdgesOfTheirSource)
{
    for (const TCatalogue& catalogue : Catalogues) {
        const std::vector<TCatalogueEntry> entries = ReadCatalogue(catalogue.Path);
        ASSERT_FALSE(entries.empty()) << "cannot read " << catalogue.Path;
        for (const TCatalogueEntry& entry : entries) {
            if (!entry.Finished) continue;
            const std::string named = catalogue.Path + std::string(": ") + entry.Context.toStdString() + ": " +
                                      entry.Source.toStdString() + " -> " + entry.Translation.toStdString();
            EXPECT_EQ(Conversions(entry.Translation), Conversions(entry.Source)) << named;
            EXPECT_EQ(EdgeSpace(entry.Translation), EdgeSpace(entry.Source)) << named;
        }
    }
}
