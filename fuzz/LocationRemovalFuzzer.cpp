// Feeds arbitrary bytes to the metadata rewrite under no-location, as an EXIF block, an XMP packet
// and an ICC profile (in that order, separated by the line "--"), and stops at the first target
// that breaks what no-location promises: info must find no location in it, a profile it carries
// must be sane, and a second pass over it must find nothing damaged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "IccProfile.h"
#include "MetadataEdit.h"

namespace {

const std::string Separator = "\n--\n";

std::vector<std::string> Parts(const std::string& bytes)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = bytes.find(Separator); at != std::string::npos && parts.size() < 2;
         at = bytes.find(Separator, start)) {
        parts.push_back(bytes.substr(start, at - start));
        start = at + Separator.size();
    }
    parts.push_back(bytes.substr(start));
    parts.resize(3);
    return parts;
}

// Names the broken promise, so that a finding says which one before the stack does.
void Require(bool holds, const char* promise)
{
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", promise);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> parts = Parts(std::string(reinterpret_cast<const char*>(data), size));
    TPictureMetadata source;
    source.Exif = parts[0];
    source.Xmp = parts[1];
    source.Icc = parts[2];
    source.StoredOrientationKept = size % 2 == 0;
    const TPictureMetadata target = MetadataForTarget(source, TMetadataChoice::NoLocation);
    Require(!ExifHasLocation(target.Exif), "location left in the EXIF block");
    Require(!XmpHasLocation(target.Xmp), "location left in the XMP packet");
    Require(target.Icc.empty() || IsSaneIccProfile(target.Icc), "a damaged profile carried");
    Require(source.Icc.empty() || target.Icc == source.Icc || !target.Warnings.empty(),
            "the profile changed or dropped without a warning");
    // The second pass carries the first one's warnings; it must add none of its own.
    const TPictureMetadata again = MetadataForTarget(target, TMetadataChoice::NoLocation);
    Require(again.Warnings.size() == target.Warnings.size(), "a second pass finds damage the first one wrote");
    return 0;
}
