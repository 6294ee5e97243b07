// The colour stage of a conversion: the pixels of a picture whose metadata describes colours
// other than sRGB (an ICC profile, or a PNG file's gAMA and cHRM chunks) turned into sRGB with
// lcms2, a strip of rows at a time, for targets that cannot carry the description or when sRGB
// is asked for.
#pragma once

#include <memory>

#include "PictureMetadata.h"
#include "RowSource.h"

// Whether the metadata says the pixels are not plain sRGB. What counts, first to last: an ICC
// profile lcms2 can use (a grey or RGB one that does not give sRGB's own colours; a CMYK profile
// describes no BGR rows and counts as none), then an sRGB chunk (sRGB), then gAMA and cHRM (sRGB
// when the gamma is within 1% of 1 / 2.2 and the chromaticities are absent or sRGB's). An ICC
// profile lcms2 cannot use counts as absent.
bool HasColourDescription(const TPictureMetadata& metadata);

// The rows of source made sRGB as the metadata describes them; null when HasColourDescription
// is false. source must outlive the result.
std::unique_ptr<TRowSource> SrgbRowsOf(TRowSource& source, const TPictureMetadata& metadata);

// Removes the ICC profile and the gAMA, cHRM and sRGB values: for a target whose pixels have
// been made sRGB, or that is to carry no profile.
void DropColourDescription(TPictureMetadata& metadata);

// The rows of a source in sRGB. Each strip is converted in place once the source has filled it;
// alpha passes through untouched. Raises what the source raises.
class TSrgbRows : public TRowSource {
public:
    // Raises EInvalidGraphic when the metadata gives nothing to convert (HasColourDescription
    // false).
    TSrgbRows(TRowSource& source, const TPictureMetadata& metadata);

    int Width() const override { return source_.Width(); }
    int Height() const override { return source_.Height(); }
    int Channels() const override { return source_.Channels(); }
    void ReadRows(uint8_t* rows, int count, ptrdiff_t stride) override;

private:
    // An lcms2 transform, deleted with it.
    using TTransform = std::unique_ptr<void, void (*)(void*)>;
    TSrgbRows(TRowSource& source, TTransform transform);
    friend std::unique_ptr<TRowSource> SrgbRowsOf(TRowSource& source, const TPictureMetadata& metadata);

    TRowSource& source_;
    TTransform transform_;
};
