// The lossless transform through the window's entry: the same target as the command line's, and
// the source shown as a load shows it, loaded once the target is written since the transform
// decodes nothing.
#include <gtest/gtest.h>

#include "Conversion.h"
#include "Picture.h"
#include "TempDir.h"

namespace {

const std::string Photos = std::string(VESK_TEST_DATA_DIR) + "/photo";

TEST(LosslessConversionTest, ShowingWritesTheSameTargetAndShowsTheUprightSource)
{
    TempDir folder;
    TConversionRequest request;
    request.Source = Photos + "/orient-6.jpg";
    request.Kind = tkJpeg;
    request.LosslessTransform = true;
    request.Target = folder.File("converted.jpg");
    Convert(request);
    request.Target = folder.File("shown.jpg");
    TPicture picture;
    ConvertShowing(request, picture);
    EXPECT_TRUE(ReadBytes(folder.File("shown.jpg")) == ReadBytes(folder.File("converted.jpg")));
    EXPECT_EQ(picture.Width(), 64);
    EXPECT_EQ(picture.Height(), 48);
}

// A request the command line refuses can still come from elsewhere: the file fails, nothing is
// written.
TEST(LosslessConversionTest, ARequestToResizeFailsWithoutATarget)
{
    TempDir folder;
    TConversionRequest request;
    request.Source = Photos + "/orient-1.jpg";
    request.Target = folder.File("orient-1.jpg");
    request.Kind = tkJpeg;
    request.LosslessTransform = true;
    request.Resize = PercentResize(50, 50);
    try {
        Convert(request);
        ADD_FAILURE() << "the resize was not refused";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("cannot resize"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(folder.Names().empty());
}

}  // namespace
