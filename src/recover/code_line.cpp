// The code line of a recovery block: the code's parameters and the block's
// place in its group, checked against each other on reading.
#include <algorithm>
#include <numeric>

#include "zorbel/recover.hpp"

namespace zorbel::recover {

namespace {

// High byte first: 0x1234 puts 0x12 at `at` and 0x34 after it. Bits above the low 16 are dropped.
void put16(Line& l, int at, int v) {
  l[static_cast<size_t>(at)] = static_cast<uint8_t>(v >> 8);
  l[static_cast<size_t>(at) + 1] = static_cast<uint8_t>(v);
}

int get16(const Line& l, int at) { return l[static_cast<size_t>(at)] << 8 | l[static_cast<size_t>(at) + 1]; }

// Shared by writer and reader, so both accept the same values. An offset without a page size is
// refused, which leaves one form for "no pages".
bool in_range(const CodeLine& c) {
  return c.code == kCodeCauchy && c.groups >= 1 && c.groups <= 0xFFFF && c.parity >= 1 && c.parity <= 0xFF &&
         c.lines >= 1 && c.lines <= kMaxRecordLines && c.group >= 0 && c.group < c.groups && c.index >= 0 &&
         c.index < c.parity && code_fits(c.data, c.parity) && c.data <= 0xFFFF && c.per_page >= 0 &&
         c.per_page <= 0xFFFF && c.page_offset >= 0 && c.page_offset <= 0xFF &&
         (c.per_page > 0 || c.page_offset == 0);
}

}  // namespace

// Values out of range give the all-zero line, which parse_code_line refuses because its groups
// field is 0.
Line encode_code_line(const CodeLine& c) {
  Line l{};
  if (!in_range(c)) return l;
  l[0] = static_cast<uint8_t>(c.code);
  put16(l, 1, c.groups);
  l[3] = static_cast<uint8_t>(c.parity);
  put16(l, 4, c.lines);
  put16(l, 6, c.group);
  l[8] = static_cast<uint8_t>(c.index);
  put16(l, 9, c.data);
  put16(l, 11, c.per_page);
  l[13] = static_cast<uint8_t>(c.page_offset);
  return l;
}

bool parse_code_line(const Line& line, CodeLine* out) {
  CodeLine c;
  c.code = line[0];
  c.groups = get16(line, 1);
  c.parity = line[3];
  c.lines = get16(line, 4);
  c.group = get16(line, 6);
  c.index = line[8];
  c.data = get16(line, 9);
  c.per_page = get16(line, 11);
  c.page_offset = line[13];
  // With the unused tail held to zero, a line that parses encodes back to the same bytes. On
  // failure *out is untouched.
  if (!in_range(c) || std::any_of(line.begin() + 14, line.end(), [](uint8_t b) { return b != 0; })) return false;
  *out = c;
  return true;
}

bool code_printable(const CodeLine& c, int data_blocks) {
  const Spread s{data_blocks, c.groups, c.parity};
  if (!spread_valid(s)) return false;
  // spread_for: at most the group size in a group, and never more recovery
  // blocks a group than data blocks in the smallest one (or 1).
  const int largest = (data_blocks + c.groups - 1) / c.groups;
  if (largest > kMaxGroupData || c.parity > std::max(1, data_blocks / c.groups)) return false;
  // The printer puts a calibration block first, or nothing.
  if (c.page_offset > 1) return false;
  // spread_for takes a group more than a page holds, sharing no factor with
  // it, and no more groups than data blocks.
  return c.per_page == 0 || c.groups == data_blocks || (c.groups > c.per_page && std::gcd(c.groups, c.per_page) == 1);
}

// Recovery members follow the k data members, so with k = 10 member 11 has index 1. An invalid
// recovery_no gives all zeros, which in_range refuses.
CodeLine code_line_for(const Spread& s, int lines, int recovery_no, int per_page, int page_offset) {
  const Slot slot = recovery_slot(s, recovery_no);
  if (slot.group < 0) return CodeLine{0, 0, 0, 0, 0, 0, 0, 0, 0};
  const int k = data_members(s, slot.group);
  if (per_page <= 0) page_offset = 0;
  return CodeLine{kCodeCauchy, s.groups, s.parity, lines, slot.group, slot.member - k, k, std::max(per_page, 0),
                  page_offset};
}

// Zero-based page of print position q, or -1 without a page size. With per_page 8 and page_offset
// 3, q = 4 is on page 0 and q = 5 on page 1.
int page_of(const CodeLine& c, int q) {
  if (c.per_page <= 0 || q < 0) return -1;
  return (q + c.page_offset) / c.per_page;
}

}  // namespace zorbel::recover
