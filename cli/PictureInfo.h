// The info command: what the registry's reader makes of each file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class TGraphic;

// One line: the format read, the reader class, the size, bits per pixel, palette entries and transparency.
std::string DescribePicture(const TGraphic& graphic);

// Loads every file and prints its description to out, or its error text to err; false when any
// file could not be read.
bool PrintPictureInfo(const std::vector<std::string>& files, std::FILE* out, std::FILE* err);
