// The reader's trace: what it records on a page with deliberate damage agrees
// with the damage and with the reader's own transcript; nothing is recorded
// where nothing was met; and attaching a trace changes nothing the run does.
#include <cstdlib>
#include <set>

#include "inspect_fixture.hpp"
#include "support/reader.hpp"
#include "zorbel/block.hpp"
#include "zorbel/format.hpp"
#include "zorbel/inspect.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/decode.hpp"
#include "zorbel/console.hpp"
#include "zorbel/recog.hpp"

namespace zorbel::test {
namespace {

namespace zi = zorbel::inspect;

// The damaged page as a PCX file, written once for the whole suite.
class DamagedPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    page_ = new DamagedPage(damaged_page());
    scratch_ = new Scratch;
    pcx_ = scratch_->dir + "/damaged.pcx";
    std::string err;
    ASSERT_TRUE(zp::write_pcx(page_->page, pcx_, 400, false, 1, &err)) << err;
    traced_ = read_page(pcx_, true).release();
  }
  static void TearDownTestSuite() {
    delete traced_;
    delete scratch_;
    delete page_;
  }

  // The trace block of placed block i: the one whose frame box is the block's inner box.
  static const TraceBlock* block_of(int i) {
    const zp::Placed& p = page_->placed.at(static_cast<size_t>(i));
    for (const TraceBlock& b : traced_->trace.blocks)
      if (b.xmin == p.xmin && b.xmax == p.xmax && b.ymin == p.ymin && b.ymax == p.ymax) return &b;
    return nullptr;
  }

  static DamagedPage* page_;
  static Scratch* scratch_;
  static std::string pcx_;
  static PageRun* traced_;
};
DamagedPage* DamagedPageTest::page_ = nullptr;
Scratch* DamagedPageTest::scratch_ = nullptr;
std::string DamagedPageTest::pcx_;
PageRun* DamagedPageTest::traced_ = nullptr;

int count_in(const std::vector<std::string>& piece, std::initializer_list<const char*> texts) {
  int n = 0;
  for (const std::string& line : piece)
    for (const char* t : texts) n += line == t;
  return n;
}
bool holds(const std::vector<std::string>& piece, const std::string& text) { return count_in(piece, {text.c_str()}) > 0; }

// Every block the trace holds has its piece of the transcript, in the same
// order, and each piece reports exactly what the trace recorded: the hit
// point, every repaired mark, the text that ended the block, and the verdict.
TEST_F(DamagedPageTest, EveryTracedBlockMatchesItsPieceOfTheTranscript) {
  const auto pieces = block_pieces(traced_->transcript);
  const std::vector<TraceBlock>& blocks = traced_->trace.blocks;
  ASSERT_EQ(pieces.size(), blocks.size());
  int accepted = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const TraceBlock& b = blocks[i];
    const std::vector<std::string>& piece = pieces[i];
    SCOPED_TRACE("block " + std::to_string(i) + ": " + piece.front());
    EXPECT_EQ(piece.front(), "Block bei x=" + std::to_string(b.xhit) + ", y=" + std::to_string(b.yhit));
    EXPECT_EQ(repaired_count(b.xsync),
              count_in(piece, {"XSYNC nicht ok, wird repariert", "XSYNC suspekt, ich repariere.",
                               "XSYNC suspekt, ich repariere!"}));
    EXPECT_EQ(repaired_count(b.left), count_in(piece, {"Synchronmarke links nicht ok, ich repariere.",
                                                       "Synchronmarke links suspekt, ich repariere.",
                                                       "Synchronmarke links suspekt, ich repariere!"}));
    EXPECT_EQ(repaired_count(b.right), count_in(piece, {"Synchronmarke rechts nicht ok, ich repariere.",
                                                        "Synchronmarke rechts suspekt, ich repariere.",
                                                        "Synchronmarke rechts suspekt, ich repariere!"}));
    EXPECT_EQ(b.main[0].repaired, count_in(piece, {"Linke Hauptsynchronmarke Fehler, wird repariert",
                                                   "Linke Hauptsynchronmarke suspekt, wird repariert."}) == 1);
    EXPECT_EQ(b.main[1].repaired, count_in(piece, {"Rechte Hauptsynchronmarke Fehler, wird repariert",
                                                   "Rechte Hauptsynchronmarke suspekt, wird repariert."}) == 1);
    EXPECT_NE(b.result, kLocated) << "every block ends with a result";
    if (b.result == kBlockAccepted) {
      ++accepted;
      EXPECT_TRUE(b.why.empty()) << cp437_to_utf8(b.why);
      EXPECT_EQ(piece.back(), std::to_string(accepted) + (accepted == 1 ? " Block" : " Blöcke") + " gelesen und ok");
    } else {
      ASSERT_FALSE(b.why.empty());
      EXPECT_TRUE(holds(piece, cp437_to_utf8(b.why))) << cp437_to_utf8(b.why);
      EXPECT_EQ(count_in(piece, {"1 Block gelesen und ok"}), 0);
    }
    // The lines: the last one read decides how a rejected block ended.
    if (!b.lines.empty()) {
      const int last = b.lines.back().result;
      EXPECT_EQ(last == kLineUnreadable, holds(piece, "CRC Fehler in Block, ignoriert"));
      EXPECT_EQ(last == kLineEsc, holds(piece, "Abbruch durch ESC-Taste, Block wird ignoriert"));
      for (size_t n = 0; n + 1 < b.lines.size(); ++n)
        EXPECT_EQ(b.lines[n].result, kLineGood) << "only the last line can have ended the block, line " << n;
    }
  }
  EXPECT_EQ(accepted, traced_->run->store.flags.totalblocks);
}

TEST_F(DamagedPageTest, EachDamageIsRecordedWhereItWasMade) {
  struct Expect {
    int block;
    std::vector<int> xsync, left, right;  // repaired positions
    int result;
  };
  const Expect table[] = {
      {0, {}, {}, {}, kBlockAccepted},
      {1, {kXsyncErased}, {}, {}, kBlockAccepted},
      {2, {}, {kPairErased - 1}, {}, kBlockAccepted},
      {3, {}, {}, {}, kBlockAccepted},
      {4, {}, {}, {}, kBlockRejected},
  };
  for (const Expect& e : table) {
    SCOPED_TRACE("block " + std::to_string(e.block));
    const TraceBlock* b = block_of(e.block);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->fitted);
    EXPECT_EQ(b->xsync.size(), static_cast<size_t>(format::kXsyncCount));
    EXPECT_EQ(repaired_at(b->xsync), e.xsync);
    EXPECT_EQ(repaired_at(b->left), e.left);
    EXPECT_EQ(repaired_at(b->right), e.right);
    EXPECT_FALSE(b->main[0].repaired);
    EXPECT_FALSE(b->main[1].repaired);
    EXPECT_EQ(b->result, e.result);
    EXPECT_EQ(b->left.size(), b->right.size());
  }

  // Lines: all good on their first pass, except the damaged ones.
  for (int i = 0; i < 4; ++i) {
    const TraceBlock* b = block_of(i);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->lines.size(), page_->lines.at(static_cast<size_t>(i)).size()) << "block " << i;
    for (size_t n = 0; n < b->lines.size(); ++n) {
      const zi::LineStatus want = i != 3                          ? zi::LineStatus::FirstPass
                                  : n == size_t{kEccLine}  ? zi::LineStatus::Retried
                                  : n == size_t{kPairLine} ? zi::LineStatus::PatternPair
                                                                  : zi::LineStatus::FirstPass;
      EXPECT_EQ(zi::line_status(b->lines[n]), want) << "block " << i << " line " << n;
    }
  }
  const TraceBlock* ecc = block_of(3);
  ASSERT_NE(ecc, nullptr);
  const TraceLine& one = ecc->lines.at(kEccLine);
  EXPECT_EQ(one.passes, 1) << "a single wrong cell is repaired by one pattern on the first pass";
  EXPECT_TRUE(one.ecc);
  EXPECT_FALSE(one.secc);
  const TraceLine& two = ecc->lines.at(kPairLine);
  EXPECT_EQ(two.passes, kPasses) << "no pass and no single pattern reads two wrong cells";
  EXPECT_FALSE(two.ecc);
  EXPECT_TRUE(two.secc);
  EXPECT_EQ(two.result, kLineGood);

  const TraceBlock* esc = block_of(4);
  ASSERT_NE(esc, nullptr);
  ASSERT_EQ(esc->lines.size(), static_cast<size_t>(kEscLine + 1)) << "ESC ends the block at that line";
  EXPECT_EQ(esc->lines.back().result, kLineEsc);
  EXPECT_EQ(esc->lines.back().passes, 1);
  EXPECT_EQ(zi::line_status(esc->lines.back()), zi::LineStatus::Unreadable);
  EXPECT_EQ(esc->why, cp437("Abbruch durch ESC-Taste, Block wird ignoriert"));
}

// The recorded positions are where the printer put the marks and cells.
TEST_F(DamagedPageTest, PositionsLieOnThePrintedMarksAndCells) {
  const zp::Placed& p = page_->placed.at(0);
  const TraceBlock* b = block_of(0);
  ASSERT_NE(b, nullptr);
  auto near = [](int got, int want) { return std::abs(got - want) <= 1; };
  // The first column is probed at a quarter of the width; the hit is the
  // first paper line below the frame's top edge.
  EXPECT_EQ(b->xhit, page_->page.width / 4);
  EXPECT_EQ(b->yhit, p.ymin + 1);
  EXPECT_TRUE(near(b->upper[0].x, p.xleftup) && near(b->upper[0].y, p.yleftup));
  EXPECT_TRUE(near(b->upper[1].x, p.xrightup) && near(b->upper[1].y, p.yrightup));
  EXPECT_TRUE(near(b->main[0].x, p.xl) && near(b->main[0].y, p.yl));
  EXPECT_TRUE(near(b->main[1].x, p.xr) && near(b->main[1].y, p.yr));
  // The sync bar line runs through the upper marks' centres.
  const Geometry line{0, b->valc0, b->valc1};
  EXPECT_TRUE(near(interpol(line, p.xleftup), p.yleftup));
  EXPECT_TRUE(near(interpol(line, p.xrightup), p.yrightup));
  for (size_t k = 0; k < b->xsync.size(); ++k)
    EXPECT_TRUE(near(b->xsync[k].x, p.xsync[k]) && near(b->xsync[k].y, p.yl)) << "xsync " << k;
  for (size_t j = 0; j < b->left.size() && j < static_cast<size_t>(p.pairs); ++j) {
    const int y = p.yl + static_cast<int>(j + 1) * page_->lay.pitch;
    EXPECT_TRUE(near(b->left[j].x, p.xl) && near(b->left[j].y, y)) << "left mark " << j;
    EXPECT_TRUE(near(b->right[j].x, p.xr) && near(b->right[j].y, y)) << "right mark " << j;
  }
  for (size_t n = 0; n < b->lines.size(); ++n) {
    const std::vector<TraceMark>& s = b->lines[n].samples;
    ASSERT_EQ(s.size(), static_cast<size_t>(format::kLineSyncCell - format::kFirstDataCell + 1));
    for (size_t i = 0; i < s.size(); ++i) {
      const size_t cell = i + format::kFirstDataCell;
      EXPECT_TRUE(near(s[i].x, p.cell_x[cell]) && near(s[i].y, p.line_y[n]))
          << "line " << n << " cell " << cell << " at (" << s[i].x << ", " << s[i].y << ")";
      EXPECT_FALSE(s[i].repaired);
    }
  }
  // A repaired mark stands where the missing one was printed.
  const TraceBlock* b1 = block_of(1);
  ASSERT_NE(b1, nullptr);
  EXPECT_TRUE(near(b1->xsync.at(kXsyncErased).x, page_->placed[1].xsync[kXsyncErased]));
}

TEST_F(DamagedPageTest, ARunWithATraceDoesExactlyWhatOneWithoutDoes) {
  const std::unique_ptr<PageRun> plain = read_page(pcx_, false);
  EXPECT_TRUE(plain->trace.blocks.empty());
  EXPECT_EQ(plain->transcript, traced_->transcript);
  EXPECT_EQ(plain->calls, traced_->calls);
  EXPECT_EQ(plain->files, traced_->files);
  EXPECT_NE(plain->files.find("TRACE.inf"), std::string::npos) << "the accepted blocks were stored";
  for (int row = 1; row <= kScreenRows; ++row)
    EXPECT_EQ(screen_row(plain->run->con.screen, row), screen_row(traced_->run->con.screen, row)) << "row " << row;
  EXPECT_EQ(plain->run->store.flags.totalblocks, traced_->run->store.flags.totalblocks);
  EXPECT_EQ(plain->run->store.flags.onefound, traced_->run->store.flags.onefound);
  // What the sampler carries to the next line and image.
  EXPECT_EQ(plain->run->carry, traced_->run->carry);
  const Sampler& a = plain->smp;
  const Sampler& b = traced_->smp;
  EXPECT_EQ(static_cast<const Carry&>(a), static_cast<const Carry&>(b));
  EXPECT_EQ(a.retry_Line, b.retry_Line);
  EXPECT_EQ(std::vector<uint8_t>(a.byteline, a.byteline + 21), std::vector<uint8_t>(b.byteline, b.byteline + 21));
  EXPECT_EQ(plain->geo.valc0, traced_->geo.valc0);
  EXPECT_EQ(plain->geo.valc1, traced_->geo.valc1);
  EXPECT_EQ(plain->geo.midlastarea, traced_->geo.midlastarea);
}

// The debug view's reading runs the same loop in a private directory: the
// same trace, and nothing left behind, neither here nor in $TMPDIR.
TEST_F(DamagedPageTest, TheViewsReadingLeavesNoFileAnywhere) {
  Scratch here;
  Scratch tmp;
  ASSERT_EQ(::chdir(here.dir.c_str()), 0);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TMPDIR", tmp.dir.c_str(), 1);
  zi::Reading reading;
  std::string err;
  const bool ok = zi::read_scan(pcx_, 0, false, SIZE_MAX, &reading, &err);
  if (old != nullptr) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
  ASSERT_TRUE(ok) << err;
  EXPECT_TRUE(reading.usable);
  // The view types no ESC: the same run without it.
  EXPECT_TRUE(same_trace(reading.trace, read_page(pcx_, true, false)->trace));
  EXPECT_EQ(dir_snapshot(), "") << "the working directory";
  ASSERT_EQ(::chdir(tmp.dir.c_str()), 0);
  EXPECT_EQ(dir_snapshot(), "") << "$TMPDIR";
  EXPECT_NE(reading.transcript.find("Blöcke gelesen und ok"), std::string::npos);
}

// Objects that are no block: the trace holds what location saw up to the
// rejection, and the rejection's text and result; nothing met, nothing recorded.
TEST(TraceOfRejections, WhatLocationSawAndWhy) {
  struct Case {
    const char* name;
    zp::Bitmap bm;
    int blocks;           // trace blocks expected (after a rejected flat frame the probe
                          // meets its bottom edge and walks the outside: a border; under a
                          // printed block's bottom edge it starts on paper)
    const char* why;      // of the first
    int result;
    bool box, fitted;
    int xsync_repairs;
  };
  std::vector<Case> cases;
  cases.push_back({"blank page", zp::Bitmap(600, 400), 0, "", 0, false, false, 0});
  {
    zp::Bitmap bm(600, 400);
    bm.fill(100, 100, 150, 60);  // a solid frame 150 wide: too small
    bm.fill(110, 110, 130, 40, 0);
    cases.push_back({"small frame", bm, 2, "Der gefundene Block ist zu klein, ignoriert", kNothingHere, true, false, 0});
  }
  {
    // A printed block whose XSYNC row lost marks 10..40: every step repaired,
    // and the 19th repair rejects the block at once.
    const zp::PrintLayout lay = zp::layout_for_pitch(11);
    zp::BlockSpec blockdef;
    blockdef.name = "X";
    blockdef.ext = "Y";
    blockdef.total = 1;
    blockdef.number = 1;
    blockdef.payload.assign(40, 0x5A);
    const auto lines = zp::block_lines(blockdef);
    zp::Bitmap bm(zp::block_width(lay) + 160, zp::block_height(lay, static_cast<int>(lines.size())) + 160);
    const zp::Placed pl = zp::draw_block(bm, lay, 80, 80, lines);
    for (int k = 10; k <= 40; ++k) bm.fill(pl.xsync[k] - 2, pl.yl - 2, 5, 5, 0);
    cases.push_back({"XSYNC row gone", bm, 1, "Zuviele Reperaturen am XSYNC, Block nicht ok, ignoriert", kNothingHere,
                     true, true, 19});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string transcript;
    auto rd = std::make_unique<support::ConsoleReader>();
    rd->con = make_test_console(&transcript);
    Trace trace;
    rd->trace = &trace;
    zorbel::sim::store_from_bitmap(rd->store, c.bm);
    // Down one column, as the column search does, until it is used up.
    int x = c.bm.width / 3, y = 1, yold = 0;
    do {
      yold = y;
      int dx = 0, dy = 0;
      dorecog(*rd, &x, &y, &dx, &dy);
    } while (y < rd->store.picturey && y > yold + 1);
    ASSERT_EQ(static_cast<int>(trace.blocks.size()), c.blocks) << transcript;
    if (c.blocks == 0) {
      EXPECT_NE(transcript.find("keine Datenfelder mehr in diesem Bildabschnitt"), std::string::npos);
      continue;
    }
    const TraceBlock& b = trace.blocks[0];
    EXPECT_EQ(b.result, c.result);
    EXPECT_EQ(cp437_to_utf8(b.why), c.why);
    EXPECT_EQ(b.xmax != 0, c.box);
    EXPECT_EQ(b.fitted, c.fitted);
    EXPECT_EQ(repaired_count(b.xsync), c.xsync_repairs);
    const auto pieces = block_pieces(transcript);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(repaired_count(b.xsync), count_in(pieces[0], {"XSYNC nicht ok, wird repariert",
                                                            "XSYNC suspekt, ich repariere.",
                                                            "XSYNC suspekt, ich repariere!"}));
    EXPECT_TRUE(b.lines.empty() && b.left.empty()) << "no line was read";
  }
}

// A blank page through the view's own reading: no block, an empty trace.
TEST(TraceOfRejections, ABlankPageGivesAnEmptyTrace) {
  Scratch s;
  std::string err;
  ASSERT_TRUE(zp::write_pcx(zp::Bitmap(900, 700), "blank.pcx", 400, false, 1, &err)) << err;
  zi::Reading reading;
  ASSERT_TRUE(zi::read_scan("blank.pcx", 0, false, SIZE_MAX, &reading, &err)) << err;
  EXPECT_TRUE(reading.usable);
  EXPECT_TRUE(reading.trace.blocks.empty());
  EXPECT_NE(reading.transcript.find("keine Datenfelder mehr in diesem Bildabschnitt"), std::string::npos);
  EXPECT_EQ(zi::summary(reading.trace), "0 blocks met, 0 accepted\n");
}

}  // namespace
}  // namespace zorbel::test
