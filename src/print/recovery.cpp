// Recovery blocks: for each group of data blocks, p blocks of type 2 whose
// lines are the erasure code's recovery lines (docs/format.md). The data
// blocks are marked 'R' so that a reader keeps their good lines.
#include <algorithm>
#include <functional>

#include "zorbel/format.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recover.hpp"

namespace zorbel::print {

namespace rc = zorbel::recover;

namespace {

// A data block's protected lines: header line 2 and its data lines, padded
// with zero lines to the file's L.
std::vector<rc::Line> protected_lines(const BlockSpec& b, int nlines) {
  BlockSpec own = b;
  own.min_lines = 0;
  const std::vector<LineBytes> printed = block_lines(own);
  std::vector<rc::Line> out(static_cast<size_t>(nlines), rc::Line{});
  for (size_t i = 1; i < printed.size() && i - 1 < out.size(); ++i)
    std::copy_n(printed[i].begin(), rc::kLineBytes, out[i - 1].begin());
  return out;
}

// The recovery lines of group g, from its data blocks.
std::vector<std::vector<rc::Line>> group_lines(const RecoveryPlan& rp, int g,
                                               const std::function<BlockSpec(int)>& data_block) {
  std::vector<std::vector<rc::Line>> members;
  for (int m = 0; m < rc::data_members(rp.spread, g); ++m)
    members.push_back(protected_lines(data_block(rc::data_block_of(rp.spread, g, m)), rp.lines));
  return rc::encode_group(members, rp.spread.parity);
}

BlockSpec recovery_spec(const BlockSpec& first, const RecoveryPlan& rp, int r, const std::vector<rc::Line>& lines) {
  BlockSpec b;
  b.type = rc::kTypeRecovery;
  b.name = first.name;
  b.ext = first.ext;
  b.file_size = first.file_size;
  b.per_block = first.per_block;
  b.total = static_cast<uint16_t>(rp.spread.data_blocks);
  b.number = static_cast<uint16_t>(r);
  b.mark = format::kMarkRecovery;
  b.identity = first.identity;
  const rc::Line code = rc::encode_code_line(rc::code_line_for(rp.spread, rp.lines, r, rp.per_page, rp.page_offset));
  b.payload.assign(code.begin(), code.end());
  for (const rc::Line& l : lines) b.payload.insert(b.payload.end(), l.begin(), l.end());
  return b;
}

}  // namespace

RecoveryPlan recovery_plan(int data_blocks, int per_block, int per_page, int group_size, int parity) {
  RecoveryPlan rp;
  if (per_block < 0 || per_block > 0xFFFF) return rp;
  rp.spread = rc::spread_for(data_blocks, per_page, group_size, parity);
  if (!rc::spread_valid(rp.spread)) {
    rp.spread = {};
    return rp;
  }
  // Header line 2 and the data lines of a full block.
  rp.lines = format::block_line_count(per_block) - 1;
  // A recovery block's payload must fit its 16-bit count.
  if (recovery_payload(rp) > 0xFFFF) rp = {};
  return rp;
}

int recovery_payload(const RecoveryPlan& rp) { return format::kLineBytes * (1 + rp.lines); }

BlockSpec recovery_block(const CarriedName& name, const std::vector<uint8_t>& data, int per_block, uint32_t identity,
                         const RecoveryPlan& rp, int r) {
  const rc::Slot slot = rc::recovery_slot(rp.spread, r);
  const auto data_block = [&](int b) {
    return file_block(name, data, per_block, static_cast<size_t>(b - 1), identity, format::kMarkRecovery);
  };
  const std::vector<std::vector<rc::Line>> lines = group_lines(rp, slot.group, data_block);
  const int index = slot.member - rc::data_members(rp.spread, slot.group);
  return recovery_spec(data_block(1), rp, r, lines.at(static_cast<size_t>(index)));
}

std::vector<BlockSpec> add_recovery(std::vector<BlockSpec>& data, const std::vector<uint8_t>& file, int per_page,
                                    int group_size, int parity) {
  if (data.empty() || data.size() > 0xFFFF) return {};
  RecoveryPlan rp = recovery_plan(static_cast<int>(data.size()), data[0].per_block, per_page, group_size, parity);
  if (rp.spread.groups == 0) return {};
  rp.per_page = per_page;
  const uint32_t identity = format::crc32_add(0, file.data(), file.size());
  for (BlockSpec& b : data) {
    b.mark = format::kMarkRecovery;
    b.identity = identity;
  }
  const auto data_block = [&](int b) { return data[static_cast<size_t>(b - 1)]; };
  std::vector<BlockSpec> out(static_cast<size_t>(rc::recovery_blocks(rp.spread)));
  for (int g = 0; g < rp.spread.groups; ++g) {
    const std::vector<std::vector<rc::Line>> lines = group_lines(rp, g, data_block);
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
      const int r = rc::recovery_block_of(rp.spread, g, i);
      out[static_cast<size_t>(r - 1)] = recovery_spec(data[0], rp, r, lines[static_cast<size_t>(i)]);
    }
  }
  return out;
}

}  // namespace zorbel::print
