// What a batch tells: a JSON line per file in the report file, and on standard error a progress
// bar on a terminal or a line per file otherwise, each failure with its error text, and a
// closing summary.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "BatchRun.h"

// The JSON form of a file's result, without the line end.
std::string JsonLine(const TFileResult& result);
// The JSON line of a file found in a folder that no reader reads.
std::string NotPictureJsonLine(const std::string& source);
// text as a JSON string; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

class TRunReport {
public:
    // Opens the report file (EUsage when it cannot be written); an empty name writes none.
    TRunReport(const std::string& reportFile, size_t fileCount, bool quiet, std::FILE* console,
               bool consoleIsTerminal);
    ~TRunReport();
    TRunReport(const TRunReport&) = delete;
    TRunReport& operator=(const TRunReport&) = delete;

    void FileDone(const TFileResult& result);
    // A file found in a folder that no reader reads: reported, not counted among the files.
    void NotPicture(const std::string& source);
    void Finish(const TBatchCounts& counts, bool interrupted);
    // Whether every line reached the report file.
    bool ReportComplete();

private:
    void DrawBar();
    void ClearBar();

    std::FILE* report_ = nullptr;
    std::FILE* console_;
    const size_t fileCount_;
    const bool quiet_;
    const bool terminal_;
    size_t done_ = 0;
    bool barShown_ = false;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
