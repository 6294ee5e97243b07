// The English catalogue holds every Japanese text the code shows, and each translation takes the
// same arguments as its source text (Format and printf fill them in by position).
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>
#include <string>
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

QStringList Conversions(const QString& text)
{
    static const QRegularExpression conversion(
        R"(%[-+ #0]*[0-9]*(\.[0-9]+)?(hh|h|ll|l|z|j|t|L)?[diouxXeEfgGcsp%])");
    QStringList found;
    for (auto match = conversion.globalMatch(text); match.hasNext();) found << match.next().captured();
    return found;
}

QStringList Split(const char* joined)
{
    return QString::fromUtf8(joined).split('|', Qt::SkipEmptyParts);
}

}  // namespace

TEST(Catalogue, EveryJapaneseTextOfTheCodeHasAnEnglishTranslation)
{
    const TempDir folder;
    const QString copy = QString::fromStdString(folder.File("veskconv_en.ts"));
    ASSERT_TRUE(QFile::copy(VESK_ENGLISH_CATALOGUE, copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(VESK_LUPDATE, Split(VESK_LUPDATE_OPTIONS) +
                                    QStringList{"-no-obsolete", "-extensions", "cpp"} +
                                    Split(VESK_TRANSLATED_PATHS) + QStringList{"-ts", copy});
    ASSERT_TRUE(lupdate.waitForFinished(120000)) << "lupdate did not finish";
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAll().toStdString();

    const std::vector<TCatalogueEntry> entries = ReadCatalogue(copy);
    ASSERT_FALSE(entries.empty()) << "lupdate found no texts";
    std::string missing;
    for (const TCatalogueEntry& entry : entries)
        if (IsJapanese(entry.Source) && (!entry.Finished || entry.Translation.isEmpty()))
            missing += "\n" + entry.Context.toStdString() + ": " + entry.Source.toStdString();
    EXPECT_TRUE(missing.empty()) << "texts without an English translation (run the update_translations "
                                    "target and translate them):"
                                 << missing;
}

TEST(Catalogue, TranslationsTakeTheArgumentsOfTheirSource)
{
    const std::vector<TCatalogueEntry> entries = ReadCatalogue(VESK_ENGLISH_CATALOGUE);
    ASSERT_FALSE(entries.empty()) << "cannot read " << VESK_ENGLISH_CATALOGUE;
    for (const TCatalogueEntry& entry : entries) {
        if (!entry.Finished) continue;
        EXPECT_EQ(Conversions(entry.Translation), Conversions(entry.Source))
            << entry.Context.toStdString() << ": " << entry.Source.toStdString() << " -> "
            << entry.Translation.toStdString();
    }
}
