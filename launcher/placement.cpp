/*
 * Pure integer arithmetic on boxes, with no state kept between calls. place_opened_window lays the
 * asked size and position over a default box and passes the result to fit_to_work_area, which fits
 * each axis on its own through fit_span.
 */
#include "placement.h"

#include <algorithm>

namespace lumenfold {

namespace {

// The start and length of one side of a box fitted into [start, start + length) of the work area.
void fit_span(int& position, int& size, int area_start, int area_size) {
  // The size is cut first because the furthest allowed position depends on it: in an area from 0
  // to 1000, position 900 with size 300 becomes 700.
  size = std::max(0, std::min(size, area_size));
  position = std::max(area_start, std::min(position, area_start + area_size - size));
}

}  // namespace

ScreenBox box_around(int x, int y, int width, int height, const FrameInsets& frame) {
  return {x, y, width + frame.left + frame.right, height + frame.top + frame.bottom};
}

ScreenBox fit_to_work_area(const ScreenBox& wanted, const ScreenBox& work_area) {
  ScreenBox fitted = wanted;
  fit_span(fitted.x, fitted.width, work_area.x, work_area.width);
  fit_span(fitted.y, fitted.height, work_area.y, work_area.height);
  return fitted;
}

ScreenBox cascaded_from(const ScreenBox& opener, int width, int height) {
  return {opener.x + kCascadeStep, opener.y + kCascadeStep, width, height};
}

ScreenBox place_opened_window(const OpenedWindowFeatures& asked, const ScreenBox& default_box,
                              const FrameInsets& frame, const ScreenBox& work_area) {
  ScreenBox wanted = default_box;
  if (asked.has_size) {
    // The minimum applies to the content, before the frame is added: 50 wide with 8 on each side
    // gives 116.
    wanted = box_around(wanted.x, wanted.y, std::max(asked.width, kSmallestOpenedWindow),
                        std::max(asked.height, kSmallestOpenedWindow), frame);
  }
  if (asked.has_position) {
    wanted.x = asked.left;
    wanted.y = asked.top;
  }
  return fit_to_work_area(wanted, work_area);
}

}  // namespace lumenfold
