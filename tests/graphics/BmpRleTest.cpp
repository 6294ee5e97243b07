// The BMP reader's RLE8 and RLE4 decoding against the rule every RLE reader shares.
#include <gtest/gtest.h>

#include "BmpFormat.h"
#include "Exceptions.h"
#include "RleCases.h"

namespace {

class BmpRle : public testing::TestWithParam<TRleCase> {};

TEST_P(BmpRle, FollowsTheSharedRule)
{
    const TRleCase& c = GetParam();
    const std::vector<uint8_t> file = RleFile(c);
    size_t consumed = 0;
    // A case without lines stands for data that must be refused. The message is compared word for
    // word, so rewording it in the reader means changing it here too.
    if (c.Lines.empty()) {
        try {
            ReadBmpFile(file.data(), file.size(), consumed);
            FAIL() << "have a picture, want a refusal (Bad RLE Data " << c.BadData << ")";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), "Invalid bitmap: RLE data runs off the picture");
        }
        return;
    }
    const auto image = ReadBmpFile(file.data(), file.size(), consumed);
    ASSERT_EQ(image->Height, c.Height);
    for (int32_t line = 0; line < c.Height; ++line) {
        const uint8_t* row = image->Row(c.Height - 1 - line);
        EXPECT_EQ(std::vector<uint8_t>(row, row + RleLineBytes(c)), c.Lines[static_cast<size_t>(line)])
            << "line " << line << " from the bottom";
    }
}

// GoogleTest builds test names from these, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, BmpRle, testing::ValuesIn(RleCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
