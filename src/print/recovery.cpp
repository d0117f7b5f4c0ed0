// Recovery blocks: for each group of data blocks, p blocks of type 2 whose
// lines are the erasure code's recovery lines (docs/format.md). The data
// blocks are marked 'R' so that a reader keeps their good lines.
#include <algorithm>

#include "recog/layout.hpp"
#include "zorbel/decode.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recover.hpp"

namespace zorbel::print {

namespace rc = zorbel::recover;

namespace {

inline constexpr uint8_t kTypeRecovery = 2;

// A data block's protected lines: header line 2 and its data lines, padded
// with zero lines to the file's L.
std::vector<rc::Line> protected_lines(const BlockSpec& b, int nlines) {
  const std::vector<LineBytes> printed = block_lines(b);
  std::vector<rc::Line> out(static_cast<size_t>(nlines), rc::Line{});
  for (size_t i = 1; i < printed.size() && i - 1 < out.size(); ++i)
    std::copy_n(printed[i].begin(), rc::kLineBytes, out[i - 1].begin());
  return out;
}

}  // namespace

std::vector<BlockSpec> add_recovery(std::vector<BlockSpec>& data, const std::vector<uint8_t>& file, int per_page,
                                    int group_size, int parity) {
  if (data.empty() || data.size() > 0xFFFF) return {};
  const rc::Spread s = rc::spread_for(static_cast<int>(data.size()), per_page, group_size, parity);
  if (!rc::spread_valid(s)) return {};
  const uint32_t identity = crc32_add(0, file.data(), file.size());
  for (BlockSpec& b : data) {
    b.version = 'R';
    b.identity = identity;
  }
  const int nlines = layout::block_line_count(data[0].per_block) - 1;

  std::vector<std::vector<rc::Line>> recovery(static_cast<size_t>(rc::recovery_blocks(s)));
  for (int g = 0; g < s.groups; ++g) {
    std::vector<std::vector<rc::Line>> members;
    for (int m = 0; m < rc::data_members(s, g); ++m)
      members.push_back(protected_lines(data[static_cast<size_t>(rc::data_block_of(s, g, m) - 1)], nlines));
    const std::vector<std::vector<rc::Line>> lines = rc::encode_group(members, s.parity);
    for (int i = 0; i < static_cast<int>(lines.size()); ++i)
      recovery[static_cast<size_t>(rc::recovery_block_of(s, g, i) - 1)] = lines[static_cast<size_t>(i)];
  }

  std::vector<BlockSpec> out;
  for (int r = 1; r <= rc::recovery_blocks(s); ++r) {
    BlockSpec b;
    b.type = kTypeRecovery;
    b.name = data[0].name;
    b.ext = data[0].ext;
    b.file_size = data[0].file_size;
    b.per_block = data[0].per_block;
    b.total = static_cast<uint16_t>(data.size());
    b.number = static_cast<uint16_t>(r);
    b.version = 'R';
    b.identity = identity;
    const rc::Line code = rc::encode_code_line(rc::code_line_for(s, nlines, r));
    b.payload.assign(code.begin(), code.end());
    for (const rc::Line& l : recovery[static_cast<size_t>(r - 1)]) b.payload.insert(b.payload.end(), l.begin(), l.end());
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace zorbel::print
