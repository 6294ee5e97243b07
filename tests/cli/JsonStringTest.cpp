/*
 * Checks the report's JSON text by reading it back with Qt's parser, so most expectations concern
 * what a reader gets and not which escapes were chosen. One table covers single strings, from
 * plain paths to broken UTF-8, and a second test covers a whole file line. Both rely on the same
 * replacement character for bytes that are not UTF-8.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "RunReport.h"

namespace {

using namespace std::string_literals;

// What Qt's JSON reader makes of a JSON string; a parse error fails the test.
std::string ParsedString(const std::string& json)
{
    // A QJsonDocument has an array or object at its top, so the bare string is wrapped in an array
    // of one.
    const std::string document = "[" + json + "]";
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(QByteArray::fromStdString(document), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json << ": " << error.errorString().toStdString();
    // After a parse error the array is empty and this yields an empty string; the failure is
    // already recorded above.
    return parsed.array().at(0).toString().toStdString();
}

bool HasRawControlCharacter(const std::string& json)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative and pass for
    // control characters.
    for (const char c : json)
        if (static_cast<unsigned char>(c) < 0x20) return true;
    return false;
}

const std::string Replacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

}  // namespace

TEST(JsonString, EscapesWhatJsonNeedsAndKeepsValidUtf8)
{
    struct Row {
        std::string text;
        std::string meaning;  // the string a JSON reader gets back
    };
    // Each invalid byte costs one replacement: the cut E6 97 gives two, F4 90 80 80 gives four.
    // The s suffix keeps text after an embedded zero byte, and literals are split after \xFF and
    // \x97 because a hex escape would swallow the following e or a.
    const Row rows[] = {
        {"", ""},
        {"/pics/plain name.bmp", "/pics/plain name.bmp"},
        {"say \"hi\"", "say \"hi\""},
        {"C:\\pics\\a.bmp", "C:\\pics\\a.bmp"},
        {"line\nfeed\ttab\rreturn", "line\nfeed\ttab\rreturn"},
        {"nul\0one\x01unit\x1F"s, "nul\0one\x01unit\x1F"s},
        {"del\x7F", "del\x7F"},
        {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7"},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // the last code point
        // Bytes that are not UTF-8: each becomes U+FFFD and the text after it is kept.
        {"bad\xFF" "end", "bad" + Replacement + "end"},
        {"cut \xE6\x97", "cut " + Replacement + Replacement},
        {"\xE6\x97" "a", Replacement + Replacement + "a"},
        {"overlong \xC0\xAF", "overlong " + Replacement + Replacement},
        {"overlong \xE0\x80\xAF", "overlong " + Replacement + Replacement + Replacement},
        {"surrogate \xED\xA0\x80", "surrogate " + Replacement + Replacement + Replacement},
        {"beyond \xF4\x90\x80\x80", "beyond " + Replacement + Replacement + Replacement + Replacement},
        {"lone \x80 continuation", "lone " + Replacement + " continuation"},
        {"latin-1 \xE9t\xE9", "latin-1 " + Replacement + "t" + Replacement},
    };
    for (const Row& row : rows) {
        const std::string json = JsonString(row.text);
        EXPECT_FALSE(HasRawControlCharacter(json)) << json;
        EXPECT_EQ(ParsedString(json), row.meaning) << json;
    }
    EXPECT_EQ(JsonString("a\"b\\c\n\x01"), R"("a\"b\\c\u000a\u0001")");
}

TEST(JsonString, AFileLineIsOneJsonObject)
{
    const TFileResult result{"/in/\"odd\"\n.bmp", "/out/\xFF.png", TFileStatus::Failed,
                             "Bitmap image is not valid", 0, 12.5};
    const std::string line = JsonLine(result);
    // The quoted newline in the source must be escaped, and the line comes without a terminator of
    // its own.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_EQ(object["source"].toString().toStdString(), result.Source);
    EXPECT_EQ(object["target"].toString().toStdString(), "/out/" + Replacement + ".png");
    EXPECT_EQ(object["status"].toString().toStdString(), "failed");
    EXPECT_EQ(object["error"].toString().toStdString(), result.Error);
    EXPECT_EQ(object["bytes"].toInteger(), 0);
    EXPECT_DOUBLE_EQ(object["ms"].toDouble(), 12.5);
}
