// The line reading loop on printed blocks without the -e questions: clean
// blocks of every shape of their last line, repaired line marks, and every
// way a block ends without being accepted.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "block_fixture.hpp"
#include "support/line_fixture.hpp"
#include "zorbel/format.hpp"
#include "support/scratch.hpp"

namespace zorbel::blocktest {

using namespace zorbel::support;
namespace {

using support::print_alone;
using support::random_bytes;

// 0 bytes: the check alone in the first data line; 16: check at the end of
// the line; 17: split over two lines; 18, 36: check in a line of its own;
// 37: one byte more; 2000: a tall block.
TEST_F(LineLoop, CleanBlocksOfEveryLastLineShape) {
  for (int size : {0, 1, 16, 17, 18, 36, 37, 2000}) {
    SCOPED_TRACE(size);
    fresh_run();
    const std::string payload = random_bytes(static_cast<size_t>(size), static_cast<uint32_t>(size));
    const PrintedAlone b = print_alone(data_lines(payload));
    ASSERT_EQ(read(b), kBlockAccepted) << transcript;
    EXPECT_EQ(temp(), payload);
    EXPECT_FALSE(rd().blk.fout) << "the payload writer closes the complete block";
    EXPECT_EQ(rd().blk.crc_val, rd().blk.crc_compare);
    EXPECT_EQ(rd().blk.crc_flag, 0);
    EXPECT_EQ(rd().blk.filename, "BLOCK.BIN");
    EXPECT_EQ(rd().blk.foutname, "BLOCK.1");
    EXPECT_EQ(rd().blk.block_ocount, size);
    EXPECT_EQ(rd().smp.ok_Line, static_cast<int>(b.lines.size()) - 2) << "every data line, once";
    EXPECT_FALSE(shows("Synchronmarke links suspekt, ich repariere.")) << transcript;
    EXPECT_TRUE(boxes().empty());
    // The column search goes on from the block's frame.
    EXPECT_EQ(xoff, (b.pl.xmin + b.pl.xmax) / 2);
    EXPECT_EQ(yoff, b.pl.ymax);
    EXPECT_EQ(dx, b.pl.xmax - b.pl.xmin);
    EXPECT_EQ(dy, b.pl.ymax - b.pl.ymin);
  }
}

// A line mark that is missing in the middle of a column is replaced by the
// prediction from the marks above it; the block reads whole.
TEST_F(LineLoop, MissingLineMarkIsRepairedWithItsStatus) {
  struct Case {
    int side;  // 0 left, 1 right
    int pair;
    const char* status;
  };
  const std::vector<Case> cases = {
      {0, 5, "Synchronmarke links suspekt, ich repariere."},
      {1, 5, "Synchronmarke rechts suspekt, ich repariere."},
      {0, 1, "Synchronmarke links suspekt, ich repariere."},
      {1, 9, "Synchronmarke rechts suspekt, ich repariere."},
  };
  const std::string payload = random_bytes(300, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status + std::string(" pair ") + std::to_string(c.pair));
    fresh_run();
    PrintedAlone b = print_alone(data_lines(payload));
    b.erase_mark(c.side, c.pair);
    ASSERT_EQ(read(b), kBlockAccepted) << transcript;
    EXPECT_EQ(temp(), payload);
    EXPECT_TRUE(shows(c.status)) << transcript;
  }
  // Both marks of one pair, and two pairs in a row on one side.
  fresh_run();
  PrintedAlone b = print_alone(data_lines(payload));
  b.erase_mark(0, 4);
  b.erase_mark(1, 4);
  b.erase_mark(0, 7);
  b.erase_mark(0, 8);
  ASSERT_EQ(read(b), kBlockAccepted) << transcript;
  EXPECT_EQ(temp(), payload);
}

// Every way a block ends without being accepted: its text, the block check
// verdict after it, the data lines handed on, and whether the temporary file
// was left open (the driver deletes an open one).
TEST_F(LineLoop, RejectedBlocksEndWithTheirTexts) {
  const std::string payload = random_bytes(200, 9);  // lines 0..13
  struct Case {
    const char* what;
    std::function<PrintedAlone()> make;
    int esc_after;
    std::vector<std::string> texts;  // in this order
    int ok_lines;
    bool left_open;
  };
  const std::vector<Case> cases = {
      {"marks run out before the payload ends",
       [&] {
         // The header announces 200 bytes; the block holds three data lines.
         std::vector<zp::LineBytes> lines = data_lines(payload);
         lines.resize(5);
         return print_alone(lines);
       },
       -1,
       {"unerwartetes Blockende, Block wird ignoriert", "Block CRC fehlerhaft, Block wird ignoriert"},
       9,  // 3 printed data lines, then 3 steps of 2 lines read by extrapolation until ymax, the
           // bottom edge under the mark columns
       true},
      {"unreadable data line",
       [&] {
         PrintedAlone b = print_alone(data_lines(payload));
         support::PrintedBlock pb{b.lay, b.page, b.pl, b.lines};
         support::unrepairable(pb, 6);
         b.page = pb.page;
         return b;
       },
       -1,
       {"CRC Fehler in Block, ignoriert", "Block CRC fehlerhaft, Block wird ignoriert"},
       4,
       true},
      {"ESC during a data line", [&] { return print_alone(data_lines(payload)); }, 3,
       {"Abbruch durch ESC-Taste, Block wird ignoriert", "Block CRC fehlerhaft, Block wird ignoriert"}, 3, true},
      {"wrong block check",
       [&] {
         std::vector<zp::LineBytes> lines = data_lines(payload);
         lines[7][4] ^= 0x20;  // a payload byte, with a line check that fits it
         support::reseal(lines[7]);
         return print_alone(lines);
       },
       -1,
       {"Block CRC fehlerhaft, Block wird ignoriert"},
       12,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_run();
    esc_after = c.esc_after;
    const PrintedAlone b = c.make();
    EXPECT_EQ(read(b), kBlockRejected);
    std::vector<std::string> seen;
    for (const std::string& l : lines())
      for (const std::string& t : c.texts)
        if (l == t) seen.push_back(l);
    EXPECT_EQ(seen, c.texts) << transcript;
    EXPECT_EQ(rd().smp.ok_Line, c.ok_lines);
    EXPECT_EQ(rd().blk.fout, c.left_open);
    EXPECT_FALSE(shows("1 Block gelesen und ok"));
    EXPECT_TRUE(boxes().empty()) << "no question without -e";
    // The frame is handed back all the same, so the search goes on below it.
    EXPECT_EQ(yoff, b.pl.ymax);
    EXPECT_EQ(dx, b.pl.xmax - b.pl.xmin);
  }
}

// ESC during a header line does not end the block: the header line is
// interpreted as sampled, and the block check decides.
TEST_F(LineLoop, EscDuringAHeaderLineIsNotAnAbort) {
  const std::string payload = random_bytes(80, 4);
  esc_after = 0;
  ASSERT_EQ(read(print_alone(data_lines(payload))), kBlockAccepted) << transcript;
  EXPECT_TRUE(esc_sent);
  EXPECT_EQ(temp(), payload);
  EXPECT_FALSE(shows("Abbruch durch ESC-Taste, Block wird ignoriert"));
}

// A calibration block and a block of an unknown type are dropped after
// header line 1 with their own text; nothing is written.
TEST_F(LineLoop, OtherBlockTypesWriteNothing) {
  struct Case {
    int type;
    const char* status;
    const char* name;
  };
  for (const Case& c : {Case{0, "Justage Block gefunden, wird ignoriert.", "justage0"},
                        Case{7, "Fehler: Unbekannter Blocktyp, wird ignoriert.", "dummy000"}}) {
    SCOPED_TRACE(c.status);
    fresh_run();
    zp::BlockSpec blockdef = zp::calibration_block();
    blockdef.type = static_cast<uint8_t>(c.type);
    const PrintedAlone b = print_alone(zp::block_lines(blockdef));
    const std::vector<std::string> before = support::names_in();
    EXPECT_EQ(read(b), kBlockRejected);
    EXPECT_TRUE(shows(c.status)) << transcript;
    EXPECT_TRUE(shows("Block CRC fehlerhaft, Block wird ignoriert")) << transcript;
    EXPECT_FALSE(shows("unerwartetes Blockende, Block wird ignoriert"));
    EXPECT_FALSE(shows("CRC Fehler in Block, ignoriert"));
    EXPECT_STREQ(rd().blk.block_name, c.name);
    EXPECT_FALSE(rd().blk.fout);
    EXPECT_EQ(rd().smp.ok_Line, 0);
    EXPECT_EQ(support::names_in(), before);
    EXPECT_EQ(temp(), "");
  }
}

}  // namespace
}  // namespace zorbel::blocktest
