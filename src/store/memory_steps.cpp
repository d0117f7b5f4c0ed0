// Reading into memory: the steps of the image loop for readers that store no
// files (the debug view, fuzzing, measurements).
#include "zorbel/report.hpp"
#include "zorbel/text.hpp"
#include "zorbel/format.hpp"
#include "zorbel/store.hpp"

namespace zorbel {

namespace {

// The lines kept of a block: a recovery block's record, or a data block's
// that did not come whole. Returns whether it was a recovery block.
bool keep_record(Store& r, MemoryBlocks* mem, bool accepted) {
  KeptLines& k = r.blk.kept;
  if (!k.active) return false;
  k.active = false;
  const bool recovery = r.blk.block_type == format::kTypeRecovery;
  if (!recovery && accepted) return false;
  k.record.kind = recovery ? 'R' : 'D';
  mem->records.push_back(k.record);
  return recovery;
}

}  // namespace

BlockSteps keep_in_memory(MemoryBlocks* mem) {
  BlockSteps steps;
  steps.stored = [mem](Store& r, const char* warning) {
    if (keep_record(r, mem, true)) {
      r.flags.onefound = 1;
      return;
    }
    // A block accepted under -e before its payload was complete keeps what
    // was read, with the warning the program shows for it.
    if (r.blk.fout) message(r.obs, cp437(warning));
    const Block& b = r.blk;
    mem->kept.push_back(KeptBlock{b.filename, b.block_bytes, b.block_total, b.block_no, b.payload,
                                  format::has_identity(b.block_mark), b.block_identity});
    r.flags.onefound = 1;
  };
  steps.failed = [mem](Store& r) {
    keep_record(r, mem, false);
    if (r.pause) pause(r.obs, 700);
  };
  return steps;
}

}  // namespace zorbel
