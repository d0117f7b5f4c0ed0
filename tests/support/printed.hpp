// Blocks as the printer makes them, for tests that read them back: the block
// bytes of a file, a block drawn alone on a page, and damage at exact places.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zorbel/print.hpp"

namespace zorbel::support {

namespace zp = zorbel::print;

// Block `number` of `total` of a file NAME.EXT of `file_size` bytes, carrying `payload`.
zp::BlockSpec data_block(const std::string& payload, const std::string& name = "BLOCK", const std::string& ext = "BIN",
                         uint16_t total = 1, uint16_t number = 1, uint32_t file_size = 0);

// Recomputes a line's check bytes after its payload bytes were changed.
void reseal(zp::LineBytes& line);

// One block drawn alone on a page with `margin` pixels of paper around it.
struct PrintedAlone {
  zp::PrintLayout lay;
  std::vector<zp::LineBytes> lines;
  zp::Bitmap page;
  zp::Placed pl;

  // Centre of the left (side 0) or right (side 1) line mark of pair j (1 = first below the main marks).
  int mark_x(int side) const;
  int mark_y(int pair) const;
  // Paper over the line mark of pair j on one side (a little larger than the mark).
  void erase_mark(int side, int pair);
  // Redraws the data cells of line n with other bytes (the line-sync cell stays).
  void redraw(int n, const zp::LineBytes& bytes);
};

PrintedAlone print_alone(const std::vector<zp::LineBytes>& lines, const zp::PrintLayout& lay = {}, int margin = 60);

}  // namespace zorbel::support
