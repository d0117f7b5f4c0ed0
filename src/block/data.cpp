// getdata: the data lines of a block, their payload written to the run's
// payload sink, the block check accumulated and its stored bytes picked up.
#include <cerrno>
#include <cstdint>

#include "zorbel/block.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/format.hpp"

namespace zorbel {

namespace {

// A block whose payload did not reach the file in full is never stored: it
// ends here, marked, and the reading loop and the driver refuse it. `err` is
// the errno of the failed write or close: the driver ends the run on a full disk.
int write_failure(Run& run, int err) {
  close_payload(run.blk);
  run.blk.write_failed = true;
  run.blk.write_errno = err;
  pr_Info(run.con, cp437("Fehler: Temporärdatei nicht geschrieben, Block wird ignoriert"));
  return kBlockComplete;
}

bool write_payload(Block& b, const uint8_t* bytes, int n) {
  const auto count = static_cast<size_t>(n);
  if (b.fout == nullptr || !b.fout->write(bytes, count)) return false;
  for (int i = 0; i < n; ++i) format::update_crc(bytes[i], &b.crc_val);
  b.check32 = format::crc32_add(b.check32, bytes, count);
  return true;
}

}  // namespace

int getdata(Run& run) {
  Block& b = run.blk;
  const uint8_t* line = run.smp.byteline;
  int busy = kMoreLines;
  if (b.block_count >= format::kLineBytes) {
    if (!write_payload(b, line, format::kLineBytes)) return write_failure(run, errno);
    b.block_count = static_cast<uint16_t>(b.block_count - format::kLineBytes);
    // Even at 0 the block goes on: its check follows in the next line.
  } else if (b.block_count >= 1) {
    const int r = b.block_count;
    if (!write_payload(b, line, r)) return write_failure(run, errno);
    if (r == 17) {
      // Only the high byte fits behind the payload; the low byte opens the next line.
      b.crc_compare = static_cast<uint16_t>(line[17] << 8);
      --b.crc_flag;
    } else {
      b.crc_compare = static_cast<uint16_t>(line[r] << 8 | line[r + 1]);
      b.crc_flag = 0;
      if (!close_payload(b)) return write_failure(run, errno);
      busy = kBlockComplete;
    }
    b.block_count = 0;
  } else {
    if (b.crc_flag == 2) b.crc_compare = static_cast<uint16_t>(line[0] << 8 | line[1]);
    if (b.crc_flag == 1) b.crc_compare = static_cast<uint16_t>(b.crc_compare + line[0]);
    b.crc_flag = 0;
    if (!close_payload(b)) return write_failure(run, errno);
    busy = kBlockComplete;
  }
  const uint32_t told = b.block_ocount;
  const uint32_t tnew = b.block_count;
  pr_Prozent(run.con, told == 0 ? 100 : static_cast<int>((told - tnew) * 100 / told));
  return busy;
}

}  // namespace zorbel
