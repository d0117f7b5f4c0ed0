// The line store's lifetime outside the file pass: its memory budget,
// release after an image, and a store filled from rows in memory.
#include <unistd.h>

#include <cstring>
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
  std::vector<std::unique_ptr<uint8_t[]>>().swap(store.lineptrptr);
  std::vector<long>().swap(store.lseekptr);
  store.picturex = 0;
  store.picturey = 0;
  store.lineCnt = 0;
  store.datalines = 0;
}

// The header is filled in as a one-plane run-length file of this size would
// carry it, so code that reads the header sees a plain monochrome image.
bool store_from_rows(LineStore& store, int width, int height, int bytes_per_line, const uint8_t* rows) {
  if (width < 1 || height < 1 || bytes_per_line < bytes_needed(width) || rows == nullptr) return false;
  release_store(store);
  PCXFileHDR h;
  h.dMAN = 10;
  h.dVER = 5;
  h.encoding = 1;
  h.pixbits = 1;
  h.maxX = static_cast<uint16_t>(width - 1);
  h.maxY = static_cast<uint16_t>(height - 1);
  h.pixPlanes = 1;
  h.picBytes = static_cast<uint16_t>(bytes_per_line);
  store.PCXInfo = h;

  const auto line = static_cast<std::size_t>(bytes_per_line);
  store.lineptrptr.resize(static_cast<std::size_t>(height));
  store.lseekptr.assign(static_cast<std::size_t>(height), 0L);
  for (std::size_t y = 0; y < store.lineptrptr.size(); ++y) {
    store.lineptrptr[y] = std::make_unique_for_overwrite<uint8_t[]>(line);
    if (line > 0) std::memcpy(store.lineptrptr[y].get(), rows + y * line, line);
  }
  store.picturex = width;
  store.picturey = height;
  store.lineCnt = bytes_per_line;
  store.datalines = height;
  return true;
}

}  // namespace zorbel
