// How the end-to-end tests tell a colour on screen, whichever display they read it from.
#pragma once

namespace e2e {

// Whether two colours, each 0xRRGGBB, are within 8 of each other in red, green and blue alike: a display may
// round a page's colour.
inline bool colour_near(unsigned long pixel, unsigned long colour) {
  for (int shift : {16, 8, 0}) {
    const long a = static_cast<long>((pixel >> shift) & 0xFF),
               b = static_cast<long>((colour >> shift) & 0xFF);
    if (a - b > 8 || b - a > 8) return false;
  }
  return true;
}

}  // namespace e2e
