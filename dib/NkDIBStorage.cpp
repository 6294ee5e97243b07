/*
 * Manages the pixel memory and headers of the DIB engine. A TNkDIBRecord owns one pixel block,
 * taken from the heap or from a file mapping, and hands it on only by move. TNkInternalDIB holds
 * one such record beside its width, row count and palette handle. A new picture is completed in a
 * separate record and then moved in, so a failed allocation leaves the current one in place.
 * Replacing the record also clears the palette handle, which belonged to the old colours.
 */
#include <cstdlib>
#include <cstring>
#include <utility>

#include "NkDIBInternal.h"
#include "SafeSize.h"

bool DefaultUseFMO = true;

TNkMemory GetMemory(size_t size, bool useFMO)
{
    if (!useFMO) {
        // calloc hands large blocks over as untouched zero pages.
        auto* bits = static_cast<uint8_t*>(std::calloc(size, 1));
        if (bits == nullptr) RaiseOutOfMemory();
        // The null mapping marks a heap block; TNkDIBRecord::Release goes by it when choosing how
        // to free the memory.
        return {nullptr, bits};
    }
    HFILEMAPPING mapping = CreateFileMapping(size);
    if (mapping == nullptr) throw EOutOfResources("GetMemory: Cannot Make File Mapping Object");
    uint8_t* bits = MapViewOfFile(mapping, 0, 0);
    if (bits == nullptr) {
        // No TNkMemory holds the mapping yet, so it must be closed here before the throw or its
        // handle would leak.
        CloseHandle(mapping);
        throw EOutOfResources("GetMemory: Cannot Make View of File Map");
    }
    return {mapping, bits};
}

// useFMO must match the way the block was obtained. The size matters only for unmapping a view;
// the heap path ignores it.
void ReleaseMemory(HFILEMAPPING fileMapping, uint8_t* bits, size_t size, bool useFMO)
{
    if (!useFMO) {
        std::free(bits);
        return;
    }
    VESK_ASSERT(UnmapViewOfFile(bits, size), "ReleaseMemory: Failed To Unmap View of File map");
    VESK_ASSERT(CloseHandle(fileMapping), "ReleaseMemory: Failed To Close File Map");
}

TNkDIBRecord::TNkDIBRecord(TNkDIBRecord&& other) noexcept
    : ImageSize(std::exchange(other.ImageSize, 0)),
      FileMapping(std::exchange(other.FileMapping, nullptr)),
      Bits(std::exchange(other.Bits, nullptr)),
      BitmapInfo(other.BitmapInfo)
{
}

TNkDIBRecord& TNkDIBRecord::operator=(TNkDIBRecord&& other) noexcept
{
    // Without this test a self-move would release the block and then take over its own cleared
    // fields, losing the picture.
    if (this != &other) {
        Release();
        ImageSize = std::exchange(other.ImageSize, 0);
        FileMapping = std::exchange(other.FileMapping, nullptr);
        Bits = std::exchange(other.Bits, nullptr);
        BitmapInfo = other.BitmapInfo;
    }
    return *this;
}

TNkDIBRecord::~TNkDIBRecord()
{
    Release();
}

// Copies header and colour table but no pixels: the result has null Bits and an ImageSize of 0
// until Allocate is called.
TNkDIBRecord TNkDIBRecord::Shape() const
{
    TNkDIBRecord shape;
    shape.BitmapInfo = BitmapInfo;
    return shape;
}

void TNkDIBRecord::Allocate(size_t size, bool useFMO)
{
    // The new block is obtained before the old one is released, so if GetMemory throws, the record
    // keeps its pixels.
    const TNkMemory memory = GetMemory(size, useFMO);
    Release();
    ImageSize = static_cast<int32_t>(size);
    FileMapping = memory.FileMapping;
    Bits = memory.Bits;
}

void TNkDIBRecord::Release()
{
    if (Bits != nullptr)
        ReleaseMemory(FileMapping, Bits, static_cast<size_t>(ImageSize), FileMapping != nullptr);
    // Clearing the fields makes a second Release harmless, which the destructor relies on after an
    // explicit release or a move.
    ImageSize = 0;
    FileMapping = nullptr;
    Bits = nullptr;
}

uint32_t DefaultColorCount(uint32_t bitCount)
{
    // 4 bits give 16 colours and 8 bits give 256; deeper pixels hold their colour directly, so the
    // count is 0.
    return bitCount <= 8 ? 1u << bitCount : 0;
}

// Rows are padded to 32 bits: 5 pixels of 24 bits take 120 bits, which round up to 128, or 16
// bytes.
size_t RowStride(int32_t width, uint32_t bitCount)
{
    return static_cast<size_t>(*RowBytes(static_cast<uint32_t>(width), bitCount, 32));
}

size_t PixelBufferSize(int32_t width, int32_t height, uint32_t bitCount)
{
    const auto size = CheckedMul(*RowBytes(static_cast<uint32_t>(width), bitCount, 32),
                                 static_cast<uint32_t>(height));
    // An overflowing product comes back empty and is reported like a size above MaxImageSize,
    // before any memory is requested.
    if (!size || *size > MaxImageSize) RaiseOutOfMemory();
    return static_cast<size_t>(*size);
}

TNkDIBRecord NewOutput(const TNkDIBRecord& input, uint32_t bits, bool useFMO)
{
    // Width, signed height and colour table carry over from the input, so row order stays the
    // same; only depth, compression and image size are rewritten below.
    TNkDIBRecord output = input.Shape();
    output.Allocate(PixelBufferSize(input.Header().biWidth, AbsoluteHeight(input), bits), useFMO);
    BITMAPINFOHEADER& header = output.Header();
    header.biBitCount = static_cast<uint16_t>(bits);
    header.biCompression = BI_RGB;
    // Zero is a valid image size for BI_RGB, where the dimensions already determine it.
    header.biSizeImage = 0;
    return output;
}

TNkInternalDIB::TNkInternalDIB(bool useFMO) : UseFMO(useFMO)
{
    // Starts with a 1 by 1 picture of 8 bits, so the header is valid from the beginning. UseFMO
    // must be set by then, as CreateDIB reads it.
    CreateDIB(1, 1, 256, 8);
}

TNkInternalDIB::~TNkInternalDIB()
{
    FreeDIB();
}

void TNkInternalDIB::CreateDIB(int32_t width, int32_t height, int32_t colorCount,
                               int32_t bitCount)
{
    const bool validBits = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24;
    // INT32_MIN is refused because its negation, needed for the row count, does not fit in 32
    // bits.
    if (width <= 0 || height == 0 || height == INT32_MIN || colorCount < 0 || colorCount > 256
        || !validBits)
        throw ENkDIBInvalidDIBPara("TNkInternalDIB.CreateDIB: Invalid Parameters");
    // A negative height means top-down rows: -4 gives 4 rows to allocate, while the header keeps
    // -4.
    const int32_t rows = height < 0 ? -height : height;
    TNkDIBRecord blank;
    blank.Allocate(PixelBufferSize(width, rows, static_cast<uint32_t>(bitCount)), UseFMO);
    BITMAPINFOHEADER& header = blank.Header();
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<uint16_t>(bitCount);
    header.biCompression = BI_RGB;
    header.biSizeImage = DIB.Header().biSizeImage;
    header.biXPelsPerMeter = DefaultPelsPerMeter;
    header.biYPelsPerMeter = DefaultPelsPerMeter;
    header.biClrUsed = static_cast<uint32_t>(colorCount);
    header.biClrImportant = 0;
    DIB = std::move(blank);
    Palette = nullptr;
    Width = width;
    Height = rows;
    PaletteModified = true;
}

void TNkInternalDIB::FreeDIB()
{
    DIB.Release();
    Palette = nullptr;
}

void TNkInternalDIB::UpdatePalette()
{
    // Dropping the palette affects every holder of this object, so it must have just one.
    VESK_ASSERT(RefCount == 1, "TNkInternalDIB.UpdatePalette: RefCount Must be 1");
    Palette = nullptr;
    PaletteModified = true;
}

void TNkInternalDIB::InstallDIB(TNkDIBRecord&& record)
{
    DIB = std::move(record);
    Width = DIB.Header().biWidth;
    Height = DIB.Header().biHeight < 0 ? -DIB.Header().biHeight : DIB.Header().biHeight;
    UpdatePalette();
}

// Depth and compression must agree: BI_RLE8 passes only with 8 bits and BI_RLE4 only with 4.
// Depths such as 16 or 32 throw.
TNkPixelFormat TNkInternalDIB::GetPixelFormat() const
{
    const BITMAPINFOHEADER& header = DIB.Header();
    switch (header.biBitCount) {
    case 1:
        if (header.biCompression == BI_RGB) return nk1Bit;
        throw ENkDIBInvalidDIB("TNkInternalDIB.GetPixelFormat: Invalid DIB(1Bit)");
    case 4:
        if (header.biCompression == BI_RGB) return nk4Bit;
        if (header.biCompression == BI_RLE4) return nk4BitRLE;
        throw ENkDIBInvalidDIB("TNkInternalDIB.GetPixelFormat: Invalid DIB(4Bit)");
    case 8:
        if (header.biCompression == BI_RGB) return nk8Bit;
        if (header.biCompression == BI_RLE8) return nk8BitRLE;
        throw ENkDIBInvalidDIB("TNkInternalDIB.GetPixelFormat: Invalid DIB(8Bit)");
    case 24:
        if (header.biCompression == BI_RGB) return nk24Bit;
        throw ENkDIBInvalidDIB("TNkInternalDIB.GetPixelFormat: Invalid DIB(24Bit)");
    default:
        throw ENkDIBInvalidDIB("TNkInternalDIB.GetPixelFormat: Invalid DIB(Illegal BitCount)");
    }
}

HPALETTE GetPaletteFromDIBInfos(const TNkDIBRecord& record)
{
    // The count comes from biClrUsed alone; zero yields no palette, even at a depth that has a
    // default colour count.
    const uint32_t count = record.Header().biClrUsed;
    if (count == 0) return nullptr;
    TLogPalette description;
    description.palVersion = 0x300;
    description.palPalEntry.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const RGBQUAD& color = record.BitmapInfo.bmiColors[i];
        description.palPalEntry.push_back({color.rgbRed, color.rgbGreen, color.rgbBlue, 0});
    }
    HPALETTE palette = CreatePalette(description);
    if (!palette) throw EOutOfResources("GetPaletteFromDIBInfos: Cannot Make Palette");
    return palette;
}
