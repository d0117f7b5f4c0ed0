// Printed pages and the driver's column search over them, with locate
// standing in for dorecog. Shared by the recognition tests and the location
// benchmark.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "zorbel/codes.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recog.hpp"
#include "zorbel/run.hpp"
#include "zorbel/state.hpp"

namespace zorbel::support {

namespace zp = zorbel::print;

// One call of locate the way the column search calls dorecog.
struct Found {
  Located loc;
  std::vector<int> xsync;
};

// The driver's column search with locate standing in for dorecog: after a
// located block the search goes on where the line reading loop leaves it
// (*xoff = the frame's middle, *yoff = ymax, *dxerg = the frame's width), and
// the next column is one block width right of that middle. Returns every
// located block in order.
inline std::vector<Found> search_page(Reader& rd) {
  std::vector<Found> found;
  const Recognizer locating = [&found](Reader& r, int* xoff, int* yoff, int* dxerg, int* dyerg) {
    Located loc;
    const int res = locate(r, xoff, yoff, &loc);
    if (res != kLocated) return res;
    found.push_back({loc, std::vector<int>(loc.xsync, loc.xsync + format::kXsyncCount)});
    *xoff = (loc.xmin + loc.xmax) / 2;
    *yoff = loc.ymax;
    *dxerg = loc.xmax - loc.xmin;
    *dyerg = loc.ymax - loc.ymin;
    return kBlockAccepted;
  };
  PageResult page;
  column_search(rd, locating, &page);
  return found;
}

// A page of blocks: `columns` columns of `per_column` blocks each, filled.
inline zp::PagePlan printed_page(const zp::PrintLayout& lay, const zp::PageSpec& page, int per_column) {
  const int per = zp::payload_for(lay, page, per_column);
  std::vector<uint8_t> data(static_cast<size_t>(per) * 40, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  const auto blocks = zp::split_file({"PAGE", "DAT", false}, data, per);
  zp::PagePlan plan = zp::layout_pages(lay, page, blocks);
  // Keep the first page only.
  plan.pages.resize(std::min<size_t>(plan.pages.size(), 1));
  plan.placed.resize(plan.pages.size());
  return plan;
}

}  // namespace zorbel::support
