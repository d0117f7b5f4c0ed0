// A small printed page for tests of how a page looks and reads: 1700 x 2400
// pixels at 400 dpi (a little smaller than A5) with one column of two blocks
// of random bytes, as a compressed file gives them. Header only, so that a
// stage's own suite can use it too.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "zorbel/print.hpp"

namespace zorbel::support {

inline print::Bitmap two_block_page(const print::PrintLayout& lay, const std::string& name, unsigned seed) {
  print::PageSpec sheet;
  sheet.width = 1700;
  sheet.height = 2400;
  const int per = print::payload_for(lay, sheet, 2);
  std::mt19937 rng(seed);
  std::vector<uint8_t> data(static_cast<std::size_t>(per) * 2);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  return print::layout_pages(lay, sheet, print::split_file({name, "BIN", false}, data, per)).pages.at(0);
}

}  // namespace zorbel::support
