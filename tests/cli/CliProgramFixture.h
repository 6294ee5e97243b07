// A folder of sources and a destination folder for runs of the command-line program.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CliProcess.h"
#include "JpegFixture.h"
#include "PngChunks.h"
#include "TempDir.h"

inline const std::string TestData = VESK_TEST_DATA_DIR;
inline const std::string PngSuite = std::string(VESK_TEST_DATA_DIR) + "/pngsuite";

// The colours of the quadrants of a picture made by WriteQuadrantsBmp.
inline QColor QuadrantColour(int column, int row)
{
    static const QColor colours[2][2] = {{Qt::red, Qt::green}, {Qt::blue, Qt::white}};
    return colours[row][column];
}

// Points the program's plug-in folder setting at a folder for the guard's life.
class TSusieFolderSetting {
public:
    explicit TSusieFolderSetting(const std::string& folder) { ::setenv("SUSIE_PLUGIN_DIR", folder.c_str(), 1); }
    ~TSusieFolderSetting() { ::unsetenv("SUSIE_PLUGIN_DIR"); }
    TSusieFolderSetting(const TSusieFolderSetting&) = delete;
    TSusieFolderSetting& operator=(const TSusieFolderSetting&) = delete;
};

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class CliProgramTest : public ::testing::Test {
protected:
    // A copy of a fixture in the source folder; name may hold a subfolder.
    std::string CopySource(const std::string& fixture, const std::string& name)
    {
        const std::string path = SourcePath(name);
        std::filesystem::copy_file(fixture, path);
        return path;
    }

    std::string WriteSource(const std::string& name, const std::string& bytes)
    {
        const std::string path = SourcePath(name);
        WriteBytes(path, {bytes.begin(), bytes.end()});
        return path;
    }

    // A PngSuite picture without its gAMA chunk (every one says gamma 1.0), so that a target that
    // cannot hold the gamma keeps the stored pixels instead of converting them.
    std::string PngSuiteSourceWithoutGamma(const std::string& name)
    {
        const std::vector<uint8_t> bytes = WithoutPngChunk(ReadBytes(PngSuite + "/" + name + ".png"), "gAMA");
        return WriteSource(name + ".png", std::string(bytes.begin(), bytes.end()));
    }

    std::string WriteJpegSource(const std::string& name, const TJpegFixture& fixture)
    {
        const std::string path = SourcePath(name);
        WriteJpegFixture(path, fixture);
        return path;
    }

    // Four flat quadrants (red, green, blue, white), written by Qt: any fair scaling keeps the
    // colour at the middle of each quadrant, and swapped channels show.
    std::string WriteQuadrantsBmp(const std::string& name, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image.setPixelColor(x, y, QuadrantColour(x * 2 / width, y * 2 / height));
        const std::string path = SourcePath(name);
        EXPECT_TRUE(image.save(QString::fromStdString(path), "BMP"));
        return path;
    }

    // Runs the program with the destination folder added to arguments.
    TCliResult ConvertInto(const TempDir& folder, std::vector<std::string> arguments, const TCliStreams& streams = {})
    {
        arguments.insert(arguments.end(), {"-o", folder.File("")});
        return RunCli(arguments, streams);
    }

    TCliResult Convert(const std::vector<std::string>& arguments) { return ConvertInto(out, arguments); }

    // The report file's lines, each a JSON object; a line that is not fails the test.
    static std::vector<QJsonObject> ReportLines(const std::string& reportFile)
    {
        std::vector<QJsonObject> lines;
        std::ifstream report(reportFile);
        for (std::string line; std::getline(report, line);) {
            QJsonParseError error;
            const QJsonDocument parsed = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
            EXPECT_TRUE(error.error == QJsonParseError::NoError && parsed.isObject()) << line;
            lines.push_back(parsed.object());
        }
        return lines;
    }

    static std::string TextOf(const QJsonObject& line, const char* key)
    {
        return line[key].toString().toStdString();
    }

    TempDir in;
    TempDir out;

private:
    std::string SourcePath(const std::string& name) const
    {
        const std::string path = in.File(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        return path;
    }
};
