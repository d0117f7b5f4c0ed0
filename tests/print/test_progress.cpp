// The progress line of a long job: the page, the blocks written of the
// file's, and the time left from the pace so far.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorbel/print.hpp"

namespace zp = zorbel::print;

namespace {

// A job of data blocks alone, 8 a page: `blocks` blocks of 2248 bytes.
zp::JobPlan plan_of(size_t blocks, bool calibration) {
  zp::JobOptions o;
  o.file = "big.bin";
  o.recovery = 0;
  o.calibration = calibration;
  return zp::job_plan(o, std::vector<uint8_t>(blocks * 2248, 0x11));
}

TEST(Progress, PageBlocksAndTimeLeft) {
  const zp::JobPlan plan = plan_of(25, false);
  ASSERT_EQ(plan.error, "");
  ASSERT_EQ(plan.per_page, 8);
  ASSERT_EQ(plan.pages, 4);
  const struct {
    int pages;
    double seconds;
    const char* line;
  } cases[] = {
      {0, 0.0, "page 0 of 4, 0 of 25 blocks"},       // nothing to judge the pace by
      {0, 3.0, "page 0 of 4, 0 of 25 blocks"},
      {1, 2.0, "page 1 of 4, 8 of 25 blocks, 5 s left"},  // 2 s / 8 blocks x 17: 4.25, rounded up
      {3, 30.0, "page 3 of 4, 24 of 25 blocks, 2 s left"},
      {1, 100.0, "page 1 of 4, 8 of 25 blocks, 3 min 33 s left"},
      {1, 2000.0, "page 1 of 4, 8 of 25 blocks, 1 h 10 min left"},
      {4, 40.0, "page 4 of 4, 25 of 25 blocks, 0 s left"},
  };
  for (const auto& c : cases) EXPECT_EQ(zp::progress_line(plan, c.pages, c.seconds), c.line);
}

// The calibration block is no block of the file; recovery blocks are.
TEST(Progress, CountsTheFilesBlocks) {
  const zp::JobPlan calibrated = plan_of(25, true);
  ASSERT_EQ(calibrated.error, "");
  EXPECT_EQ(zp::blocks_on_pages(calibrated, 1), 7u);
  EXPECT_EQ(zp::blocks_on_pages(calibrated, calibrated.pages), 25u);
  EXPECT_EQ(zp::blocks_on_pages(calibrated, 0), 0u);

  zp::JobOptions o;
  o.file = "big.bin";
  const zp::JobPlan recovered = zp::job_plan(o, std::vector<uint8_t>(60000, 0x22));
  ASSERT_EQ(recovered.error, "");
  ASSERT_GT(recovered.recovery.spread.groups, 0);
  EXPECT_EQ(zp::blocks_on_pages(recovered, recovered.pages), recovered.slots.size());
  EXPECT_EQ(zp::progress_line(recovered, 0, 0.0),
            "page 0 of " + std::to_string(recovered.pages) + ", 0 of " + std::to_string(recovered.slots.size()) +
                " blocks");
}

}  // namespace
