// The neighbourhood vote read straight from the packed rows, for windows that
// lie inside the image on resident lines. There no sample can reload a line,
// so the order of the samples does not matter and each row is fetched once:
// getpoint uses it for one window; the contour walk, the column fit and the
// cell sampler for many windows on the same few rows. Anywhere else getpoint's
// plain order holds.
#pragma once

#include <array>
#include <cstdint>

#include "zorbel/image.hpp"

namespace zorbel::window {

// The weighted 3 x 3 sum of a window given as nine bits, three per row from
// the top, the left column the highest of each row: corners 1, edges 2, centre 4.
constexpr std::array<uint8_t, 512> make_votes() {
  constexpr int weight[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  std::array<uint8_t, 512> t{};
  for (int k = 0; k < 512; ++k) {
    int s = 0;
    for (int i = 0; i < 9; ++i) s += ((k >> (8 - i)) & 1) * weight[i];
    t[static_cast<std::size_t>(k)] = static_cast<uint8_t>(s);
  }
  return t;
}
inline constexpr std::array<uint8_t, 512> kVotes = make_votes();

// The n bits (1 <= n <= 9) of a line from position x0 on, x0 the highest.
// Only bytes x0 / 8 and (x0 + n - 1) / 8 are read, so both must exist; when
// they are one byte, the second copy is never looked at.
inline unsigned bits(const uint8_t* line, int x0, int n) {
  const unsigned w = static_cast<unsigned>(line[x0 >> 3]) << 8 | line[(x0 + n - 1) >> 3];
  return (w >> (16 - n - (x0 & 7))) & ((1u << n) - 1u);
}

// Columns x0 .. x1 and lines y0 .. y0 + n - 1 (n <= 5) lie inside the image
// (the last column counts as outside) and are resident: sets rows[0 .. n - 1]
// and returns true. False also when xorflag is not 0 or 1, which only the
// plain path serves as getpixel defines it. Written without x1 + 1 so that
// nothing overflows at the ends of the int range.
inline bool resident(const LineStore& store, int x0, int x1, int y0, int n, const uint8_t* rows[]) {
  if (x0 < 0 || x1 >= store.picturex - 1 || y0 < 0 || y0 > store.picturey - n) return false;
  if ((store.xorflag & ~1) != 0) return false;
  const auto* lines = store.lineptrptr.data() + y0;
  for (int i = 0; i < n; ++i) {
    rows[i] = lines[i];
    if (rows[i] == nullptr) return false;
  }
  return true;
}

// The vote of a window from its three rows of three bits: getpoint's answer
// for any level of 2 or more.
inline int vote(unsigned top, unsigned mid, unsigned bottom, int xorflag, int level) {
  const unsigned k = (top << 6 | mid << 3 | bottom) ^ (xorflag ? 0x1FFu : 0u);
  return kVotes[k] >= level ? 1 : 0;
}

}  // namespace zorbel::window
