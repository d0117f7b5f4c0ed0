// Reading into memory: the steps of the image loop for readers that store no
// files (the debug view, fuzzing, measurements).
#include "zorbel/block.hpp"
#include "zorbel/console.hpp"
#include "zorbel/run.hpp"

namespace zorbel {

BlockSteps keep_in_memory(Run& run, MemoryBlocks* mem) {
  run.sink = memory_sink(&mem->payload);
  BlockSteps steps;
  steps.stored = [mem](Run& r, const char* warning) {
    // A block accepted under -e before its payload was complete keeps what
    // was read, with the warning the program shows for it.
    if (r.blk.fout != nullptr) {
      if (!close_payload(r.blk)) r.blk.write_failed = true;
      message(r.con, cp437(warning));
    }
    if (r.blk.write_failed) return;
    const Block& b = r.blk;
    mem->kept.push_back(KeptBlock{b.filename, b.block_bytes, b.block_total, b.block_no, mem->payload});
    r.flags.onefound = 1;
  };
  steps.failed = [](Run& r) {
    con_pause(r.con, 700);
    close_payload(r.blk);
  };
  return steps;
}

}  // namespace zorbel
