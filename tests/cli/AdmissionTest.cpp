#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <list>

#include "Admission.h"

namespace {

// How long a file that may not start is watched to stay waiting. A correct admission never
// lets it through, so the wait only bounds how quickly a wrong one is noticed.
constexpr std::chrono::milliseconds StillWaitingCheck{100};
// How long a file that may start is given to be admitted before the test counts it as stuck.
constexpr std::chrono::seconds PromptAdmission{10};

constexpr uint64_t Budget = 100;

class AdmissionTest : public ::testing::Test {
protected:
    // Admits on another thread, so a file that waits shows as an unfinished future.
    std::future<bool>& AdmitAsync(size_t index, const std::string& target, uint64_t bytes)
    {
        return admissions_.emplace_back(std::async(std::launch::async, [=, this] {
            return admission.Admit(index, target, bytes);
        }));
    }

    static bool StillWaiting(std::future<bool>& admitted)
    {
        return admitted.wait_for(StillWaitingCheck) == std::future_status::timeout;
    }

    static bool AdmittedPromptly(std::future<bool>& admitted)
    {
        return admitted.wait_for(PromptAdmission) == std::future_status::ready && admitted.get();
    }

    // Takes the next files in list order, as the workers do.
    void TakeFiles(size_t count)
    {
        for (size_t n = 0; n < count; ++n) ASSERT_TRUE(admission.Take().has_value());
    }

    // A file still waiting when a test ends is refused, so no thread outlives the admission.
    void TearDown() override
    {
        stop = true;
        admissions_.clear();
    }

    std::atomic<bool> stop{false};
    TAdmission admission{8, Budget, stop};

private:
    std::list<std::future<bool>> admissions_;
};

}  // namespace

TEST_F(AdmissionTest, ALargerPictureThanTheBudgetRunsAlone)
{
    TakeFiles(3);
    ASSERT_TRUE(AdmittedPromptly(AdmitAsync(0, "small", 10)));
    auto& large = AdmitAsync(1, "large", Budget * 5);
    EXPECT_TRUE(StillWaiting(large)) << "it waits for the files in flight";
    admission.Finish("small", 10);
    ASSERT_TRUE(AdmittedPromptly(large)) << "with nothing in flight it starts";

    auto& tiny = AdmitAsync(2, "tiny", 1);
    EXPECT_TRUE(StillWaiting(tiny)) << "nothing starts beside it";
    admission.Finish("large", Budget * 5);
    EXPECT_TRUE(AdmittedPromptly(tiny));
}

TEST_F(AdmissionTest, FilesThatFitTogetherRunTogether)
{
    TakeFiles(3);
    EXPECT_TRUE(AdmittedPromptly(AdmitAsync(0, "a", 40)));
    EXPECT_TRUE(AdmittedPromptly(AdmitAsync(1, "b", Budget - 40))) << "exactly the budget fits";
    auto& over = AdmitAsync(2, "c", 1);
    EXPECT_TRUE(StillWaiting(over));
    admission.Finish("a", 40);
    EXPECT_TRUE(AdmittedPromptly(over));
}

TEST_F(AdmissionTest, ASameTargetWaitsForTheEarlierFileAndHoldsBackLaterOnes)
{
    TakeFiles(3);
    ASSERT_TRUE(AdmittedPromptly(AdmitAsync(0, "out/same.png", 1)));
    auto& sameTarget = AdmitAsync(1, "out/same.png", 1);
    auto& later = AdmitAsync(2, "out/other.png", 1);
    EXPECT_TRUE(StillWaiting(sameTarget));
    EXPECT_TRUE(StillWaiting(later)) << "files start in list order";
    admission.Finish("out/same.png", 1);
    EXPECT_TRUE(AdmittedPromptly(sameTarget));
    EXPECT_TRUE(AdmittedPromptly(later));
}

TEST_F(AdmissionTest, FilesAreTakenAndStartedInListOrder)
{
    TAdmission three(3, Budget, stop);
    EXPECT_EQ(three.Take(), 0u);
    EXPECT_EQ(three.Take(), 1u);
    EXPECT_EQ(three.Take(), 2u);
    EXPECT_EQ(three.Take(), std::nullopt);

    TakeFiles(2);
    auto& second = AdmitAsync(1, "b", 1);
    EXPECT_TRUE(StillWaiting(second)) << "the second file waits for the first to start";
    EXPECT_TRUE(AdmittedPromptly(AdmitAsync(0, "a", 1)));
    EXPECT_TRUE(AdmittedPromptly(second));
}

TEST_F(AdmissionTest, AStopRefusesWaitingFilesAndTakesNoMore)
{
    TakeFiles(2);
    ASSERT_TRUE(AdmittedPromptly(AdmitAsync(0, "a", Budget)));
    auto& waiting = AdmitAsync(1, "b", 1);
    ASSERT_TRUE(StillWaiting(waiting));
    stop = true;
    ASSERT_EQ(waiting.wait_for(PromptAdmission), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    EXPECT_EQ(admission.Take(), std::nullopt);
}
