// The LZ expansion service: files compressed in the SZDD format are expanded, any other file is
// copied unchanged. Handles are 0 or more; failures are negative error numbers.
#pragma once

#include <string>

constexpr unsigned OF_READ = 0x0000;
constexpr unsigned OF_WRITE = 0x0001;
constexpr unsigned OF_CREATE = 0x1000;

constexpr int LZERROR_BADINHANDLE = -1;
constexpr int LZERROR_BADOUTHANDLE = -2;
constexpr int LZERROR_READ = -3;
constexpr int LZERROR_WRITE = -4;
constexpr int LZERROR_GLOBALLOC = -5;
constexpr int LZERROR_BADVALUE = -7;
constexpr int LZERROR_UNKNOWNALG = -8;

// OF_READ opens a file to copy from. OF_CREATE | OF_WRITE prepares a target: its data goes to a
// temporary file beside it, which replaces the target only when a copy into it succeeds, so a
// failed copy leaves no partial file and an existing target as it was.
int LZOpenFileA(const std::string& fileName, unsigned style);
// Copies the source into the target, expanded when it is compressed; the number of bytes
// written, or a negative error number (also when a handle is one). A target that is the source
// file itself is refused with LZERROR_BADVALUE, so a source is never replaced.
long LZCopy(int source, int target);
void LZClose(int handle);
