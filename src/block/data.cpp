// getdata: the data lines of a block, their payload appended to the block's
// payload, the block check accumulated and its stored bytes picked up.
#include <cstdint>

#include "zorbel/block.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/format.hpp"

namespace zorbel {

namespace {

void write_payload(Block& b, const uint8_t* bytes, int n) {
  const auto count = static_cast<size_t>(n);
  if (b.fout) b.payload.insert(b.payload.end(), bytes, bytes + count);
  for (int i = 0; i < n; ++i) format::update_crc(bytes[i], &b.crc_val);
  b.check32 = format::crc32_add(b.check32, bytes, count);
}

}  // namespace

int getdata(Reader& rd) {
  Block& b = rd.blk;
  const uint8_t* line = rd.smp.byteline;
  int busy = kMoreLines;
  if (b.block_count >= format::kLineBytes) {
    write_payload(b, line, format::kLineBytes);
    b.block_count = static_cast<uint16_t>(b.block_count - format::kLineBytes);
    // Even at 0 the block goes on: its check follows in the next line.
  } else if (b.block_count >= 1) {
    const int r = b.block_count;
    write_payload(b, line, r);
    if (r == 17) {
      // Only the high byte fits behind the payload; the low byte opens the next line.
      b.crc_compare = static_cast<uint16_t>(line[17] << 8);
      --b.crc_flag;
    } else {
      b.crc_compare = static_cast<uint16_t>(line[r] << 8 | line[r + 1]);
      b.crc_flag = 0;
      close_payload(b);
      busy = kBlockComplete;
    }
    b.block_count = 0;
  } else {
    if (b.crc_flag == 2) b.crc_compare = static_cast<uint16_t>(line[0] << 8 | line[1]);
    if (b.crc_flag == 1) b.crc_compare = static_cast<uint16_t>(b.crc_compare + line[0]);
    b.crc_flag = 0;
    close_payload(b);
    busy = kBlockComplete;
  }
  const uint32_t told = b.block_ocount;
  const uint32_t tnew = b.block_count;
  pr_Prozent(rd.obs, told == 0 ? 100 : static_cast<int>((told - tnew) * 100 / told));
  return busy;
}

}  // namespace zorbel
