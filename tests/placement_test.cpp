#include "placement.h"

#include <gtest/gtest.h>

#include <ostream>

namespace lumenfold {
void PrintTo(const ScreenBox& box, std::ostream* out) {
  *out << box.x << "," << box.y << " " << box.width << "x" << box.height;
}
}  // namespace lumenfold

namespace {

using lumenfold::FrameInsets;
using lumenfold::ScreenBox;

// A frame of Windows 10 at 100 %: 8 pixels of sizing border each side, 31 of caption.
const FrameInsets kFrame{8, 31, 8, 8};

struct FitCase {
  const char* name;
  ScreenBox wanted;
  ScreenBox work_area;
  ScreenBox expected;
};

TEST(FitToWorkArea, KeepsTheSizeWhereItFitsAndOtherwiseTheLargestThatDoes) {
  // 1280 x 800 at 26, 26, with the frame (8 on each side and below, 31 above) around it.
  const ScreenBox window_at_100{26, 26, 1296, 839};
  EXPECT_EQ(lumenfold::box_around(26, 26, 1280, 800, kFrame), window_at_100);
  const FitCase cases[] = {
      {"fits: unchanged", window_at_100, {0, 0, 1920, 1040}, window_at_100},
      {"fits exactly at the corner", {0, 0, 1920, 1040}, {0, 0, 1920, 1040}, {0, 0, 1920, 1040}},
      // 1366 x 768 at 100 % with a 40-pixel taskbar: as wide as wanted, as high as the work area.
      {"laptop 1366 x 768", window_at_100, {0, 0, 1366, 728}, {26, 0, 1296, 728}},
      // 1920 x 1080 at 150 %: 1280 x 800 is 1920 x 1200 pixels before its frame.
      {"1920 x 1080 at 150 %", {39, 39, 1942, 1256}, {0, 0, 1920, 1020}, {0, 0, 1920, 1020}},
      {"sticking out right and below: moved in",
       {900, 500, 800, 600},
       {0, 0, 1366, 728},
       {566, 128, 800, 600}},
      {"above and left of the work area: moved in",
       {-50, -20, 800, 600},
       {0, 0, 1366, 728},
       {0, 0, 800, 600}},
      {"taskbar at the top and left", {0, 0, 800, 600}, {62, 48, 1858, 1032}, {62, 48, 800, 600}},
      {"a monitor left of the main one",
       {-1500, 100, 1296, 839},
       {-1366, 0, 1366, 728},
       {-1366, 0, 1296, 728}},
      {"larger than the work area both ways", {10, 10, 4000, 3000}, {0, 0, 1024, 600}, {0, 0, 1024, 600}},
      {"a work area of nothing", {10, 10, 800, 600}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const FitCase& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(lumenfold::fit_to_work_area(each.wanted, each.work_area), each.expected);
  }
}

struct OpenedCase {
  const char* name;
  lumenfold::OpenedWindowFeatures asked;
  ScreenBox expected;
};

TEST(PlaceOpenedWindow, WhatWindowOpenAskedForClampedToTheWorkArea) {
  const ScreenBox work_area{0, 0, 1366, 728};
  // Where the launcher puts a window nothing was asked for: 1280 x 800 with its frame, fitted to the work
  // area.
  const ScreenBox default_box{52, 0, 1296, 728};
  const OpenedCase cases[] = {
      {"nothing asked: the default", {}, default_box},
      {"a size: the content's, the frame added", {false, 0, 0, true, 400, 300}, {52, 0, 416, 339}},
      {"a size and a position", {true, 100, 120, true, 400, 300}, {100, 120, 416, 339}},
      {"a position only", {true, 30, 0, false, 0, 0}, {30, 0, 1296, 728}},
      {"too small: a browser's smallest", {true, 100, 120, true, 10, 0}, {100, 120, 116, 139}},
      {"off screen: moved in", {true, 5000, -300, true, 400, 300}, {950, 0, 416, 339}},
      {"larger than the screen: the work area", {true, 0, 0, true, 5000, 5000}, {0, 0, 1366, 728}},
  };
  for (const OpenedCase& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(lumenfold::place_opened_window(each.asked, default_box, kFrame, work_area), each.expected);
  }
}

struct CascadeCase {
  const char* name;
  ScreenBox opener;
  ScreenBox work_area;
  ScreenBox expected;
};

// A window the app opens without asking where goes a step right of and below its opener, and never past the
// work area's edges: on a 1000 px screen a 800 px window under one at 190 stops at the bottom.
TEST(CascadedFrom, AStepFromTheOpenerInsideTheWorkArea) {
  const CascadeCase cases[] = {
      {"room below and right", {0, 0, 1280, 800}, {0, 0, 1600, 1000}, {32, 32, 1280, 800}},
      {"near the bottom: moved up to it", {100, 190, 1280, 800}, {0, 0, 1600, 1000}, {132, 200, 1280, 800}},
      {"near the right: moved left to it", {300, 20, 1280, 800}, {0, 0, 1600, 1000}, {320, 52, 1280, 800}},
      {"a second monitor's work area", {1700, 40, 1280, 800}, {1600, 30, 1920, 1050}, {1732, 72, 1280, 800}},
      {"a small screen: the work area", {0, 0, 1024, 600}, {0, 24, 1024, 576}, {0, 24, 1024, 576}},
  };
  for (const CascadeCase& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(lumenfold::place_opened_window({}, lumenfold::cascaded_from(each.opener, 1280, 800), kFrame,
                                             each.work_area),
              each.expected);
  }
}

}  // namespace
