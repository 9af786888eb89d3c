#include "terminal/background_load.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "support/recording_progress.h"

namespace {

using testsupport::RecordingProgress;

// The estimate was too high: the load had shown its last row against the estimate when it set the
// true count as the end. The view must end full, whenever its poll came.
TEST(BackgroundLoadTest, AnEndCorrectedAfterTheLastRowWasShownStillEndsFull) {
    std::promise<void> shownOnce;
    std::promise<void> polled;
    auto polledFuture = polled.get_future();
    terminal::BackgroundLoad load;
    load.start([&](catalogue::PriceTable&, catalogue::ProgressReporter& progress) {
        progress.setMaximum(674);
        progress.show();
        progress.setPosition(579);
        shownOnce.set_value();
        polledFuture.wait();
        progress.setMaximum(579);
        progress.setPosition(579);
    });
    shownOnce.get_future().wait();
    RecordingProgress view;
    EXPECT_FALSE(load.poll(view).has_value());
    EXPECT_EQ(view.events, (std::vector<std::string>{"maximum 674", "show", "position 579"}));

    polled.set_value();
    load.wait();
    view.events.clear();
    const auto outcome = load.poll(view);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(view.events, (std::vector<std::string>{"maximum 579", "position 579", "hide"}));
}

}  // namespace
