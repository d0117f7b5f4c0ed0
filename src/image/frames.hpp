// The blocks' frames on a page (bitmap_frames.cpp) and what the front end
// makes of them: the page's turn, and each block straightened through its
// own projective map (bitmap_upright.cpp, bitmap_warp.cpp).
#pragma once

#include <array>
#include <vector>

#include "pix.hpp"
#include "quad.hpp"

namespace zorbel::bitmap {

// One block's frame as found on the page.
struct FrameQuad {
  // The outer corners in page pixels, clockwise, from the corner that is the
  // block's top-left when it stands upright (the thin edge at the bottom).
  std::array<Pt, 4> corner;
  std::array<double, 4> edge_ink{};  // thick edge along each side, from the top side on
  bool thin_bottom = false;          // one side clearly thinner than the three others
  double turn = 0;                   // degrees the block's top side is turned clockwise, (-180, 180]
  struct {
    int x = 0, y = 0, w = 0, h = 0;
  } box;                             // the region's box in page pixels
  PixPtr region;                     // the block's solid region on the reduced page (its box)
  int reduction = 1;                 // page pixels a reduced pixel stands for
};

struct PageFrames {
  int reduction = 1;
  std::vector<FrameQuad> frames;  // in the order of the regions: top to bottom, left to right
};

// Whether the pixel (rx, ry) of the page reduced by f (1, 2, 4, 8 or 16) is
// thick edge: all f x f page pixels under it ink, as Leptonica's reduction
// keeping a pixel where all four are gives it, f / 2 times over. The page
// (1 bpp) holds the f x f pixels.
bool all_ink(Pix* bw, int rx, int ry, int f);

// A region of the reduced page and where its box stands.
struct Region {
  PixPtr pix;  // the region alone, in its box
  int x = 0, y = 0;
};
// The 8-connected regions of `solid` (1 bpp, holes filled, none touching the
// border) whose box is at least min_long on one side and min_side / 2 on the
// other: as Leptonica's pixConnComp gives them, in the same order (top to
// bottom, left to right by their first pixel).
std::vector<Region> solid_regions(Pix* solid, double min_long, double min_side);

// The frames of the page (1 bpp, 1 = ink). Nothing when it holds no region
// that is a block's.
PageFrames find_frames(Pix* bw);

// How the page stands, from its frames.
struct Upright {
  bool found = false;  // most blocks whose thin edge shows agree on which way is up
  int quarter = 0;     // quarter turns clockwise the page was found turned by
  double skew = 0;     // and degrees clockwise past them, within -45 .. 45
  bool rigid = true;   // every block a rectangle turned as the page is
};
// The page's turn; every frame labelled anew from its top-left corner as
// the page stands upright.
Upright plan_upright(PageFrames& pf);

// The page's blocks, each straightened through its own projective map from
// its frame's corners (Leptonica's), made black and white with a threshold
// of its own, and laid out upright in the columns and rows they stood in,
// so that the column search meets every one. `gray`: the page (8 bpp).
// *blocks: how many were laid out. Null when none could be.
PixPtr rectified_page(Pix* gray, const PageFrames& pf, const Upright& up, int* blocks);

}  // namespace zorbel::bitmap
