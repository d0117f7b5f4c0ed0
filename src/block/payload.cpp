// The payload as it is read, and the lines of a block that keeps them.
#include <algorithm>

#include "zorbel/block.hpp"
#include "zorbel/format.hpp"

namespace zorbel {

namespace rc = zorbel::recover;

void close_payload(Block& b) { b.fout = false; }

void keep_start(Block& b, const uint8_t* head1, const uint8_t* head2) {
  KeptLines& k = b.kept;
  k.active = true;
  k.next = 0;
  rc::LineRecord& r = k.record;
  r = rc::LineRecord{};
  std::copy_n(head1, rc::kLineBytes, r.head1.begin());
  std::copy_n(head2, rc::kLineBytes, r.head2.begin());
  // Every data line the block announces (its payload and its check); those
  // never reached stay lost.
  const int count = format::parse_header2(head2).count;
  const auto n = std::min<std::size_t>(static_cast<std::size_t>(format::block_line_count(count) - 2),
                                       rc::kMaxRecordLines);
  r.lines.assign(n, rc::Line{});
  r.present.assign(n, 0);
}

void keep_line(Block& b, const uint8_t* line, uint8_t read, bool after_repair) {
  KeptLines& k = b.kept;
  rc::LineRecord& r = k.record;
  if (!k.active || k.next >= r.lines.size()) return;
  const std::size_t at = k.next++;
  if (!read) return;
  if (after_repair && r.first_unsure < 0) r.first_unsure = static_cast<int>(at);
  std::copy_n(line, rc::kLineBytes, r.lines[at].begin());
  r.present[at] = read == 2 ? 2 : 1;
}

}  // namespace zorbel
