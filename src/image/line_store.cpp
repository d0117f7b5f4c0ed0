// The line store's lifetime outside the file pass: its memory budget,
// release after an image, and a store serving a page in memory.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <memory>

#include "store_limits.hpp"
#include "zorbel/image.hpp"

namespace zorbel {

std::size_t line_store_budget() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return std::size_t{1} << 30;
  return static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(page_size);
}

// Buffers first, then the tables; `lastfree`, `xorflag`, `virtfd` and the
// header stay, they belong to the run or to the driver.
void release_store(LineStore& store) {
  std::vector<uint8_t*>().swap(store.lineptrptr);
  std::vector<std::unique_ptr<uint8_t[]>>().swap(store.buffers);
  store.block.reset();
  std::vector<long>().swap(store.lseekptr);
  store.page = Bitmap{};
  store.picturex = 0;
  store.picturey = 0;
  store.lineCnt = 0;
  store.datalines = 0;
  store.planes = 1;
}

namespace {

bool usable(const PageView& view) {
  return view.width >= 1 && view.height >= 1 && view.bits != nullptr &&
         view.stride >= static_cast<std::size_t>(bytes_needed(view.width)) &&
         view.stride <= static_cast<std::size_t>(INT32_MAX);
}

// The lines of a released store point into the view's rows.
void serve(LineStore& store, const PageView& view) {
  store.PCXInfo = PCXFileHDR{};
  store.lineptrptr.resize(static_cast<std::size_t>(view.height));
  // The reader only reads these rows: it writes to a line only to decode a
  // PCX's line again, and a view serves no PCX (every line is resident).
  uint8_t* rows = const_cast<uint8_t*>(view.bits);
  for (std::size_t y = 0; y < store.lineptrptr.size(); ++y) store.lineptrptr[y] = rows + y * view.stride;
  store.picturex = view.width;
  store.picturey = view.height;
  store.lineCnt = static_cast<int>(view.stride);
  store.datalines = view.height;
}

}  // namespace

bool store_from_view(LineStore& store, const PageView& view) {
  if (!usable(view)) return false;
  release_store(store);
  serve(store, view);
  return true;
}

bool store_from_page(LineStore& store, Bitmap page) {
  if (!usable(view_of(page)) || page.bits.size() / page.stride < static_cast<std::size_t>(page.height)) return false;
  release_store(store);
  // The rows stay where they are: a vector keeps its buffer when it is moved.
  store.page = std::move(page);
  serve(store, view_of(store.page));
  return true;
}

Bitmap page_of_store(LineStore& store) {
  if (store.planes != 1 || store.picturex < 1 || store.picturey < 1) return Bitmap{};
  Bitmap page(store.picturex, store.picturey);
  const std::size_t n = std::min(page.stride, static_cast<std::size_t>(std::max(store.lineCnt, 0)));
  const uint8_t flip = store.xorflag & 1 ? 0xFF : 0x00;
  const uint8_t last = static_cast<uint8_t>(0xFF00 >> (page.width % 8 == 0 ? 8 : page.width % 8));
  for (int y = 0; y < page.height; ++y) {
    // A line not in memory is decoded again by the pixel access.
    if (store.lineptrptr[static_cast<std::size_t>(y)] == nullptr) getpixel(store, 0, y);
    const uint8_t* line = store.lineptrptr[static_cast<std::size_t>(y)];
    uint8_t* row = page.bits.data() + static_cast<std::size_t>(y) * page.stride;
    for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(line[i] ^ flip);
    row[page.stride - 1] &= last;
  }
  return page;
}

bool store_from_rows(LineStore& store, int width, int height, int bytes_per_line, const uint8_t* rows) {
  if (width < 1 || height < 1 || bytes_per_line < bytes_needed(width) || rows == nullptr) return false;
  // The rows keep their own length (it may be a byte short of the width's:
  // the last column reads as outside the image).
  Bitmap page;
  page.width = width;
  page.height = height;
  page.stride = static_cast<std::size_t>(bytes_per_line);
  page.bits.assign(rows, rows + page.stride * static_cast<std::size_t>(height));
  return store_from_page(store, std::move(page));
}

}  // namespace zorbel
