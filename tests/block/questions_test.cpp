// The line reading loop under -e: which failures are put to the user, what
// yes (j, J, y, Y) and no do at each question, and which blocks no answer can
// save (a calibration block, a block that ended before its second header line,
// a payload that never reached the disk).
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

const std::string kPayload = random_bytes(200, 21);  // lines 0..13: headers, then 12 data lines

// A data block whose line n fails every pass and every correction. Only its
// check bytes and its line-sync cell are wrong: the bytes sampled are the
// printed payload. The wrong line-sync cell keeps the correction stage of the
// passes from ever running, so no pass can turn a misread into a "good" line
// by chance; the pattern-pair stage at the end finds nothing for the check bytes.
PrintedAlone with_unreadable_line(int n, const std::string& payload = kPayload) {
  PrintedAlone b = print_alone(data_lines(payload));
  support::PrintedBlock pb{b.lay, b.page, b.pl, b.lines};
  support::unrepairable(pb, n);
  pb.set_cell(n, zorbel::format::kLineSyncCell, n % 2 == 0);
  b.page = pb.page;
  return b;
}

// A data block whose block check does not match its payload (every line reads).
PrintedAlone with_wrong_block_check(const std::string& payload = kPayload) {
  std::vector<zp::LineBytes> lines = data_lines(payload);
  lines[2][0] ^= 0x80;
  support::reseal(lines[2]);
  return print_alone(lines);
}

// 18 bytes of line n of a printed block.
std::string line_payload(const PrintedAlone& b, int n) {
  const zp::LineBytes& l = b.lines[static_cast<size_t>(n)];
  return std::string(l.begin(), l.begin() + 18);
}

class Questions : public LineLoop {
 protected:
  Questions() { rd().ignore_switch = 1; }
  void again() {
    fresh_run();
    rd().ignore_switch = 1;
  }
};

// Without -e a failed line is never asked about.
TEST_F(LineLoop, NoQuestionWithoutTheSwitch) {
  answers = {'j', 'j'};
  EXPECT_EQ(read(with_unreadable_line(4)), kBlockRejected);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(answers.size(), 2u);
}

// A failed data line, mark line or half-way line: yes waives it and the line
// goes on as sampled (here the printed payload, so the block check passes).
TEST_F(Questions, YesWaivesAFailedDataLine) {
  struct Case {
    int line;
    int key;
  };
  const std::vector<Case> cases = {{2, 'j'}, {2, 'J'}, {5, 'y'}, {5, 'Y'}, {11, 'j'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + " " + static_cast<char>(c.key));
    again();
    answers = {c.key};
    ASSERT_EQ(read(with_unreadable_line(c.line)), kBlockAccepted) << transcript;
    EXPECT_EQ(boxes(), std::vector<std::string>{kLineQuestion});
    EXPECT_EQ(temp(), kPayload);
    EXPECT_EQ(rd().smp.ok_Line, 12);
  }
}

// No at a failed mark line ends the block; the block check then asks, and
// only yes there accepts the block, with the payload read so far, the
// temporary file still open (the driver closes it with its warning).
TEST_F(Questions, NoEndsTheBlockAndTheBlockCheckQuestionDecides) {
  for (int last : {'j', 'n', '\r', 'x'}) {
    SCOPED_TRACE(last);
    again();
    answers = {'n', last};
    const PrintedAlone b = with_unreadable_line(4);
    const int want = last == 'j' ? kBlockAccepted : kBlockRejected;
    EXPECT_EQ(read(b), want) << transcript;
    EXPECT_EQ(boxes(), (std::vector<std::string>{kLineQuestion, kBlockQuestion}));
    EXPECT_TRUE(shows("CRC Fehler in Block, ignoriert"));
    EXPECT_FALSE(shows("Block CRC fehlerhaft, Block wird ignoriert")) << "asked, not told";
    EXPECT_EQ(rd().smp.ok_Line, 2);
    ASSERT_TRUE(rd().blk.fout);
    EXPECT_EQ(temp(), line_payload(b, 2) + line_payload(b, 3));
  }
}

// A failed half-way data line that is not waived is asked about again at the
// mark line of the same step, which is then not sampled: yes there hands the
// half-way line's bytes to getdata, and the mark line's bytes are never read.
TEST_F(Questions, HalfWayLineIsAskedTwice) {
  again();
  answers = {'n', 'j', 'j'};
  const PrintedAlone b = with_unreadable_line(5);
  EXPECT_EQ(read(b), kBlockAccepted) << transcript;
  EXPECT_EQ(boxes(), (std::vector<std::string>{kLineQuestion, kLineQuestion, kBlockQuestion}));
  std::string begin;
  for (int n : {2, 3, 4, 5, 7}) begin += line_payload(b, n);
  EXPECT_EQ(temp().substr(0, begin.size()), begin) << "line 6 skipped";

  // No both times: the block ends at that line.
  again();
  answers = {'n', 'n', 'n'};
  EXPECT_EQ(read(b), kBlockRejected);
  EXPECT_EQ(boxes(), (std::vector<std::string>{kLineQuestion, kLineQuestion, kBlockQuestion}));
  EXPECT_TRUE(shows("CRC Fehler in Block, ignoriert"));
  EXPECT_EQ(rd().smp.ok_Line, 3);
}

// A failed header line 2 is asked about, but the header is interpreted
// whatever the answer: the block reads the same after yes and after no.
TEST_F(Questions, AnswerAtAFailedHeaderLineHasNoEffect) {
  for (int key : {'j', 'n'}) {
    SCOPED_TRACE(key);
    again();
    answers = {key};
    EXPECT_EQ(read(with_unreadable_line(1)), kBlockAccepted) << transcript;
    EXPECT_EQ(boxes(), std::vector<std::string>{kLineQuestion});
    EXPECT_EQ(temp(), kPayload);
  }
  // Header line 1 is never asked about (its status is replaced before any question).
  again();
  answers = {'n'};
  EXPECT_EQ(read(with_unreadable_line(0)), kBlockAccepted) << transcript;
  EXPECT_TRUE(boxes().empty());
}

// The block check question: yes accepts a block whose two header lines were
// read as a data block's, whatever ended its loop; never any other block.
TEST_F(Questions, BlockCheckQuestion) {
  struct Case {
    const char* what;
    std::function<PrintedAlone()> make;
    int esc_after;
    std::vector<int> keys;  // the last one answers the block check question
    int want;
    const char* text;  // shown before the question ("" for none)
  };
  auto calibration = [] { return print_alone(zp::block_lines(zp::calibration_block())); };
  // Header line 1 of a data block, then the frame's bottom edge above the
  // place where the first pair of line marks would be: the loop ends after
  // one step, before header line 2.
  auto ends_after_header1 = [] {
    PrintedAlone b = print_alone(data_lines(kPayload));
    const int y = b.mark_y(1);
    b.page.fill(b.pl.left, y - b.lay.mark, b.pl.width, b.page.height, 0);
    b.page.fill(b.pl.left, y - 4, b.pl.width, 1, 1);
    b.page.fill(b.pl.left, y - b.lay.mark, b.lay.frame_side, 4, 1);
    b.page.fill(b.pl.left + b.pl.width - b.lay.frame_side, y - b.lay.mark, b.lay.frame_side, 4, 1);
    b.redraw(0, b.lines[0]);
    return b;
  };
  const std::vector<Case> cases = {
      {"data block, yes", [] { return with_wrong_block_check(); }, -1, {'j'}, kBlockAccepted, ""},
      {"data block, Y", [] { return with_wrong_block_check(); }, -1, {'Y'}, kBlockAccepted, ""},
      {"data block, no", [] { return with_wrong_block_check(); }, -1, {'n'}, kBlockRejected, ""},
      {"ESC not waived, yes", [] { return print_alone(data_lines(kPayload)); }, 2, {'n', 'y'}, kBlockAccepted,
       "Abbruch durch ESC-Taste, Block wird ignoriert"},
      {"calibration block, yes", calibration, -1, {'j'}, kBlockRejected, "Justage Block gefunden, wird ignoriert."},
      {"calibration block, no", calibration, -1, {'n'}, kBlockRejected, "Justage Block gefunden, wird ignoriert."},
      {"ended before header line 2, yes", ends_after_header1, -1, {'j'}, kBlockRejected,
       "unerwartetes Blockende, Block wird ignoriert"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    again();
    esc_after = c.esc_after;
    answers.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(read(c.make()), c.want) << transcript;
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().back(), kBlockQuestion) << transcript;
    EXPECT_TRUE(answers.empty()) << "every answer was asked for";
    if (*c.text != 0) {
      EXPECT_TRUE(shows(c.text)) << transcript;
    }
    EXPECT_FALSE(shows("Block CRC fehlerhaft, Block wird ignoriert"));
  }
}

}  // namespace
}  // namespace zorbel::blocktest
