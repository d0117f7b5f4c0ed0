// A gray page in memory (a library caller's) through the front end's steps.
#include <leptonica/allheaders.h>

#include <utility>

#include "pix.hpp"
#include "zorbel/bitmap.hpp"

namespace zorbel {

BitmapStatus page_from_gray(const uint8_t* rows, int width, int height, std::ptrdiff_t stride, int dpi,
                            const FrontEndOptions& opt, BitmapPage* page) {
  *page = BitmapPage{};
  if (rows == nullptr || width < 1 || height < 1 || stride < width) return BitmapStatus::unreadable;
  // The bounds of a scanner's page hold here too (no larger than A3 at 1200 dpi).
  if (bitmap::page_allowed(width, height, static_cast<long long>(width) * height, kMaxFileBytes) != BitmapStatus::ok)
    return BitmapStatus::too_large;
  bitmap::quiet_libraries();
  bitmap::Decoded d;
  d.pix.reset(pixCreate(width, height, 8));
  if (!d.pix) return BitmapStatus::too_large;
  // Leptonica keeps its own row layout: the bytes are copied in, once.
  l_uint32* data = pixGetData(d.pix.get());
  const l_int32 wpl = pixGetWpl(d.pix.get());
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = rows + static_cast<std::ptrdiff_t>(y) * stride;
    l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
    for (int x = 0; x < width; ++x) SET_DATA_BYTE(line, x, in[x]);
  }
  d.dpi = dpi;
  return bitmap::finish_page(std::move(d), opt, page);
}

}  // namespace zorbel
