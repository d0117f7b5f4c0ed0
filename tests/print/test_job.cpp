// The print job planner: which layout, payload and page fit a job's options,
// what it refuses and with which text, and the names of the pages it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "zorbel/print.hpp"
#include "zorbel/recover.hpp"

namespace zp = zorbel::print;

namespace {

using Set = void (*)(zp::JobOptions&);

// Options of a job of data blocks alone (recovery blocks are planned in
// tests of their own below), with `set` applied.
zp::JobOptions options(Set set, const std::string& file = "notes.txt") {
  zp::JobOptions o;
  o.file = file;
  o.recovery = 0;
  if (set) set(o);
  return o;
}

std::vector<uint8_t> bytes(size_t n) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(i * 131 + 7);
  return d;
}

auto fields(const zp::PrintLayout& l) {
  return std::make_tuple(l.pitch, l.mark, l.dot, l.dot_odd, l.bar, l.frame_top, l.frame_side, l.frame_bottom,
                         l.bottom_step, l.gap_side, l.gap_top, l.gap_bar, l.gap_bottom, l.per_column);
}

// Every page of the job drawn, as the tool draws them one at a time: where
// each block went, page by page.
std::vector<std::vector<zp::Placed>> placed_pages(const zp::JobPlan& plan, const std::vector<uint8_t>& data) {
  std::vector<std::vector<zp::Placed>> pages(static_cast<size_t>(plan.pages));
  for (int k = 0; k < plan.pages; ++k) {
    const zp::Bitmap page = zp::job_page(plan, data, k, &pages[static_cast<size_t>(k)]);
    EXPECT_EQ(page.width, plan.page.width);
    EXPECT_EQ(page.height, plan.page.height);
  }
  return pages;
}

size_t drawn(const zp::JobPlan& plan, const std::vector<uint8_t>& data) {
  size_t n = 0;
  for (const auto& page : placed_pages(plan, data)) n += page.size();
  return n;
}

}  // namespace

// ------------------------------------------------------------ what is decided

struct Decision {
  const char* name;
  Set set;
  zp::PrintLayout layout;  // the layout the options ask for
  zp::PageSpec page;
  int per_block;           // -1: payload_for the layout, filling a column
  int per_page;            // -1: blocks_per_page of that payload
};

class JobDecision : public ::testing::TestWithParam<Decision> {};

TEST_P(JobDecision, LayoutPayloadAndFitFollowTheOptions) {
  const Decision& d = GetParam();
  const zp::JobOptions o = options(d.set);
  const std::vector<uint8_t> data = bytes(3000);
  const zp::JobPlan plan = zp::job_plan(o, data);
  ASSERT_EQ(plan.error, "");
  EXPECT_EQ(fields(plan.layout), fields(d.layout));
  EXPECT_EQ(plan.page.width, d.page.width);
  EXPECT_EQ(plan.page.height, d.page.height);
  EXPECT_EQ(plan.page.dpi, o.dpi);
  EXPECT_EQ(plan.page.columns, o.columns);
  const int per_block = d.per_block >= 0 ? d.per_block : zp::payload_for(d.layout, plan.page, d.layout.per_column);
  EXPECT_EQ(plan.per_block, per_block);
  const int per_page = d.per_page >= 0 ? d.per_page : zp::blocks_per_page(d.layout, plan.page, per_block);
  EXPECT_GT(per_page, 0);
  EXPECT_EQ(plan.per_page, per_page);
  // The file's blocks, all of them drawn.
  EXPECT_EQ(plan.data_blocks, (3000 + static_cast<size_t>(per_block) - 1) / per_block);
  EXPECT_EQ(drawn(plan, data), plan.data_blocks);
  EXPECT_EQ(plan.names.size(), o.format == zp::PageFormat::pdf ? 1u : static_cast<size_t>(plan.pages));
}

INSTANTIATE_TEST_SUITE_P(
    Options, JobDecision,
    ::testing::Values(
        // The documented pages: 17,984 bytes in two columns of four at 400
        // dpi, and 68,640 in four columns of six for the dense preset.
        Decision{"defaults", nullptr, zp::layout_for_dpi(400), zp::a4(400), 2248, 8},
        Decision{"dense", [](zp::JobOptions& o) { o.dense = true; }, zp::dense_layout(400), zp::a4(400), 2860, 24},
        Decision{"dense_600", [](zp::JobOptions& o) { o.dense = true; o.dpi = 600; }, zp::dense_layout(600),
                 zp::a4(600), -1, 24},
        Decision{"one_column", [](zp::JobOptions& o) { o.columns = 1; }, zp::layout_for_dpi(400), zp::a4(400), 2248, 4},
        Decision{"dpi_300", [](zp::JobOptions& o) { o.dpi = 300; }, zp::layout_for_dpi(300), zp::a4(300), -1, 8},
        Decision{"letter", [](zp::JobOptions& o) { o.paper = zp::Paper::letter; }, zp::layout_for_dpi(400),
                 zp::letter(400), -1, 8},
        // A pitch given scales the reference geometry instead.
        Decision{"pitch_11", [](zp::JobOptions& o) { o.pitch = 11; }, zp::layout_for_pitch(11), zp::a4(400), -1, -1},
        Decision{"pitch_smallest", [](zp::JobOptions& o) { o.pitch = 6; }, zp::layout_for_pitch(6), zp::a4(400), -1,
                 -1},
        // Millimetres to the nearest pixel: 1 mm at 400 dpi is 15.75 pixels,
        // 0.8 mm at 300 dpi 9.45.
        Decision{"pitch_mm_rounds_up", [](zp::JobOptions& o) { o.pitch_mm = 1.0; }, zp::layout_for_pitch(16),
                 zp::a4(400), -1, -1},
        Decision{"pitch_mm_rounds_down", [](zp::JobOptions& o) { o.pitch_mm = 0.8; o.dpi = 300; },
                 zp::layout_for_pitch(9), zp::a4(300), -1, -1},
        Decision{"payload_given", [](zp::JobOptions& o) { o.payload = 500; }, zp::layout_for_dpi(400), zp::a4(400),
                 500, -1},
        Decision{"payload_and_columns", [](zp::JobOptions& o) { o.payload = 100; o.columns = 1; },
                 zp::layout_for_dpi(400), zp::a4(400), 100, -1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------- what is refused

struct Refusal {
  const char* name;
  Set set;
  size_t bytes;
  const char* error;
};

class JobRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(JobRefusal, ErrorTextAndNothingToWrite) {
  const Refusal& r = GetParam();
  const zp::JobPlan plan = zp::job_plan(options(r.set, "big.bin"), bytes(r.bytes));
  EXPECT_EQ(plan.error, r.error);
  EXPECT_EQ(plan.pages, 0);
  EXPECT_TRUE(plan.slots.empty());
  EXPECT_TRUE(plan.names.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Options, JobRefusal,
    ::testing::Values(
        // 0.1 mm at 100 dpi rounds to no pixel: refused, not printed at the default pitch.
        Refusal{"pitch_mm_rounds_to_nothing", [](zp::JobOptions& o) { o.pitch_mm = 0.1; o.dpi = 100; }, 10,
                "a mark pitch of 0 pixels is out of range 6..100 at 100 dpi"},
        Refusal{"pitch_mm_too_fine", [](zp::JobOptions& o) { o.pitch_mm = 0.3; }, 10,
                "a mark pitch of 5 pixels is out of range 6..100 at 400 dpi"},
        Refusal{"pitch_mm_too_coarse", [](zp::JobOptions& o) { o.pitch_mm = 10.0; }, 10,
                "a mark pitch of 157 pixels is out of range 6..100 at 400 dpi"},
        Refusal{"pitch_wider_than_page", [](zp::JobOptions& o) { o.pitch = 100; }, 10,
                "a block at pitch 100 is wider than the page: choose a smaller pitch"},
        Refusal{"pitch_mm_wider_than_page", [](zp::JobOptions& o) { o.pitch_mm = 6.35; }, 10,
                "a block at pitch 100 is wider than the page: choose a smaller pitch"},
        Refusal{"payload_taller_than_a4", [](zp::JobOptions& o) { o.payload = 65535; }, 10,
                "a block of 65535 payload bytes does not fit on an A4 page: choose a smaller --payload, --pitch or "
                "--columns"},
        Refusal{"payload_taller_than_letter",
                [](zp::JobOptions& o) { o.payload = 65535; o.paper = zp::Paper::letter; }, 10,
                "a block of 65535 payload bytes does not fit on a Letter page: choose a smaller --payload, --pitch "
                "or --columns"},
        // One block more than a header can count.
        Refusal{"too_many_blocks", [](zp::JobOptions& o) { o.payload = 1; }, 65536,
                "big.bin needs more than 65535 blocks of 1 bytes: choose a larger --payload"},
        Refusal{"too_many_blocks_of_two", [](zp::JobOptions& o) { o.payload = 2; }, 2 * 65535 + 1,
                "big.bin needs more than 65535 blocks of 2 bytes: choose a larger --payload"},
        // The option checks come first.
        Refusal{"dense_with_pitch", [](zp::JobOptions& o) { o.dense = true; o.pitch = 11; }, 10,
                "--dense sets the pitch: give --dense or --pitch, not both"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(JobOptions, CheckRefusesConflictsAndValuesOutOfRange) {
  struct Check {
    Set set;
    const char* error;  // "" when the options are fine
  };
  const Check checks[] = {
      {nullptr, ""},
      {[](zp::JobOptions& o) { o.pitch = 11; o.pitch_mm = 1.0; }, "give --pitch or --pitch-mm, not both"},
      {[](zp::JobOptions& o) { o.invert = true; o.format = zp::PageFormat::pdf; }, "--invert applies to PCX pages only"},
      {[](zp::JobOptions& o) { o.invert = true; o.format = zp::PageFormat::pbm; }, "--invert applies to PCX pages only"},
      {[](zp::JobOptions& o) { o.invert = true; }, ""},
      {[](zp::JobOptions& o) { o.dense = true; o.pitch = 8; }, "--dense sets the pitch: give --dense or --pitch, not both"},
      {[](zp::JobOptions& o) { o.dense = true; o.pitch_mm = 0.5; },
       "--dense sets the pitch: give --dense or --pitch, not both"},
      {[](zp::JobOptions& o) { o.dense = true; o.dpi = 300; o.calibration = true; }, ""},
      // The limits, at both ends and one past them.
      {[](zp::JobOptions& o) { o.dpi = 100; }, ""},
      {[](zp::JobOptions& o) { o.dpi = 1200; }, ""},
      {[](zp::JobOptions& o) { o.dpi = 99; }, "--dpi 99 is out of range 100..1200"},
      {[](zp::JobOptions& o) { o.dpi = 1201; }, "--dpi 1201 is out of range 100..1200"},
      {[](zp::JobOptions& o) { o.pitch = 6; }, ""},
      {[](zp::JobOptions& o) { o.pitch = 100; }, ""},
      {[](zp::JobOptions& o) { o.pitch = 5; }, "--pitch 5 is out of range 6..100"},
      {[](zp::JobOptions& o) { o.pitch = 101; }, "--pitch 101 is out of range 6..100"},
      {[](zp::JobOptions& o) { o.pitch = -1; }, "--pitch -1 is out of range 6..100"},
      {[](zp::JobOptions& o) { o.pitch_mm = 0.1; }, ""},
      {[](zp::JobOptions& o) { o.pitch_mm = 25.4; }, ""},
      {[](zp::JobOptions& o) { o.pitch_mm = 0.05; }, "--pitch-mm 0.05 is out of range 0.1..25.4"},
      {[](zp::JobOptions& o) { o.pitch_mm = 30; }, "--pitch-mm 30 is out of range 0.1..25.4"},
      {[](zp::JobOptions& o) { o.pitch_mm = -1; }, "--pitch-mm -1 is out of range 0.1..25.4"},
      {[](zp::JobOptions& o) { o.pitch_mm = std::nan(""); }, "--pitch-mm nan is out of range 0.1..25.4"},
      {[](zp::JobOptions& o) { o.payload = 1; }, ""},
      {[](zp::JobOptions& o) { o.payload = 65535; }, ""},
      {[](zp::JobOptions& o) { o.payload = 65536; }, "--payload 65536 is out of range 1..65535"},
      {[](zp::JobOptions& o) { o.payload = -5; }, "--payload -5 is out of range 1..65535"},
      {[](zp::JobOptions& o) { o.columns = 100; }, ""},
      {[](zp::JobOptions& o) { o.columns = 101; }, "--columns 101 is out of range 1..100"},
      {[](zp::JobOptions& o) { o.columns = -1; }, "--columns -1 is out of range 1..100"},
  };
  for (size_t i = 0; i < std::size(checks); ++i) {
    const zp::JobOptions o = options(checks[i].set);
    EXPECT_EQ(zp::check_job(o), checks[i].error) << "case " << i;
    // The planner makes the same check before anything else.
    if (*checks[i].error) {
      const zp::JobPlan plan = zp::job_plan(o, bytes(10));
      EXPECT_EQ(plan.error, checks[i].error) << "case " << i;
      EXPECT_TRUE(plan.names.empty()) << "case " << i;
    }
  }
}

// ---------------------------------------------------------------- the output

struct Naming {
  const char* file;
  const char* out;
  zp::PageFormat format;
  bool two_pages;  // one byte more than a page holds
  std::vector<std::string> names;
};

TEST(JobNames, PrefixFormatAndPageNumbers) {
  const Naming cases[] = {
      {"notes.txt", "", zp::PageFormat::pcx, false, {"notes-1.pcx"}},
      {"notes.txt", "", zp::PageFormat::pbm, true, {"notes-1.pbm", "notes-2.pbm"}},
      {"notes.txt", "", zp::PageFormat::pcx, true, {"notes-1.pcx", "notes-2.pcx"}},
      // One PDF holds every page.
      {"notes.txt", "", zp::PageFormat::pdf, true, {"notes.pdf"}},
      {"notes.txt", "doc", zp::PageFormat::pdf, false, {"doc.pdf"}},
      // The default prefix: no directory, the last extension dropped, a
      // leading dot kept (it is no extension), "page" when nothing is left.
      {"some/dir/notes.txt", "", zp::PageFormat::pcx, false, {"notes-1.pcx"}},
      {"dir.d/README", "", zp::PageFormat::pcx, false, {"README-1.pcx"}},
      {"archive.tar.gz", "", zp::PageFormat::pcx, false, {"archive.tar-1.pcx"}},
      {".profile", "", zp::PageFormat::pcx, false, {".profile-1.pcx"}},
      {"some/dir/", "", zp::PageFormat::pcx, false, {"page-1.pcx"}},
      // A prefix given is taken as it is, directory and dots included.
      {"notes.txt", "sub/pg", zp::PageFormat::pbm, true, {"sub/pg-1.pbm", "sub/pg-2.pbm"}},
      {"notes.txt", "v1.2", zp::PageFormat::pcx, false, {"v1.2-1.pcx"}},
  };
  for (const Naming& c : cases) {
    zp::JobOptions o;
    o.recovery = 0;
    o.file = c.file;
    o.out = c.out;
    o.format = c.format;
    o.dpi = 200;  // small pages keep the test quick
    o.payload = 300;
    zp::JobPlan plan = zp::job_plan(o, bytes(1));
    ASSERT_EQ(plan.error, "") << c.file;
    if (c.two_pages) plan = zp::job_plan(o, bytes(static_cast<size_t>(plan.per_page) * 300 + 1));
    EXPECT_EQ(plan.names, c.names) << c.file << " " << c.out;
    EXPECT_EQ(plan.pages, c.two_pages ? 2 : 1) << c.file;
  }
}

TEST(JobPages, FullPagesHoldWhatThePlanSaysAndTheRestGoesOnTheLast) {
  zp::JobOptions o = options([](zp::JobOptions& j) { j.payload = 1000; });
  const int per_page = zp::job_plan(o, {}).per_page;
  ASSERT_GT(per_page, 1);
  const std::vector<uint8_t> data = bytes(static_cast<size_t>(per_page) * 2 * 1000 + 1000);
  const zp::JobPlan plan = zp::job_plan(o, data);
  ASSERT_EQ(plan.error, "");
  const auto placed = placed_pages(plan, data);
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0].size(), static_cast<size_t>(per_page));
  EXPECT_EQ(placed[1].size(), static_cast<size_t>(per_page));
  EXPECT_EQ(placed[2].size(), 1u);
  EXPECT_EQ(plan.data_blocks, static_cast<size_t>(per_page) * 2 + 1);
}

TEST(JobPages, TheCalibrationBlockComesFirstAndIsNotCounted) {
  zp::JobOptions o = options([](zp::JobOptions& j) { j.calibration = true; j.payload = 400; });
  const std::vector<uint8_t> data = bytes(1000);
  const zp::JobPlan plan = zp::job_plan(o, data);
  ASSERT_EQ(plan.error, "");
  EXPECT_EQ(plan.data_blocks, 3u);
  ASSERT_EQ(drawn(plan, data), 4u);
  // The calibration block holds 16 lines of payload: 2 + 17 printed lines
  // with the block check, where a data block of 400 bytes has 2 + 23.
  const auto pages = placed_pages(plan, data);
  const auto& first = pages[0];
  EXPECT_LT(first[0].height, first[1].height);
  EXPECT_EQ(first[1].height, first[2].height);
}

// A block's page follows from its print position alone: position j (a
// calibration block first, then the data blocks, then the recovery blocks)
// stands on page j / per_page, the reader's recover::page_of over the code
// line's numbers, whatever the blocks' heights: a short last block does not
// squeeze onto a full page, nor does a page take one block less for a tall
// calibration block. The labels number the pages the same way.
TEST(JobPages, EveryBlockStandsOnThePageOfItsPrintPosition) {
  struct Case {
    const char* what;
    Set set;
    int recovery;
    size_t bytes;  // 0: two pages of full blocks and 13 bytes more
  };
  const Case cases[] = {
      {"short last block", [](zp::JobOptions& j) { j.payload = 1000; }, 0, 0},
      {"many small blocks and a calibration block", [](zp::JobOptions& j) { j.payload = 100; j.calibration = true; },
       0, 9013},
      {"a calibration block taller than the blocks", [](zp::JobOptions& j) { j.payload = 10; j.calibration = true; },
       0, 2013},
      {"recovery blocks and a calibration block", [](zp::JobOptions& j) { j.calibration = true; }, 2, 60013},
      {"dense, recovery blocks", [](zp::JobOptions& j) { j.dense = true; }, 3, 200013},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zp::JobOptions o = options(c.set);
    o.recovery = c.recovery;
    const int per_page = zp::job_plan(o, bytes(1)).per_page;
    ASSERT_GT(per_page, 1);
    const size_t size = c.bytes ? c.bytes : static_cast<size_t>(per_page) * 2 * static_cast<size_t>(o.payload) + 13;
    const std::vector<uint8_t> data = bytes(size);
    const zp::JobPlan plan = zp::job_plan(o, data);
    ASSERT_EQ(plan.error, "");
    ASSERT_EQ(plan.per_page, per_page);
    zorbel::recover::CodeLine code;
    code.per_page = per_page;
    code.page_offset = o.calibration ? 1 : 0;
    for (size_t j = 0; j < plan.slots.size(); ++j) {
      EXPECT_EQ(plan.slots[j].page, static_cast<int>(j) / per_page) << j;
      EXPECT_EQ(zp::position_page(plan, j), plan.slots[j].page) << j;
      if (j > 0 || !o.calibration) {
        EXPECT_EQ(zorbel::recover::page_of(code, static_cast<int>(j) - code.page_offset), plan.slots[j].page) << j;
      }
    }
    EXPECT_EQ(plan.pages, static_cast<int>((plan.slots.size() + static_cast<size_t>(per_page) - 1) / per_page));
    if (c.recovery > 0) {
      EXPECT_EQ(plan.recovery.per_page, per_page);
      EXPECT_EQ(plan.recovery.page_offset, code.page_offset);
    }
    // Page k's label: "page k + 1 of m", and the first data block on it.
    const size_t first = o.calibration ? 1 : 0;
    for (int k = 0; k < plan.pages; ++k) {
      const zp::PageLabel label = zp::job_label(plan, o.file, data.size(), k);
      ASSERT_FALSE(label.lines.empty());
      const std::string page = " - page " + std::to_string(k + 1) + " of " + std::to_string(plan.pages) + " - ";
      EXPECT_NE(label.lines[0].find(page), std::string::npos) << label.lines[0];
      const size_t j = std::max(first, static_cast<size_t>(k) * static_cast<size_t>(per_page));
      if (j < first + plan.data_blocks) {
        EXPECT_NE(label.lines[0].find(" - blocks " + std::to_string(j - first + 1) + "-"), std::string::npos)
            << label.lines[0];
      }
    }
  }
}

// The tool draws one page at a time; every page is the page that laying out
// all blocks at once would draw.
TEST(JobPages, OnePageAtATimeIsThePageOfTheWholeLayout) {
  zp::JobOptions o = options([](zp::JobOptions& j) {
    j.calibration = true;
    j.payload = 500;
    j.dpi = 200;
  });
  const int per_page = zp::job_plan(o, {}).per_page;
  const std::vector<uint8_t> data = bytes(static_cast<size_t>(per_page) * 500 + 700);
  const zp::JobPlan plan = zp::job_plan(o, data);
  ASSERT_EQ(plan.error, "");
  std::vector<zp::BlockSpec> blocks = zp::split_file(plan.name, data, plan.per_block);
  blocks.insert(blocks.begin(), zp::calibration_block());
  const zp::PagePlan whole = zp::layout_pages(plan.layout, plan.page, blocks);
  ASSERT_EQ(whole.pages.size(), static_cast<size_t>(plan.pages));
  ASSERT_EQ(plan.pages, 2);
  for (int k = 0; k < plan.pages; ++k) EXPECT_TRUE(zp::job_page(plan, data, k) == whole.pages[static_cast<size_t>(k)]) << k;
}

// The name the blocks carry is settled once the layout fits: a layout error
// comes without it (so no note precedes the error), an error about the file's
// size comes after it.
TEST(JobName, CarriedNameIsSetFromTheFitOn) {
  const std::string file = "dir/my notes.text";
  zp::JobPlan plan = zp::job_plan(options(nullptr, file), bytes(10));
  ASSERT_EQ(plan.error, "");
  EXPECT_TRUE(plan.name.changed);
  EXPECT_EQ(plan.name.name, "my_notes");
  EXPECT_EQ(plan.name.ext, "tex");

  plan = zp::job_plan(options([](zp::JobOptions& o) { o.payload = 65535; }, file), bytes(10));
  EXPECT_NE(plan.error, "");
  EXPECT_FALSE(plan.name.changed);
  EXPECT_EQ(plan.name.name, "");

  plan = zp::job_plan(options([](zp::JobOptions& o) { o.payload = 1; }, file), bytes(65536));
  EXPECT_EQ(plan.error, file + " needs more than 65535 blocks of 1 bytes: choose a larger --payload");
  EXPECT_TRUE(plan.name.changed);
  EXPECT_EQ(plan.name.name, "my_notes");
}

// ------------------------------------------------------------ recovery blocks

// The default job prints recovery blocks: data blocks three lines shorter
// than a column's block, every block as tall as a recovery block, the groups
// spread so that a page holds at most one block of each, and the pages in
// the code line.
TEST(JobRecovery, TheDefaultPrintsRecoveryBlocksOfOneHeight) {
  zp::JobOptions o;
  o.file = "notes.txt";
  const std::vector<uint8_t> data = bytes(150000);
  const zp::JobPlan plan = zp::job_plan(o, data);
  ASSERT_EQ(plan.error, "");
  // Its own layout: pitch 11 at 400 dpi, marks and dots of half the pitch
  // (dots of 6 pixels at even positions and 5 at odd ones), seven blocks a
  // column in three columns.
  EXPECT_EQ(fields(plan.layout), fields(zp::recovery_layout(400)));
  EXPECT_EQ(plan.layout.pitch, 11);
  EXPECT_EQ(plan.layout.dot, 6);
  EXPECT_EQ(plan.layout.dot_odd, 5);
  EXPECT_EQ(plan.layout.mark, 6);
  EXPECT_EQ(plan.per_page, 21);
  const zorbel::recover::Spread& s = plan.recovery.spread;
  ASSERT_GT(s.groups, 0);
  EXPECT_EQ(s.parity, zp::kDefaultRecovery);
  EXPECT_EQ(plan.per_block, zp::payload_for(plan.layout, plan.page, plan.layout.per_column) - 3 * 18);
  EXPECT_GT(s.groups, plan.per_page);
  EXPECT_EQ(std::gcd(s.groups, plan.per_page), 1);
  const size_t recovery = static_cast<size_t>(zorbel::recover::recovery_blocks(s));
  ASSERT_EQ(plan.slots.size(), plan.data_blocks + recovery);
  EXPECT_EQ(plan.recovery.per_page, plan.per_page);
  EXPECT_EQ(plan.recovery.page_offset, 0);
  const auto pages = placed_pages(plan, data);
  size_t i = 0;
  for (size_t k = 0; k < pages.size(); ++k)
    for (const zp::Placed& pl : pages[k]) {
      EXPECT_EQ(pl.height, pages[0][0].height) << i;
      EXPECT_EQ(static_cast<size_t>(plan.slots[i].page), i / static_cast<size_t>(plan.per_page)) << i;
      ++i;
    }
  EXPECT_EQ(i, plan.slots.size());
  // Every group has at most one block on a page.
  for (int k = 0; k < plan.pages; ++k) {
    std::vector<int> seen(static_cast<size_t>(s.groups), 0);
    for (size_t j = 0; j < plan.slots.size(); ++j)
      if (plan.slots[j].page == k) ++seen[j % static_cast<size_t>(s.groups)];
    for (int n : seen) EXPECT_LE(n, 1) << "page " << k;
  }
}

// A short last data block is as tall as the others; the lines past its own
// carry no ink in their cells (only its line marks and line-sync cells go
// on), while its own last line is printed as usual. A full data block is
// three lines shorter than a recovery block: those three are blank too.
TEST(JobRecovery, UnusedLinesAreBlank) {
  zp::JobOptions o;
  o.file = "notes.txt";
  const zp::JobPlan probe = zp::job_plan(o, bytes(1));
  ASSERT_EQ(probe.error, "");
  const std::vector<uint8_t> data = bytes(static_cast<size_t>(probe.per_block) * 5 + 77);
  const zp::JobPlan plan = zp::job_plan(o, data);
  ASSERT_EQ(plan.error, "");
  ASSERT_EQ(plan.data_blocks, 6u);
  const zp::Slot& slot = plan.slots[5];
  ASSERT_EQ(slot.page, plan.slots[0].page);
  std::vector<zp::Placed> placed;
  const zp::Bitmap page = zp::job_page(plan, data, slot.page, &placed);
  const zp::Placed* last = nullptr;
  for (const zp::Placed& p : placed)
    if (p.left == slot.left && p.top == slot.top) last = &p;
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(static_cast<int>(last->line_y.size()), plan.lines);
  // Ink in the data cells' columns from a quarter pitch above line `from` to
  // a quarter pitch below line `to`.
  const int reach = plan.layout.pitch / 4, half = plan.layout.dot;
  auto ink = [&](const zp::Placed& b, size_t from, size_t to) {
    long n = 0;
    for (int y = b.line_y[from] - reach; y <= b.line_y[to] + reach; ++y)
      for (int x = b.cell_x[zorbel::format::kFirstDataCell] - half;
           x <= b.cell_x[zorbel::format::kLastDataCell] + half; ++x)
        n += page.get(x, y);
    return n;
  };
  const auto own = static_cast<size_t>(zorbel::format::block_line_count(77));
  const size_t end = last->line_y.size() - 1;
  ASSERT_GT(end - own, end / 2) << "most of the block is unused";
  EXPECT_GT(ink(*last, own - 1, own - 1), 0);
  EXPECT_EQ(ink(*last, own, end), 0);
  const auto full = static_cast<size_t>(zorbel::format::block_line_count(plan.per_block));
  ASSERT_EQ(placed[0].line_y.size(), full + zp::kRecoveryExtraLines);
  EXPECT_GT(ink(placed[0], full - 1, full - 1), 0);
  EXPECT_EQ(ink(placed[0], full, full + zp::kRecoveryExtraLines - 1), 0);
}

// A page of the plan is the page drawn from the blocks themselves: data
// blocks marked 'R' (marked 'I' without recovery blocks), the recovery blocks
// of the file, a calibration block first, all of one height.
TEST(JobRecovery, PagesAreTheBlocksOfTheFileAndItsRecoveryBlocks) {
  for (int recovery : {0, 2}) {
    SCOPED_TRACE(recovery);
    zp::JobOptions o;
    o.file = "log.bin";
    o.dpi = 200;
    o.payload = 600;
    o.recovery = recovery;
    o.calibration = true;
    const std::vector<uint8_t> data = bytes(30 * 600 + 77);
    const zp::JobPlan plan = zp::job_plan(o, data);
    ASSERT_EQ(plan.error, "");
    std::vector<zp::BlockSpec> blocks{zp::calibration_block()};
    for (size_t i = 0; i < plan.data_blocks; ++i)
      blocks.push_back(zp::file_block(plan.name, data, 600, i, plan.identity,
                                      recovery ? zorbel::format::kMarkRecovery : zorbel::format::kMarkIdentity));
    for (int r = 1; r <= zorbel::recover::recovery_blocks(plan.recovery.spread); ++r)
      blocks.push_back(zp::recovery_block(plan.name, data, 600, plan.identity, plan.recovery, r));
    EXPECT_EQ(plan.slots.size(), blocks.size());
    for (zp::BlockSpec& b : blocks) b.min_lines = plan.lines;
    const zp::PagePlan whole = zp::layout_pages(plan.layout, plan.page, blocks);
    ASSERT_EQ(whole.pages.size(), static_cast<size_t>(plan.pages));
    for (int k = 0; k < plan.pages; ++k)
      EXPECT_TRUE(zp::job_page(plan, data, k) == whole.pages[static_cast<size_t>(k)]) << k;
    if (recovery) {
      EXPECT_EQ(plan.recovery.page_offset, 1);
      EXPECT_EQ(plan.lines, zorbel::format::block_line_count(zp::recovery_payload(plan.recovery)));
    } else {
      EXPECT_EQ(plan.lines, 0);
    }
  }
}

TEST(JobRecovery, RefusesCountsOutOfRange) {
  const struct {
    int recovery;
    const char* error;
  } cases[] = {{-1, ""}, {0, ""}, {16, ""}, {17, "--recovery 17 is out of range 0..16"},
               {-2, "--recovery -2 is out of range 0..16"}};
  for (const auto& c : cases) {
    zp::JobOptions o;
    o.file = "a.txt";
    o.recovery = c.recovery;
    EXPECT_EQ(zp::check_job(o), c.error) << c.recovery;
    EXPECT_EQ(zp::job_plan(o, bytes(10)).error, c.error) << c.recovery;
  }
}
