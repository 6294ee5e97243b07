#include "RleDecoder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t EndOfLine = 0;
constexpr uint8_t EndOfBitmap = 1;
constexpr uint8_t Delta = 2;

class TRleDecoder {
public:
    TRleDecoder(const uint8_t* data, size_t size, const TRleTarget& target)
        : data_(data),
          size_(size),
          target_(target),
          paddedWidth_((uint64_t{target.Width} * target.Bits + 31) / 32 * 32 / target.Bits)
    {
    }

    TRleOutcome Decode()
    {
        // The states between codes: reading the next code, or done (end of bitmap, end of the
        // data, or a fault).
        while (Available(2)) {
            const uint8_t first = data_[position_];
            const uint8_t second = data_[position_ + 1];
            position_ += 2;
            if (first != 0) {
                if (!Run(first, second)) return Broken(TRleFault::Run);
                continue;
            }
            switch (second) {
            case EndOfLine:
                x_ = 0;
                if (++line_ > target_.Height) return Broken(TRleFault::EndOfLine);
                break;
            case EndOfBitmap: return {TRleFault::None, position_};
            case Delta:
                if (!Available(2)) return Ended();
                x_ += data_[position_];
                line_ += data_[position_ + 1];
                position_ += 2;
                if (x_ > paddedWidth_ || line_ > target_.Height) return Broken(TRleFault::Delta);
                break;
            default: {
                const size_t bytes = target_.Bits == 8 ? second : (second + 1u) / 2;
                if (!Drawable(second)) return Broken(TRleFault::Literal);
                if (!Available(bytes)) return Ended();
                Literal(data_ + position_, second);
                position_ += std::min(bytes + (bytes & 1), size_ - position_);
            }
            }
        }
        return Ended();
    }

private:
    bool Available(size_t count) const { return count <= size_ - position_; }

    TRleOutcome Ended() const { return {TRleFault::None, size_}; }
    TRleOutcome Broken(TRleFault fault) const { return {fault, position_}; }

    // Whether count pixels from the current position stay on a line of the picture, within the
    // line's padded end.
    bool Drawable(uint64_t count) const
    {
        return line_ < target_.Height && x_ <= paddedWidth_ && count <= paddedWidth_ - x_;
    }

    // Of count pixels from the current position, those inside the width.
    uint32_t Visible(uint32_t count) const
    {
        return x_ >= target_.Width ? 0 : static_cast<uint32_t>(std::min<uint64_t>(count, target_.Width - x_));
    }

    uint8_t* Line() const { return target_.FirstLine + static_cast<ptrdiff_t>(line_) * target_.LineStep; }

    // An even column takes the high nibble and clears the low one; an odd column keeps the high
    // nibble. The column decides, so runs may start on either nibble.
    static void PutNibble(uint8_t* line, uint64_t x, unsigned index)
    {
        uint8_t& byte = line[x / 2];
        byte = (x & 1) ? static_cast<uint8_t>((byte & 0xF0) | index) : static_cast<uint8_t>(index << 4);
    }

    bool Run(uint32_t count, uint8_t value)
    {
        if (!Drawable(count)) return false;
        const uint32_t visible = Visible(count);
        uint8_t* line = Line();
        if (target_.Bits == 8) {
            std::memset(line + x_, value, visible);
        } else {
            for (uint32_t i = 0; i < visible; ++i)
                PutNibble(line, x_ + i, (i & 1) ? value & 0x0F : value >> 4);
        }
        x_ += count;
        return true;
    }

    void Literal(const uint8_t* source, uint32_t count)
    {
        const uint32_t visible = Visible(count);
        uint8_t* line = Line();
        if (target_.Bits == 8) {
            std::memcpy(line + x_, source, visible);
        } else {
            for (uint32_t i = 0; i < visible; ++i)
                PutNibble(line, x_ + i, (i & 1) ? source[i / 2] & 0x0F : source[i / 2] >> 4);
        }
        x_ += count;
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    const TRleTarget& target_;
    uint64_t paddedWidth_;
    uint64_t x_ = 0;
    uint64_t line_ = 0;
};

}  // namespace

TRleOutcome DecodeRle(const uint8_t* data, size_t size, const TRleTarget& target)
{
    return TRleDecoder(data, size, target).Decode();
}
