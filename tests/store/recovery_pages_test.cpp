// Pages of a file printed with recovery blocks, read by the program: from the
// data blocks alone when the recovery blocks are cut out of the pages (what a
// reader that knows only data blocks reads), and through the info-file sweep's
// rebuild when pages are missing: restored, or told which blocks and pages
// would complete it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/run_fixture.hpp"
#include "steps.hpp"
#include "support/scratch.hpp"
#include "zorbel/block.hpp"
#include "zorbel/format.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recover.hpp"
#include "zorbel/run.hpp"

namespace zorbel::test {
namespace {

namespace zp = zorbel::print;

// A file printed as zorbel-print prints it by default (recovery blocks
// included), at 200 dpi to keep the pages small.
struct PrintedFile {
  std::string bytes;
  zp::JobPlan plan;
  std::vector<uint8_t> data;
};

PrintedFile print_default(size_t size, uint32_t seed, int recovery = -1, int dpi = 200) {
  PrintedFile p;
  p.bytes = support::random_bytes(size, seed);
  p.data.assign(p.bytes.begin(), p.bytes.end());
  zp::JobOptions o;
  o.file = "DATA.BIN";
  o.dpi = dpi;
  o.recovery = recovery;
  p.plan = zp::job_plan(o, p.data);
  return p;
}

// Writes page k (from 0) as page<k+1>.pcx; with cut_recovery, the recovery
// blocks are cut out of it (paper where they stood).
std::string write_page(const PrintedFile& p, int k, bool cut_recovery) {
  std::vector<zp::Placed> placed;
  zp::Bitmap bm = zp::job_page(p.plan, p.data, k, &placed);
  size_t index = 0;
  for (size_t j = 0; j < p.plan.slots.size(); ++j) {
    if (p.plan.slots[j].page != k) continue;
    const zp::Placed& pl = placed[index++];
    if (cut_recovery && j >= p.plan.data_blocks) bm.fill(pl.left, pl.top, pl.width, pl.height, 0);
  }
  const std::string name = "page" + std::to_string(k + 1) + ".pcx";
  std::string err;
  EXPECT_TRUE(zp::write_pcx(bm, name, p.plan.page.dpi, false, 1, &err)) << err;
  return name;
}

using RecoveryPages = ScratchDir;

// The default's pages keep the file readable by a reader of data blocks
// alone: with every recovery block cut out, the file comes back whole, no
// block is rebuilt and nothing is left behind. At 400 dpi the default's dots
// touch their neighbours; at 200 dpi they keep a pixel of paper between them.
TEST_F(RecoveryPages, DefaultPagesRestoreFromTheirDataBlocksAlone) {
  for (const auto& [dpi, cut] : {std::pair{200, true}, std::pair{200, false}, std::pair{400, true}}) {
    SCOPED_TRACE(testing::Message() << dpi << " dpi, "
                                    << (cut ? "recovery blocks cut out" : "recovery blocks on the pages"));
    const PrintedFile p = print_default(30000, 5, -1, dpi);
    ASSERT_EQ(p.plan.error, "");
    ASSERT_GT(p.plan.recovery.spread.groups, 0) << "the default prints recovery blocks";
    ASSERT_GE(p.plan.pages, 2);
    for (const std::string& n : list_dir()) unlink(n.c_str());
    fresh_run();
    std::vector<std::string> names;
    for (int k = 0; k < p.plan.pages; ++k) names.push_back(write_page(p, k, cut));
    EXPECT_EQ(zorbel_main(run, names, dorecog), 0);
    EXPECT_EQ(read_file("DATA.BIN"), p.bytes) << transcript;
    EXPECT_EQ(count_of(transcript, "Ersatzblock"), cut ? 0 : recover::recovery_blocks(p.plan.recovery.spread));
    EXPECT_EQ(count_of(transcript, "wiederhergestellt"), 0) << transcript;
    EXPECT_EQ(count_of(transcript, "Unbekannter Blocktyp"), 0) << transcript;
    for (const std::string& n : names) unlink(n.c_str());
    EXPECT_EQ(list_dir(), std::vector<std::string>{"DATA.BIN"}) << "no fragment, record or info file left";
  }
}

// Any one page missing: the sweep rebuilds its blocks from the recovery
// blocks, says how many blocks and lines, and joins the file; no record stays.
TEST_F(RecoveryPages, AMissingPageComesBackThroughTheSweep) {
  const PrintedFile p = print_default(60000, 7);
  ASSERT_EQ(p.plan.error, "");
  ASSERT_GE(p.plan.pages, 5);
  for (int lost : {0, 2}) {
    SCOPED_TRACE(lost);
    for (const std::string& n : list_dir()) unlink(n.c_str());
    fresh_run();
    std::vector<std::string> names;
    for (int k = 0; k < p.plan.pages; ++k)
      if (k != lost) names.push_back(write_page(p, k, false));
    EXPECT_EQ(zorbel_main(run, names, dorecog), 0);
    EXPECT_EQ(read_file("DATA.BIN"), p.bytes) << transcript;
    // The data blocks of the missing page, every line of them: header line 2
    // and the data lines (the last block's are fewer).
    int blocks = 0, lines = 0;
    for (size_t j = 0; j < p.plan.data_blocks; ++j) {
      if (p.plan.slots[j].page != lost) continue;
      ++blocks;
      const size_t from = j * static_cast<size_t>(p.plan.per_block);
      const int count = static_cast<int>(std::min(p.data.size() - from, static_cast<size_t>(p.plan.per_block)));
      lines += format::block_line_count(count) - 1;
    }
    EXPECT_EQ(count_of(transcript, "Ok " + std::to_string(blocks) + " Blöcke mit " + std::to_string(lines) +
                                       " Zeilen aus den Ersatzblöcken wiederhergestellt."),
              1)
        << transcript;
    for (const std::string& n : names) unlink(n.c_str());
    EXPECT_EQ(list_dir(), std::vector<std::string>{"DATA.BIN"});
  }
}

// More pages missing than the groups can spare: nothing is written but the
// records; the missing blocks are listed, with how many of which group would
// do and the fewest pages that give them. Scanning those pages in a second
// run completes the file.
TEST_F(RecoveryPages, TellsWhatWouldCompleteTheFileAndTheNextRunDoes) {
  const PrintedFile p = print_default(80000, 9, 2);
  ASSERT_EQ(p.plan.error, "");
  ASSERT_EQ(p.plan.recovery.spread.parity, 2);
  ASSERT_GE(p.plan.pages, 6);
  fresh_run();
  // Pages 1, 2 and 3 missing: every group has lost three members.
  std::vector<std::string> first;
  for (int k = 3; k < p.plan.pages; ++k) first.push_back(write_page(p, k, false));
  EXPECT_EQ(zorbel_main(run, first, dorecog), 0);
  EXPECT_FALSE(exists("DATA.BIN"));
  EXPECT_EQ(count_of(transcript, "Es fehlen leider noch folgende Blöcke, bitte einscannen:"), 1) << transcript;
  EXPECT_EQ(count_of(transcript, "Davon genügen: 1 aus "), 1) << transcript;
  // One page more gives every group its missing member.
  const size_t at = transcript.find("Es genügt, Seite ");
  ASSERT_NE(at, std::string::npos) << transcript;
  const int page = std::atoi(transcript.c_str() + at + std::string("Es genügt, Seite ").size());
  EXPECT_GE(page, 1);
  EXPECT_LE(page, 3);
  EXPECT_TRUE(exists("DATA.inf"));
  EXPECT_EQ(count_of(dir_snapshot(), ".rcvr"), recover::recovery_blocks(p.plan.recovery.spread));

  fresh_run();
  EXPECT_EQ(zorbel_main(run, {write_page(p, page - 1, false)}, dorecog), 0);
  EXPECT_EQ(read_file("DATA.BIN"), p.bytes) << transcript;
  EXPECT_EQ(count_of(transcript, "aus den Ersatzblöcken wiederhergestellt."), 1) << transcript;
  for (const std::string& n : list_dir())
    EXPECT_TRUE(n == "DATA.BIN" || n.find(".pcx") != std::string::npos) << n << " left behind";
}

// A file of someone else's under a fragment's name holds its block out of the
// join, however the rebuild fills it in: the file stays incomplete, and what
// became of it names that block and the page the printer put it on, which
// the code line of every recovery block gives. Every block's page by the code
// line is the printer's.
TEST_F(RecoveryPages, ThePagesOfMissingBlocksFollowTheCodeLine) {
  const PrintedFile p = print_default(60000, 7);
  ASSERT_EQ(p.plan.error, "");
  ASSERT_GE(p.plan.pages, 3);
  const unsigned in_the_way = 11;
  write_file("DATA." + std::to_string(in_the_way), "a file of someone else's");
  fresh_run();
  std::vector<std::string> names;
  for (int k = 0; k < p.plan.pages; ++k) names.push_back(write_page(p, k, false));
  EXPECT_EQ(zorbel_main(run, names, dorecog), 0);
  EXPECT_FALSE(exists("DATA.BIN"));
  ASSERT_EQ(run.store.outcomes.size(), 1u) << transcript;
  const RestoredFile& f = run.store.outcomes[0];
  EXPECT_EQ(f.state, RestoredFile::State::incomplete);
  EXPECT_EQ(f.missing, std::vector<unsigned>{in_the_way});
  EXPECT_EQ(f.pages, std::vector<int>{p.plan.slots[in_the_way - 1].page + 1});

  InfoLine info;
  ASSERT_EQ(read_info(Dir{}, "DATA.inf", &info), 0);
  for (unsigned b = 1; b <= p.plan.data_blocks; ++b)
    EXPECT_EQ(pages_of_blocks(Dir{}, info, {b}), std::vector<int>{p.plan.slots[b - 1].page + 1}) << "block " << b;
  // Without a recovery block's record the layout is not known.
  for (const std::string& n : list_dir())
    if (n.find(".rcvr") != std::string::npos) unlink(n.c_str());
  EXPECT_TRUE(pages_of_blocks(Dir{}, info, {1, 2}).empty());
}

// A damaged line of a block that keeps its lines: one that only the
// pattern-pair stage makes pass its 16-bit check may be another line's bytes
// (a blot gives thousands of trial pairs a chance), so the record holds it as
// lost; a line that reads at once is held as read, one that a single pattern
// corrects as read through a correction. The block's payload check
// fails (another line is unreadable), so the block is kept line by line.
// The first page of a file as page1.pcx, data block 1 damaged: printed line
// `paired` with two cells flipped, a bit of byte 0 and one of byte 1 (no single
// correction pattern covers both, a pair does), printed line `ruined` with
// every other cell flipped, and printed line `single` (when given) with one
// cell flipped, which a single correction pattern covers.
void write_paired_page(const PrintedFile& p, size_t paired, size_t ruined, size_t single = 0) {
  std::vector<zp::Placed> placed;
  zp::Bitmap bm = zp::job_page(p.plan, p.data, 0, &placed);
  ASSERT_FALSE(placed.empty());
  const zp::Placed& pl = placed[0];
  const int dot = p.plan.layout.dot;
  auto flip = [&](size_t line, int cell) {
    const int x = pl.cell_x[static_cast<size_t>(cell)], y = pl.line_y[line];
    bm.fill(x - dot / 2, y - dot / 2, dot, dot, bm.get(x, y) ? 0 : 1);
  };
  flip(paired, 3 + 7);
  flip(paired, 11 + 3);
  for (int cell = 3; cell < 120; cell += 2) flip(ruined, cell);
  if (single) flip(single, 3 + 20);
  std::string err;
  ASSERT_TRUE(zp::write_pcx(bm, "page1.pcx", 200, false, 1, &err)) << err;
}

TEST_F(RecoveryPages, ALineThatPassesOnlyThroughPatternPairsIsKeptAsLost) {
  const PrintedFile p = print_default(30000, 12, 2);
  ASSERT_EQ(p.plan.error, "");
  const size_t paired = 10, ruined = 20, single = 30;
  write_paired_page(p, paired, ruined, single);
  fresh_run();
  EXPECT_EQ(zorbel_main(run, {"page1.pcx"}, dorecog), 0);
  recover::LineRecord rec;
  ASSERT_TRUE(read_record(Dir{}, "DATA.1.part", &rec)) << transcript;
  // Record line i is printed line i + 2 (after both header lines).
  ASSERT_GT(rec.present.size(), ruined);
  EXPECT_EQ(rec.present[paired - 2], 0) << "the pattern-pair line is held as read";
  EXPECT_EQ(rec.present[ruined - 2], 0);
  EXPECT_EQ(rec.present[paired - 3], 1);
  EXPECT_EQ(rec.present[paired - 1], 1);
  EXPECT_EQ(recover::lines_present(rec), static_cast<int>(rec.lines.size()) - 2) << transcript;
  // The line a single pattern corrects is read, and the record says how.
  EXPECT_EQ(rec.present[single - 2], 2);
  EXPECT_EQ(std::count(rec.present.begin(), rec.present.end(), 2), 1);
}

// A header line that passes its check only through the pattern-pair stage
// may be another line's bytes: the block keeps its lines on it only when both
// header lines agree (format::headers_agree). Header line 2 of data block 1
// passes so, with its own bytes, and a later line is ruined: the block is
// kept line by line.
TEST_F(RecoveryPages, AHeaderLinePassingOnlyThroughPatternPairsKeepsLinesWhenTheHeadersAgree) {
  const PrintedFile p = print_default(30000, 12, 2);
  ASSERT_EQ(p.plan.error, "");
  write_paired_page(p, 1, 20);  // printed line 1: header line 2
  fresh_run();
  EXPECT_EQ(zorbel_main(run, {"page1.pcx"}, dorecog), 0);
  recover::LineRecord rec;
  ASSERT_TRUE(read_record(Dir{}, "DATA.1.part", &rec)) << transcript;
  EXPECT_EQ(format::parse_header2(rec.head2.data()).number, 1);
  EXPECT_EQ(rec.present[20 - 2], 0) << "the ruined line is held as lost";
  EXPECT_TRUE(exists("DATA.2")) << transcript;
}

// Damage the plain location rejects, on pages printed with recovery blocks and
// without. Blocks of a file printed with recovery blocks get a second try and
// are read; pages without recovery blocks read as the plain reader reads them,
// the damaged blocks rejected, no second try mentioned.
struct Damaged {
  std::string what;
  std::function<void(zp::Bitmap&, const zp::PrintLayout&, const std::vector<zp::Placed>&)> damage;
  const char* first_try;  // the plain reader's rejection of the damaged block
  int lost_block;         // the data block the plain reader loses on the first page
};

// A paper scratch 3 pixels high across the page through the middle of the
// first row of blocks: it cuts both side edges of each frame in the row, and
// the frame walk leaves the frame through the cut.
void scratch_first_row(zp::Bitmap& bm, const zp::PrintLayout&, const std::vector<zp::Placed>& placed) {
  const zp::Placed& pl = placed[0];
  bm.fill(0, pl.top + pl.height / 2, bm.width, 3, 0);
}

// Marks 5 to 30 of block 1's XSYNC row wiped: the plain row reading repairs
// mark after mark from the wrong spacing and gives up.
void wipe_xsync(zp::Bitmap& bm, const zp::PrintLayout& lay, const std::vector<zp::Placed>& placed) {
  const zp::Placed& pl = placed[0];
  for (int k = 5; k <= 30; ++k)
    bm.fill(pl.xsync[static_cast<size_t>(k)] - lay.mark, pl.yl - lay.mark, 2 * lay.mark, 2 * lay.mark, 0);
}

// Three pixels of ink in an L where the column probe passes between the first
// block and the one below it: the corner votes ink, none of its neighbours
// does, and the frame walk finds no way on ("Punkte zu klein"): the plain
// reader ends the column there.
void speck_above_second_block(zp::Bitmap& bm, const zp::PrintLayout&, const std::vector<zp::Placed>& placed) {
  if (placed.size() < 2) return;
  const int x = (placed[0].xmin + placed[0].xmax) / 2;
  const int y = (placed[0].top + placed[0].height + placed[1].top) / 2;
  bm.fill(x, y, 2, 1, 1);
  bm.fill(x, y + 1, 1, 1, 1);
}

// A round blot of ink `mm` across, centred at (cx, cy), on a page of `dpi`.
void blot(zp::Bitmap& bm, double cx, double cy, double mm, int dpi) {
  const double r = mm / 2 * dpi / 25.4;
  for (int y = static_cast<int>(cy - r) - 1; y <= static_cast<int>(cy + r) + 1; ++y)
    for (int x = static_cast<int>(cx - r) - 1; x <= static_cast<int>(cx + r) + 1; ++x)
      if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= r * r) bm.set(x, y);
}

// A 10 mm blot over block 1's top-left frame corner, centred where the top
// edge and the left side meet: it holds the upper-left mark, and the plain
// search along the sync bar line runs through it onto the bar.
void blot_over_corner(zp::Bitmap& bm, const zp::PrintLayout& lay, const std::vector<zp::Placed>& placed) {
  const zp::Placed& pl = placed[0];
  blot(bm, pl.left + lay.frame_side / 2.0, pl.top + lay.frame_top / 2.0, 10, 200);
}


TEST_F(RecoveryPages, BlocksThePlainLocationRejectsGetASecondTry) {
  const std::vector<Damaged> cases = {
      {"scratch through the first row of frames", scratch_first_row, nullptr, 1},
      {"a blot over the first block's top-left corner", blot_over_corner, nullptr, 1},
      {"XSYNC marks 5 to 30 wiped", wipe_xsync, "Zuviele Reperaturen am XSYNC, Block nicht ok, ignoriert", 1},
      {"a speck above the second block", speck_above_second_block, "Scanbild nicht ok, ignoriert", 2},
  };
  for (const Damaged& c : cases) {
    for (int recovery : {-1, 0}) {
      SCOPED_TRACE(c.what + (recovery == 0 ? ", no recovery blocks" : ", recovery blocks"));
      for (const std::string& n : list_dir()) unlink(n.c_str());
      const PrintedFile p = print_default(30000, 21, recovery);
      ASSERT_EQ(p.plan.error, "");
      std::vector<std::string> names;
      for (int k = 0; k < p.plan.pages; ++k) {
        std::vector<zp::Placed> placed;
        zp::Bitmap bm = zp::job_page(p.plan, p.data, k, &placed);
        // The first page's first row, and the last page's (whose block read
        // last fails its block check and keeps its lines).
        if (k == 0 || k == p.plan.pages - 1) c.damage(bm, p.plan.layout, placed);
        names.push_back("page" + std::to_string(k + 1) + ".pcx");
        std::string err;
        ASSERT_TRUE(zp::write_pcx(bm, names.back(), 200, false, 1, &err)) << err;
      }
      fresh_run();
      const int status = zorbel_main(run, names, dorecog);
      if (recovery != 0) {
        EXPECT_EQ(status, 0);
        EXPECT_GE(count_of(transcript, "Block mit Ersatzblöcken, zweiter Versuch"), 2) << transcript;
        EXPECT_EQ(read_file("DATA.BIN"), p.bytes) << transcript;
        for (const std::string& n : list_dir())
          EXPECT_TRUE(n == "DATA.BIN" || n.find(".pcx") != std::string::npos) << n << " left behind";
      } else {
        EXPECT_FALSE(exists("DATA.BIN"));
        EXPECT_FALSE(exists("DATA." + std::to_string(c.lost_block))) << transcript;
        EXPECT_EQ(count_of(transcript, "zweiter Versuch"), 0) << transcript;
        if (c.first_try) {
          EXPECT_GE(count_of(transcript, c.first_try), 1) << transcript;
        }
      }
    }
  }
}

// An 8 mm blot over block 1's top edge where the column probe comes down (a
// quarter of the page's width), at 400 dpi: the probe's first paper lies
// under the blot, among the cells, and no frame walk from there closes. The
// second try enters the block from other columns across it and reads it
// whole. A file printed without recovery blocks (pitch 15: there the blot
// does not reach the cells) is read as the plain reader reads it.
TEST_F(RecoveryPages, ABlotWhereTheProbeEntersIsPassedByAnotherColumn) {
  for (int recovery : {-1, 0}) {
    SCOPED_TRACE(recovery == 0 ? "no recovery blocks" : "recovery blocks");
    for (const std::string& n : list_dir()) unlink(n.c_str());
    const PrintedFile p = print_default(20000, 4, recovery, 400);
    ASSERT_EQ(p.plan.error, "");
    std::vector<zp::Placed> placed;
    zp::Bitmap bm = zp::job_page(p.plan, p.data, 0, &placed);
    blot(bm, bm.width / 4, placed[0].top + p.plan.layout.frame_top / 2.0, 8, 400);
    std::string err;
    ASSERT_TRUE(zp::write_pcx(bm, "page1.pcx", 400, false, 1, &err)) << err;
    std::vector<std::string> names = {"page1.pcx"};
    for (int k = 1; k < p.plan.pages; ++k) names.push_back(write_page(p, k, false));
    fresh_run();
    zorbel_main(run, names, dorecog);
    if (recovery != 0) {
      EXPECT_GE(count_of(transcript, "Block mit Ersatzblöcken, zweiter Versuch"), 1) << transcript;
      EXPECT_EQ(read_file("DATA.BIN"), p.bytes) << transcript;
    } else {
      EXPECT_EQ(count_of(transcript, "zweiter Versuch"), 0) << transcript;
    }
  }
}

}  // namespace
}  // namespace zorbel::test
