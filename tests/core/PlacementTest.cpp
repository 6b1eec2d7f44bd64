#include <gtest/gtest.h>

#include "Placement.h"

namespace sonarix {
namespace {

struct PlacementCase {
  const char* name;
  ScreenRect desktop;
  OuterSize window;
  ScreenPoint expected;
};

TEST(Placement, BottomRightOfTheWholeDesktop) {
  const PlacementCase cases[] = {
      {"one monitor", {0, 0, 1024, 768}, {313, 179}, {701, 549}},
      {"second monitor to the right", {0, 0, 2048, 768}, {313, 179}, {1725, 549}},
      {"second monitor to the left", {-1024, 0, 2048, 768}, {313, 179}, {701, 549}},
      {"monitor above", {0, -768, 1024, 1536}, {313, 179}, {701, 549}},
      {"window larger than the desktop", {0, 0, 200, 100}, {313, 179}, {-123, -119}},
      {"dialog size, desktop left of and above the origin",
       {-1280, -200, 2560, 1224},
       {351, 154},
       {919, 830}},
  };
  for (const auto& c : cases) EXPECT_EQ(cornerPosition(c.desktop, c.window), c.expected) << c.name;
}

TEST(Placement, CentredIgnoringTheDesktopOrigin) {
  const PlacementCase cases[] = {
      {"1024 x 768", {0, 0, 1024, 768}, {600, 600}, {212, 84}},
      {"1280 x 1024", {0, 0, 1280, 1024}, {600, 600}, {340, 212}},
      {"odd width rounds down", {0, 0, 1365, 768}, {600, 600}, {382, 84}},
      {"smaller than the window", {0, 0, 640, 480}, {600, 600}, {20, -60}},
      {"odd negative rounds down", {0, 0, 640, 479}, {600, 600}, {20, -61}},
      {"second monitor to the right", {0, 0, 2048, 768}, {600, 600}, {724, 84}},
      {"second monitor to the left", {-1024, 0, 2048, 768}, {600, 600}, {724, 84}},
      {"monitor above", {0, -768, 1024, 1536}, {600, 600}, {212, 468}},
  };
  for (const auto& c : cases) EXPECT_EQ(centredPosition(c.desktop, c.window), c.expected) << c.name;
}

}  // namespace
}  // namespace sonarix
