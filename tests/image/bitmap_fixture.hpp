// Images in the formats scanners save, made in code with Leptonica for the
// front end tests: a pattern of dark boxes on light paper, the bits it must
// give, and files written from it.
#pragma once

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "pix.hpp"
#include "zorbel/bitmap.hpp"

namespace zorbel::support {

using Pixp = bitmap::PixPtr;

// Dark boxes on a W x H page, on an 8-pixel grid so that JPEG blocks hold
// either paper or ink and lossy formats still binarize exactly: bit (x, y)
// of the result is 1 where a box is.
struct Pattern {
  int w = 0, h = 0;
  std::vector<uint8_t> dark;  // one byte a pixel, 1 = box

  Pattern(int width, int height, unsigned seed) : w(width), h(height), dark(static_cast<std::size_t>(w) * h, 0) {
    std::mt19937 rng(seed);
    for (int by = 1; by + 1 < h / 8; ++by)
      for (int bx = 1; bx + 1 < w / 8; ++bx)
        if (rng() % 3 == 0)
          for (int y = by * 8; y < by * 8 + 8; ++y)
            for (int x = bx * 8; x < bx * 8 + 8; ++x) dark[static_cast<std::size_t>(y) * w + x] = 1;
  }
  int at(int x, int y) const { return dark[static_cast<std::size_t>(y) * w + x]; }

  // Gray, ink and paper levels as given; `fade` darkens the page from left
  // (1.0) to right (fade), as uneven light under a scanner lid does.
  Pixp gray(int ink = 30, int paper = 225, double fade = 1.0) const {
    Pixp p(pixCreate(w, h, 8));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double light = 1.0 - (1.0 - fade) * x / (w - 1);
        pixSetPixel(p.get(), x, y, static_cast<l_uint32>((at(x, y) ? ink : paper) * light));
      }
    pixSetResolution(p.get(), 400, 400);
    return p;
  }
  // 1 bpp, 1 = dark (Leptonica's convention).
  Pixp bw() const {
    Pixp p(pixCreate(w, h, 1));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (at(x, y)) pixSetPixel(p.get(), x, y, 1);
    pixSetResolution(p.get(), 400, 400);
    return p;
  }
};

inline void write_pix(const std::string& path, Pix* pix, int format) {
  if (pixWrite(path.c_str(), pix, format) != 0) throw std::runtime_error("pixWrite failed: " + path);
}

// Bit (x, y) of a front end page.
inline int bit(const BitmapPage& p, int x, int y) {
  return (p.image.bits[static_cast<std::size_t>(y) * p.image.stride + x / 8] >> (7 - x % 8)) & 1;
}

// Pixels where the page and the pattern differ (sizes must agree).
inline long mismatches(const BitmapPage& p, const Pattern& pat) {
  if (p.image.width != pat.w || p.image.height != pat.h) return -1;
  long n = 0;
  for (int y = 0; y < pat.h; ++y)
    for (int x = 0; x < pat.w; ++x) n += bit(p, x, y) != pat.at(x, y);
  return n;
}

inline FrontEndOptions no_turn(Binarizer m = kDefaultBinarizer) {
  FrontEndOptions o;
  o.method = m;
  o.straighten = false;
  return o;
}

}  // namespace zorbel::support
