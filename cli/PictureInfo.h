// The info command: what the registry's reader makes of each file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "PictureMetadata.h"

class TGraphic;

// One line: the format read, the reader class, the size, bits per pixel, palette entries and transparency.
std::string DescribePicture(const TGraphic& graphic);

// One line: the EXIF orientation, the ICC profile's description, and whether EXIF, XMP and
// location data are present.
std::string DescribeMetadata(const TPictureMetadata& metadata);

// Loads every file and prints its description and its metadata's, one line each, to out, or its error text to err; false when any
// file could not be read.
bool PrintPictureInfo(const std::vector<std::string>& files, std::FILE* out, std::FILE* err);
