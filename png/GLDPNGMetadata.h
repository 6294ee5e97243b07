// The chunks that carry a PNG file's metadata: iCCP (a named, deflated ICC profile), eXIf (an
// EXIF block as a TIFF structure) and iTXt under the keyword "XML:com.adobe.xmp" (an XMP packet).
// Each function turns one chunk's data into the block or the block into one chunk's data.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace GLDPNG {

// A profile larger than this is taken for damage rather than inflated.
constexpr size_t MaxIccProfileBytes = size_t{1} << 24;
constexpr const char* XmpKeyword = "XML:com.adobe.xmp";

// The profile an iCCP chunk holds; none when the chunk is damaged (no name, an unknown
// compression method, data that does not inflate, or more than MaxIccProfileBytes).
std::optional<std::string> IccProfileOfChunk(const std::string& data);
// iCCP data for a profile, under the given name (1 to 79 Latin-1 characters).
std::string IccChunkOf(const std::string& icc, const std::string& name);

// Whether a chunk's data opens with a keyword: 1 to 79 characters ended by a zero byte.
bool HasKeyword(const std::string& data);

// The XMP packet an iTXt chunk holds when its keyword is XmpKeyword; none for other keywords and
// damaged chunks. Compressed packets are inflated within MaxIccProfileBytes.
std::optional<std::string> XmpOfTextChunk(const std::string& data);
bool IsXmpTextChunk(const std::string& data);
// iTXt data holding an XMP packet, uncompressed, as Adobe asks for XMP in PNG files.
std::string XmpTextChunkOf(const std::string& xmp);

}  // namespace GLDPNG
