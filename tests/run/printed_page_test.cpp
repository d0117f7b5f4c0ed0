// The temporary file across real blocks: printed blocks on a PCX page, read by
// main1 with dorecog, so the payload writer, the line reading loop and the
// fragment steps meet as they do in a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_fixture.hpp"
#include "support/printed.hpp"
#include "support/scratch.hpp"
#include "zorbel/block.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recog.hpp"
#include "zorbel/run.hpp"

namespace zorbel::test {
namespace {

namespace zp = zorbel::print;

// Blocks drawn one below the other in one column, written as page.pcx. The
// column search's first column (a quarter of the width) runs through them.
void write_page(const std::vector<std::vector<zp::LineBytes>>& blocks) {
  const zp::PrintLayout lay;
  const int margin = 60;
  int height = margin;
  for (const auto& lines : blocks) height += zp::block_height(lay, static_cast<int>(lines.size())) + 40;
  zp::Bitmap page(zp::block_width(lay) + 2 * margin, height + margin);
  int top = margin;
  for (const auto& lines : blocks) {
    zp::draw_block(page, lay, margin, top, lines);
    top += zp::block_height(lay, static_cast<int>(lines.size())) + 40;
  }
  std::string err;
  ASSERT_TRUE(zp::write_pcx(page, "page.pcx", 400, false, 1, &err)) << err;
}

std::vector<zp::LineBytes> lines_of(const std::string& payload, uint16_t no, bool wrong_block_check = false) {
  std::vector<zp::LineBytes> lines = zp::block_lines(support::data_block(payload, "FILE", "DAT", 2, no, 100));
  if (wrong_block_check) {
    lines[2][3] ^= 0x10;
    support::reseal(lines[2]);
  }
  return lines;
}

using PrintedPage = ScratchDir;

// A block rejected by its block check after its payload was complete leaves
// its payload in the temporary file; the next good block empties the file,
// writes its own payload and turns it into its fragment.
TEST_F(PrintedPage, RejectedBlockLeavesTheTemporaryFileAndTheNextBlockReusesIt) {
  const std::string first = support::random_bytes(60, 1);
  const std::string second = support::random_bytes(40, 2);
  write_page({lines_of(first, 1, true), lines_of(second, 2)});
  std::vector<int> results;
  std::vector<std::string> temp_seen;  // the temporary file as each call finds it
  const Recognizer watch = [&](zorbel::Reader& r, int* x, int* y, int* dx, int* dy) {
    temp_seen.push_back(exists(run.store.tmp.tempname) ? read_file(run.store.tmp.tempname) : "(none)");
    const int res = dorecog(r, x, y, dx, dy);
    if (res != kNothingHere) results.push_back(res);
    return res;
  };
  EXPECT_EQ(main1(run, {"page.pcx"}, watch), 0);
  ASSERT_EQ(results, (std::vector<int>{kBlockRejected, kBlockAccepted})) << transcript;
  ASSERT_GE(temp_seen.size(), 2u);
  EXPECT_EQ(temp_seen[0], "");
  std::string changed = first;
  changed[3] = static_cast<char>(changed[3] ^ 0x10);
  EXPECT_EQ(temp_seen[1], changed) << "the rejected payload stayed";
  EXPECT_EQ(list_dir(), (std::vector<std::string>{"FILE.2", "FILE.inf", "page.pcx"}));
  EXPECT_EQ(read_file("FILE.2"), second);
  EXPECT_EQ(read_file("FILE.inf"), "FILE FILE.DAT 100 2 2 40\n");
}

// What a run leaves besides fragments: no temporary file when no data block
// was started or when the only one was dropped while its file was open; the
// rejected payload when a block failed its block check at the end.
TEST_F(PrintedPage, TemporaryFileLeftOnlyWithARejectedPayload) {
  struct Case {
    const char* what;
    std::vector<zp::LineBytes> lines;
    bool temp_left;
  };
  std::vector<zp::LineBytes> cut = lines_of(support::random_bytes(400, 3), 1);
  cut.resize(4);  // marks run out: dropped while the file is open
  const std::vector<Case> cases = {
      {"calibration block only", zp::block_lines(zp::calibration_block()), false},
      {"data block dropped while open", cut, false},
      {"block check failed at the end", lines_of(support::random_bytes(50, 4), 1, true), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& n : list_dir()) unlink(n.c_str());
    fresh_run();
    write_page({c.lines});
    EXPECT_EQ(main1(run, {"page.pcx"}, dorecog), 0);
    const std::vector<std::string> names = list_dir();
    EXPECT_EQ(run.store.flags.onefound, 0);
    if (c.temp_left) {
      ASSERT_EQ(names.size(), 2u);
      EXPECT_EQ(names[1], run.store.tmp.tempname);
      EXPECT_EQ(read_file(run.store.tmp.tempname).size(), 50u);
    } else {
      EXPECT_EQ(names, std::vector<std::string>{"page.pcx"}) << transcript;
    }
  }
}

// A full disk while a block's payload is written to the temporary file ends
// the run with the box of a full disk (exit status 1), whether the block then
// passes its check or not; no part of a payload stays behind.
TEST_F(PrintedPage, FullDiskWhileAFragmentIsWrittenIsFatal) {
  struct Case {
    const char* what;
    std::vector<zp::LineBytes> lines;
    unsigned long limit;
  };
  const std::vector<Case> cases = {
      {"good block, fails at the close", lines_of(support::random_bytes(60, 5), 1), 20},
      {"block check fails too", lines_of(support::random_bytes(60, 6), 1, true), 20},
      {"large block, fails at a write", lines_of(support::random_bytes(9000, 7), 1), 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& n : list_dir()) unlink(n.c_str());
    fresh_run();
    write_page({c.lines});
    std::string text;
    {
      FileSizeLimit full(c.limit);
      try {
        main1(run, {"page.pcx"}, dorecog);
      } catch (const Fatal& f) {
        text = f.text;
      }
    }
    EXPECT_EQ(text, cp437("FEHLER: kein Platz mehr vorhanden, muß abgebrochen werden")) << transcript;
    EXPECT_EQ(list_dir(), std::vector<std::string>{"page.pcx"});
    EXPECT_EQ(run.store.flags.onefound, 0);
  }
}

// Reading into memory, as the debug view and the measurements do: the same
// blocks are accepted, every accepted one is kept with its name and number,
// and not one file is written.
TEST_F(PrintedPage, ReadingIntoMemoryKeepsTheBlocksAndWritesNothing) {
  const std::string first = support::random_bytes(60, 1);
  const std::string second = support::random_bytes(40, 2);
  write_page({lines_of(first, 1), lines_of(second, 2, true), lines_of(second, 2)});
  MemoryBlocks mem;
  const BlockSteps steps = keep_in_memory(&mem);
  read_image("page.pcx", ImageOptions{}, console_observer(run.con), dorecog,
             [&](Attempt& a) { store_attempt(run.store, a, steps); });
  EXPECT_EQ(list_dir(), std::vector<std::string>{"page.pcx"});
  ASSERT_EQ(mem.kept.size(), 2u) << transcript;
  EXPECT_EQ(mem.kept[0].filename, "FILE.DAT");
  EXPECT_EQ(mem.kept[0].block_no, 1);
  EXPECT_EQ(mem.kept[0].block_total, 2);
  EXPECT_EQ(mem.kept[0].block_bytes, 100u);
  EXPECT_EQ(std::string(mem.kept[0].payload.begin(), mem.kept[0].payload.end()), first);
  EXPECT_EQ(mem.kept[1].block_no, 2);
  EXPECT_EQ(std::string(mem.kept[1].payload.begin(), mem.kept[1].payload.end()), second);
  EXPECT_EQ(run.store.flags.onefound, 1);
  EXPECT_EQ(run.store.flags.totalblocks, 2);
}

}  // namespace
}  // namespace zorbel::test
