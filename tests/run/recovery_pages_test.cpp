// Pages of a file printed with recovery blocks, read by the reader as the
// Parts describe it: the recovery blocks (type 2) are skipped as blocks of an
// unknown type, and the file comes back from its data blocks alone, whether
// the recovery blocks are on the pages or cut out of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_fixture.hpp"
#include "support/scratch.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recog.hpp"
#include "zorbel/recover.hpp"
#include "zorbel/run.hpp"

namespace zorbel::test {
namespace {

namespace zp = zorbel::print;

using RecoveryPages = ScratchDir;

TEST_F(RecoveryPages, DataBlocksAloneRestoreTheFile) {
  // The default layout with blocks of 1,000 bytes: 7 data blocks in 7
  // groups of one (fewer data blocks than a page holds), so one recovery
  // block a group.
  const zp::PrintLayout lay = zp::layout_for_dpi(400);
  const zp::PageSpec page = zp::a4(400);
  const int per_block = 1000;
  const std::string text = support::random_bytes(7 * per_block - 300, 5);
  const std::vector<uint8_t> file(text.begin(), text.end());
  std::vector<zp::BlockSpec> blocks = zp::split_file({"DATA", "BIN", false}, file, per_block);
  const int per_page = zp::blocks_per_page(lay, page, per_block + 3 * 18);
  ASSERT_GE(per_page, 4);
  std::vector<zp::BlockSpec> recovery = zp::add_recovery(blocks, file, per_page, 12, 2);
  ASSERT_EQ(recovery.size(), 7u);
  const size_t data_count = blocks.size();
  blocks.insert(blocks.end(), recovery.begin(), recovery.end());
  const zp::PagePlan plan = zp::layout_pages(lay, page, blocks);
  ASSERT_FALSE(plan.pages.empty());

  for (bool cut_out : {false, true}) {
    SCOPED_TRACE(cut_out ? "recovery blocks cut out" : "recovery blocks on the pages");
    for (const std::string& n : list_dir()) unlink(n.c_str());
    fresh_run();
    std::vector<std::string> names;
    size_t index = 0;
    for (size_t p = 0; p < plan.pages.size(); ++p) {
      zp::Bitmap bm = plan.pages[p];
      for (const zp::Placed& pl : plan.placed[p]) {
        if (cut_out && index >= data_count) bm.fill(pl.left, pl.top, pl.width, pl.height, 0);
        ++index;
      }
      names.push_back("page" + std::to_string(p + 1) + ".pcx");
      std::string err;
      ASSERT_TRUE(zp::write_pcx(bm, names.back(), 400, false, 1, &err)) << err;
    }
    EXPECT_EQ(zorbel_main(run, names, dorecog), 0);
    EXPECT_EQ(read_file("DATA.BIN"), text) << transcript;
    // The recovery blocks were met as blocks of an unknown type, or not at all.
    const int unknown = count_of(transcript, "Fehler: Unbekannter Blocktyp, wird ignoriert.");
    EXPECT_EQ(unknown, cut_out ? 0 : static_cast<int>(recovery.size())) << transcript;
    for (const std::string& n : names) unlink(n.c_str());
    EXPECT_EQ(list_dir(), std::vector<std::string>{"DATA.BIN"}) << "no fragment or info file left";
  }
}

}  // namespace
}  // namespace zorbel::test
