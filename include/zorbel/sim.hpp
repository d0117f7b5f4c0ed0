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
};

// The scan of a clean page. For fields out of range (scale or a stretched
// scale not above 0, a negative blur, a speckle share outside 0..1, a scan
// larger than 65536 pixels a side or 2^28 pixels in all) an empty bitmap,
// with the reason in *err when err is given.
Bitmap simulate(const Bitmap& clean, const ScanChannel& ch, std::string* err = nullptr);

// A scan in gray, as a scanner or a camera saves it before anything is made
// black and white: the channel's coverage (resampling, rotation, stretch,
// shift, blur; the threshold and what follows it are black-and-white
// effects and not applied, inversion excepted) as gray between the ink and
// paper levels, under a light that falls off from the middle of the page
// (a vignette, as under a lamp or a phone's lens), with noise.
struct GrayLight {
  int ink = 20;           // gray of full ink (0 black, 255 white)
  int paper = 235;        // gray of bare paper
  double vignette = 0.0;  // light lost at the page's corners: 0.7 leaves them 30 % of the middle's
  double noise = 0.0;     // Gaussian noise, standard deviation in gray levels
};
struct GrayScan {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> gray;  // rows top to bottom, one byte a pixel, `width` bytes a row
};
// The gray scan of a clean page; empty (with *err) for a channel or light
// out of range (ink and paper 0..255, vignette 0..1, noise 0..100).
GrayScan simulate_gray(const Bitmap& clean, const ScanChannel& ch, const GrayLight& light, std::string* err = nullptr);

// A line store serving the bitmap (taken over), as the reader would see a
// scan of it: saved inverted, its bits flipped (the reader then needs -i).
void store_from_bitmap(LineStore& store, Bitmap bm, bool inverted = false);

}  // namespace zorbel::sim
