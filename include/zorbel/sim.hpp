// The scan-channel simulator: what happens to a printed page between the
// printer and the scan file, for tests, benchmarks and zorbel-scan; and the
// page handed to the reader's line store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zorbel/image.hpp"
#include "zorbel/print.hpp"

namespace zorbel::sim {

// The simulator works on the printer's page images.
using print::Bitmap;

// What happens to a page between the printer and the scan file. Every field
// at its default leaves the page unchanged. Seeded and deterministic.
struct ScanChannel {
  uint64_t seed = 1;
  double scale = 1.0;        // resampling: output dpi / input dpi (e.g. 400.0 / 600.0)
  double rotate_deg = 0.0;   // rotation about the page centre, positive clockwise on screen
  double stretch_x = 0.0;    // extra horizontal scale, e.g. 0.01 for 1 %
  double stretch_y = 0.0;
  double blur = 0.0;         // Gaussian sigma in output pixels, 0 = none
  double threshold = 0.5;    // ink when the blurred coverage reaches this (thin 0.7 .. fat 0.3)
  int dot_gain = 0;          // > 0 grows ink by that many pixels, < 0 shrinks it
  double speckle = 0.0;      // share of pixels flipped at random (0.01 = 1 %)
  int scratches = 0;         // thin paper-coloured lines across the page at random
  bool invert = false;
  int ink_scratches = 0;     // thin ink-coloured lines across the page at random
  int scratch_width = 1;     // pixels across a scratch
  int blots = 0;             // round ink blots at random places (a stain, a drop of ink)
  int blot_diameter = 0;     // pixels across a blot, in the scan
  double shift_x = 0.0;      // the page moved right on the scan, in output pixels
  double shift_y = 0.0;      // the page moved down on the scan, in output pixels

  // A capture that is no flat scan: a photo, a page fed in sideways or
  // through the back of the sheet. Each at its default changes nothing.
  double keystone = 0.0;     // the page's top edge (1 - keystone) times as long as its bottom edge
                             // (negative: the bottom edge the shorter), as a camera below the
                             // page's middle sees it; a projective map of the page's plane
  bool whole = false;        // the scan grows to hold the whole turned or keystoned page
                             // (as a photo of the whole sheet does); else it keeps the page's size
  double motion = 0.0;       // pixels the camera moved to the right during the exposure
  int quarter = 0;           // quarter turns clockwise of the finished scan (0..3), exact
  bool mirror = false;       // the finished scan flipped left to right (before the quarter turns)

  // Gray scans only (simulate_gray): the light and the levels of a camera.
  int paper = 235;           // gray of bare paper in full light
  int ink_level = 35;        // gray of ink in full light
  double vignette = 0.0;     // light at the corners 1 - vignette of the light at the centre
                             // (falling with the square of the distance)
  double uneven = 0.0;       // light falling across the page from its top-left corner to
                             // 1 - uneven at its bottom-right corner
  double noise = 0.0;        // sensor noise: Gaussian, this many gray levels of deviation
};

// The scan of a clean page. For fields out of range (scale or a stretched
// scale not above 0, a negative blur, a speckle share outside 0..1, a scan
// larger than 65536 pixels a side or 2^28 pixels in all) an empty bitmap,
// with the reason in *err when err is given.
Bitmap simulate(const Bitmap& clean, const ScanChannel& ch, std::string* err = nullptr);

// A gray scan, as a scanner or a camera saves it before anything is made
// black and white: one byte a pixel, 0 black, 255 white.
struct GrayScan {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> px;  // rows top to bottom, `width` bytes a row
};
// The gray scan of a clean page: the geometry, blur and motion as simulate
// has them, then the light (vignette, uneven), the levels and the noise
// instead of a threshold, and the inversion. Scratches and blots are on the
// paper, before the blur; speckle and dot gain belong to black-and-white
// scans and are not applied. Empty, with *err, where simulate refuses the
// fields or the light is out of range (levels 0..255, vignette and uneven
// 0..1, noise 0..255).
GrayScan simulate_gray(const Bitmap& clean, const ScanChannel& ch, std::string* err = nullptr);

// A line store serving the bitmap (taken over), as the reader would see a
// scan of it: saved inverted, its bits flipped (the reader then needs -i).
void store_from_bitmap(LineStore& store, Bitmap bm, bool inverted = false);

}  // namespace zorbel::sim
