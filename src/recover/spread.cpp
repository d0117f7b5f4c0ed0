// Which block goes to which group. Print order is the data blocks, then the
// recovery blocks; print position q belongs to group q mod G, so the blocks
// of a group stand G positions apart and a page (fewer than G blocks in a
// row) never holds two of them.
#include <algorithm>
#include <numeric>

#include "zorbel/recover.hpp"

namespace zorbel::recover {

namespace {

inline constexpr int kMaxBlocks = 0xFFFF;  // block numbers are 16 bits

}  // namespace

bool spread_valid(const Spread& s) {
  if (s.data_blocks < 1 || s.data_blocks > kMaxBlocks) return false;
  if (s.groups < 1 || s.groups > s.data_blocks) return false;
  if (s.parity < 1 || static_cast<long>(s.groups) * s.parity > kMaxBlocks) return false;
  // The largest group must fit the code.
  return code_fits((s.data_blocks + s.groups - 1) / s.groups, s.parity);
}

Spread spread_for(int data_blocks, int blocks_per_page, int group_size, int parity) {
  if (data_blocks < 1 || data_blocks > kMaxBlocks || blocks_per_page < 1 || blocks_per_page > kMaxBlocks ||
      group_size < 1 || !code_fits(group_size, parity))
    return {};
  int g = std::max(blocks_per_page + 1, (data_blocks + group_size - 1) / group_size);
  // Sharing no factor with the page, consecutive members of a group move one
  // place on from page to page instead of standing at the same place.
  while (std::gcd(g, blocks_per_page) != 1) ++g;
  g = std::min(g, data_blocks);
  // A short file has small groups: never more recovery blocks in a group than
  // data blocks in its smallest one, so recovery at most doubles the file.
  Spread s{data_blocks, g, std::min(parity, std::max(1, data_blocks / g))};
  return spread_valid(s) ? s : Spread{};
}

int recovery_blocks(const Spread& s) { return spread_valid(s) ? s.groups * s.parity : 0; }

int data_members(const Spread& s, int group) {
  if (!spread_valid(s) || group < 0 || group >= s.groups) return 0;
  return s.data_blocks / s.groups + (group < s.data_blocks % s.groups ? 1 : 0);
}

Slot data_slot(const Spread& s, int block_no) {
  if (!spread_valid(s) || block_no < 1 || block_no > s.data_blocks) return {};
  const int q = block_no - 1;
  return Slot{q % s.groups, q / s.groups};
}

Slot recovery_slot(const Spread& s, int recovery_no) {
  if (!spread_valid(s) || recovery_no < 1 || recovery_no > recovery_blocks(s)) return {};
  const int r = recovery_no - 1;
  // G recovery blocks in a row cover every group once.
  const int group = (s.data_blocks + r) % s.groups;
  return Slot{group, data_members(s, group) + r / s.groups};
}

int data_block_of(const Spread& s, int group, int member) {
  if (member < 0 || member >= data_members(s, group)) return 0;
  return member * s.groups + group + 1;
}

int recovery_block_of(const Spread& s, int group, int index) {
  if (!spread_valid(s) || group < 0 || group >= s.groups || index < 0 || index >= s.parity) return 0;
  const int first = ((group - s.data_blocks % s.groups) + s.groups) % s.groups;
  return index * s.groups + first + 1;
}

}  // namespace zorbel::recover
