// The printer's defaults and its dense preset hold what they were chosen for
// (bench/robustness measures the whole grid): a full A4 page of the default
// layout, scanned badly in every way the defaults aim at at once, restores
// byte-identically; the dense preset carries at least 56 KB an A4 page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorbel/block.hpp"
#include "zorbel/format.hpp"
#include "support/scratch.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recog.hpp"
#include "zorbel/run.hpp"
#include "zorbel/sim.hpp"
#include "zorbel/state.hpp"

namespace zorbel {
namespace {

namespace zp = zorbel::print;
namespace zs = zorbel::sim;

struct FullPage {
  std::string data;
  zp::Bitmap page;
  size_t blocks = 0;
};

// One full A4 page at 400 dpi of seeded random bytes: as many full blocks as the page holds.
FullPage full_page(const zp::PrintLayout& lay, uint32_t seed) {
  const zp::PageSpec a4 = zp::a4(400);
  const int per = zp::payload_for(lay, a4, lay.per_column);
  // Lay out more blocks than fit and keep the first page's worth.
  const std::string probe(static_cast<size_t>(per) * 64, '\0');
  const auto many = zp::split_file({"P", "BIN", false}, std::vector<uint8_t>(probe.begin(), probe.end()), per);
  const size_t on_page = zp::layout_pages(lay, a4, many).placed.at(0).size();

  FullPage fp;
  fp.data = support::random_bytes(on_page * static_cast<size_t>(per), seed);
  const auto blocks = zp::split_file(zp::carried_name("page.bin"),
                                     std::vector<uint8_t>(fp.data.begin(), fp.data.end()), per);
  zp::PagePlan plan = zp::layout_pages(lay, a4, blocks);
  EXPECT_EQ(plan.pages.size(), 1u);
  fp.blocks = blocks.size();
  fp.page = std::move(plan.pages.at(0));
  return fp;
}

// Writes the scan and reads it with the program in the scratch directory;
// returns the restored file ("" when there is none) and counts accepted blocks.
std::string read_back(const zp::Bitmap& scan, int dpi, int* accepted) {
  std::string err;
  EXPECT_TRUE(zp::write_pcx(scan, "scan.pcx", dpi, false, 1, &err)) << err;
  std::string transcript;
  Run run;
  run.con = make_test_console(&transcript);
  *accepted = 0;
  const Recognizer counting = [accepted](Reader& r, int* x, int* y, int* dx, int* dy) {
    const int res = dorecog(r, x, y, dx, dy);
    if (res == kBlockAccepted) ++*accepted;
    return res;
  };
  EXPECT_NO_THROW(zorbel_main(run, {"scan.pcx"}, counting)) << transcript;
  return support::file_exists("page.bin") ? support::read_file("page.bin") : std::string();
}

struct AimCase {
  const char* name;
  double rotate;
  double threshold;  // after a blur of sigma 1: 0.3 reads ink fat, 0.7 thin
};

class DefaultLayout : public ::testing::TestWithParam<AimCase> {};

// Rotated 3 degrees either way, 1 % speckle, blurred and thresholded fat,
// middling or thin, and rescanned from 400 to 300 dpi, all at once.
TEST_P(DefaultLayout, RestoresAPageScannedWithEveryAimedDamageAtOnce) {
  const AimCase& c = GetParam();
  const FullPage fp = full_page(zp::layout_for_dpi(400), 21);
  ASSERT_GE(fp.blocks, 8u);
  zs::ScanChannel ch;
  ch.seed = 7;
  ch.rotate_deg = c.rotate;
  ch.speckle = 0.01;
  ch.blur = 1.0;
  ch.threshold = c.threshold;
  ch.scale = 300.0 / 400.0;
  support::ScratchDir dir;
  int accepted = 0;
  const std::string restored = read_back(zs::simulate(fp.page, ch), 300, &accepted);
  EXPECT_EQ(accepted, static_cast<int>(fp.blocks));
  EXPECT_TRUE(restored == fp.data) << "restored " << restored.size() << " of " << fp.data.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Aim, DefaultLayout,
                         ::testing::Values(AimCase{"plus_3deg_fat", 3.0, 0.3}, AimCase{"minus_3deg_middle", -3.0, 0.5},
                                           AimCase{"plus_3deg_thin", 3.0, 0.7}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// The side edge covers the skew across the block's height, the top edge the
// skew across 5/6 of its width, both for 3 degrees, and two columns fit an A4
// page: what lets the page above survive the rotation.
TEST(DefaultLayoutGeometry, FrameCoversThreeDegreesAndTwoColumnsFitA4) {
  const zp::PrintLayout lay = zp::layout_for_dpi(400);
  const zp::PageSpec a4 = zp::a4(400);
  const int per = zp::payload_for(lay, a4, lay.per_column);
  const double tan3 = 0.052408;  // tan(3 degrees)
  EXPECT_GT(lay.frame_side, zp::block_height(lay, format::block_line_count(per)) * tan3);
  EXPECT_GT(lay.frame_top, zp::block_width(lay) * 5.0 / 6.0 * tan3);
  EXPECT_LE(2 * zp::block_width(lay) + a4.column_gap, a4.width - 2 * a4.margin);
}

// Payload bytes of a full page: blocks on the first page times the payload of each.
long bytes_per_page(const zp::PrintLayout& lay, const zp::PageSpec& page) {
  const int per = zp::payload_for(lay, page, lay.per_column);
  const std::vector<uint8_t> probe(static_cast<size_t>(per) * 64, 0);
  const zp::PagePlan plan = zp::layout_pages(lay, page, zp::split_file({"P", "BIN", false}, probe, per));
  return plan.placed.empty() ? 0 : static_cast<long>(plan.placed[0].size()) * per;
}

// A large file printed at the default with recovery blocks carries, with
// them, no fewer of its bytes an A4 page than the default page of data
// blocks alone (17,984 bytes at 400 dpi), and from about 300 kB on a file
// takes no more pages with its recovery blocks than without them.
TEST(RecoveryDefault, AFileTakesNoMorePagesThanDataBlocksAlone) {
  const long alone = bytes_per_page(zp::layout_for_dpi(400), zp::a4(400));
  EXPECT_EQ(alone, 17984);
  for (size_t size : {300'000u, 500'000u, 1'000'000u, 1'500'000u, 3'000'000u}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> data(size, 0x5A);
    zp::JobOptions o;
    o.file = "big.bin";
    const zp::JobPlan with = zp::job_plan(o, data);
    o.recovery = 0;
    const zp::JobPlan without = zp::job_plan(o, data);
    ASSERT_EQ(with.error, "");
    ASSERT_EQ(without.error, "");
    ASSERT_GT(with.recovery.spread.groups, 0);
    EXPECT_EQ(with.per_page, 21);
    EXPECT_LE(with.pages, without.pages);
    if (size >= 1'000'000u) {
      EXPECT_GE(static_cast<long>(size) / with.pages, alone) << with.pages << " pages";
      // The aim of the default: 24,000 bytes of the file an A4 page.
      EXPECT_GE(static_cast<long>(size) / with.pages, 24000) << with.pages << " pages";
    }
  }
}

TEST(DensePreset, CarriesAtLeast56KilobytesPerA4PageAt400Dpi) {
  EXPECT_GE(bytes_per_page(zp::dense_layout(400), zp::a4(400)), 56L * 1024);
  // And more than the default, at every resolution the tool offers as usual.
  for (int dpi : {300, 400, 600})
    EXPECT_GT(bytes_per_page(zp::dense_layout(dpi), zp::a4(dpi)), bytes_per_page(zp::layout_for_dpi(dpi), zp::a4(dpi)))
        << dpi;
}

// The dense page reads back from a clean scan at its resolution: its bytes
// per page count only when they come back.
TEST(DensePreset, AFullA4PageReadsBackFromACleanScan) {
  const FullPage fp = full_page(zp::dense_layout(400), 22);
  support::ScratchDir dir;
  int accepted = 0;
  const std::string restored = read_back(fp.page, 400, &accepted);
  EXPECT_EQ(accepted, static_cast<int>(fp.blocks));
  EXPECT_TRUE(restored == fp.data) << "restored " << restored.size() << " of " << fp.data.size() << " bytes";
}

}  // namespace
}  // namespace zorbel
