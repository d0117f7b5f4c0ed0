// A black-and-white page in memory turned back as its frames show, or
// mirrored: for a page the column search found no block on (a PCX saved
// sideways, a page scanned through the back of the sheet).
#include <cstring>

#include "frames.hpp"
#include "zorbel/bitmap.hpp"

namespace zorbel {

namespace {

using bitmap::PixPtr;

// Leptonica's 1-bit rows are 32-bit words whose top bit is the leftmost
// pixel: the bytes are copied in, then put in word order.
PixPtr pix_of(const Bitmap& page) {
  PixPtr pix(pixCreate(page.width, page.height, 1));
  if (!pix) return nullptr;
  auto* data = reinterpret_cast<uint8_t*>(pixGetData(pix.get()));
  const std::size_t wpl = static_cast<std::size_t>(pixGetWpl(pix.get())) * 4;
  for (int y = 0; y < page.height; ++y) std::memcpy(data + static_cast<std::size_t>(y) * wpl, page.row(y), page.stride);
  bitmap::rows_written(pix.get());
  return pix;
}

Bitmap bitmap_of(Pix* pix) {
  Bitmap page(pixGetWidth(pix), pixGetHeight(pix));
  const l_int32 wpl = pixGetWpl(pix);
  const l_uint32* data = pixGetData(pix);
  const uint8_t last = static_cast<uint8_t>(0xFF00 >> (page.width % 8 == 0 ? 8 : page.width % 8));
  for (int y = 0; y < page.height; ++y) {
    const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
    uint8_t* out = page.bits.data() + static_cast<std::size_t>(y) * page.stride;
    for (std::size_t b = 0; b < page.stride; ++b) out[b] = static_cast<uint8_t>(line[b >> 2] >> (24 - 8 * (b & 3)));
    out[page.stride - 1] &= last;
  }
  return page;
}

}  // namespace

bool frames_turn(const Bitmap& page, int* quarter) {
  *quarter = 0;
  if (page.width < 1 || page.height < 1) return false;
  bitmap::quiet_libraries();
  PixPtr pix = pix_of(page);
  if (!pix) return false;
  bitmap::PageFrames frames = bitmap::find_frames(pix.get());
  const bitmap::Upright up = bitmap::plan_upright(frames);
  if (up.found) *quarter = up.quarter;
  return up.found;
}

Bitmap turned_back(const Bitmap& page, int quarter, bool mirror) {
  if (page.width < 1 || page.height < 1) return Bitmap{};
  PixPtr pix = pix_of(page);
  if (!pix) return Bitmap{};
  // Turned back first: a mirrored page's frames show the turn as an upright
  // one's do, and it is flipped as it stands upright.
  if (quarter % 4 != 0) pix.reset(pixRotateOrth(pix.get(), 4 - quarter % 4));
  if (pix && mirror) pix.reset(pixFlipLR(nullptr, pix.get()));
  return pix ? bitmap_of(pix.get()) : Bitmap{};
}

}  // namespace zorbel
