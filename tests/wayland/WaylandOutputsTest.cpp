// The outputs' rectangles in the desktop picture, as a picture of the whole
// desktop lays them out: moved to (0, 0), in device pixels of the largest
// scale.
#include "platform/wayland/WaylandOutputs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using plat::Rect;
using plat::TOutputPlace;
using plat::TRect;

struct TLayoutCase {
    const char* Name;
    std::vector<TOutputPlace> Outputs;
    std::vector<TRect> Expected;
};

class MonitorsInPicture : public testing::TestWithParam<TLayoutCase> {};

TEST_P(MonitorsInPicture, AreTheLayoutMovedToTheOriginAndScaled) {
    const TLayoutCase& c = GetParam();
    const std::vector<plat::TMonitor> monitors = plat::MonitorsInPicture(c.Outputs);
    ASSERT_EQ(monitors.size(), c.Expected.size());
    for (size_t i = 0; i < monitors.size(); ++i) {
        EXPECT_EQ(monitors[i].Name, c.Outputs[i].Name) << i;
        const TRect& a = monitors[i].Area;
        const TRect& e = c.Expected[i];
        EXPECT_EQ(a, e) << i << ": " << a.Left << "," << a.Top << "," << a.Right << "," << a.Bottom;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MonitorsInPicture,
    testing::Values(TLayoutCase{"one", {{"A", 0, 0, 640, 480, 1}}, {Rect(0, 0, 640, 480)}},
                    // Listed order kept, not sorted by place.
                    TLayoutCase{"side_by_side_right_first",
                                {{"R", 640, 0, 320, 240, 1}, {"L", 0, 0, 640, 480, 1}},
                                {Rect(640, 0, 960, 240), Rect(0, 0, 640, 480)}},
                    // A layout away from (0, 0), even to the left of it.
                    TLayoutCase{"moved",
                                {{"A", -100, 50, 200, 100, 1}, {"B", 100, 50, 300, 200, 1}},
                                {Rect(0, 0, 200, 100), Rect(200, 0, 500, 200)}},
                    // Scale 2 everywhere: device pixels, twice the logical sizes.
                    TLayoutCase{"scaled",
                                {{"A", 0, 0, 960, 540, 2}, {"B", 960, 0, 960, 540, 2}},
                                {Rect(0, 0, 1920, 1080), Rect(1920, 0, 3840, 1080)}},
                    // Mixed: the whole picture at the largest scale.
                    TLayoutCase{"mixed",
                                {{"A", 0, 0, 960, 540, 2}, {"B", 960, 0, 640, 480, 1}},
                                {Rect(0, 0, 1920, 1080), Rect(1920, 0, 3200, 960)}}),
    [](const testing::TestParamInfo<TLayoutCase>& info) { return info.param.Name; });

TEST(MonitorsInPicture, NoOutputsGiveNoMonitors) {
    EXPECT_TRUE(plat::MonitorsInPicture({}).empty());
}

} // namespace
