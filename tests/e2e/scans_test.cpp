// Printed pages through the scan-channel simulator and back: each effect of a
// scan alone, a file of over 100 KB through a plausible scan (the acceptance
// case), and a page with a block damaged beyond repair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_fixture.hpp"
#include "support/scratch.hpp"
#include "zorbel/print.hpp"

namespace zorbel::e2e {
namespace {

namespace zp = zorbel::print;

// Each effect alone, on a small file. Seeded: a failure replays.
TEST_F(EndToEnd, EachScanEffectIsReadBack) {
  struct Case {
    const char* what;
    int dpi;  // printed at
    std::vector<std::string> channel;
  };
  const std::vector<Case> cases = {
      {"rotated 2 degrees clockwise", 400, {"--seed", "1", "--rotate", "2"}},
      {"rotated 2 degrees anticlockwise", 400, {"--seed", "2", "--rotate", "-2"}},
      {"resampled from 600 to 400 dpi", 600, {"--seed", "3", "--to-dpi", "400"}},
      {"blurred", 400, {"--seed", "4", "--blur", "0.8"}},
      {"speckled", 400, {"--seed", "5", "--speckle", "0.001"}},
      {"dot gain", 400, {"--seed", "6", "--dot-gain", "1"}},
      {"dot loss", 400, {"--seed", "7", "--dot-gain", "-1"}},
  };
  const std::string original = support::random_bytes(quick() ? 8000 : 20000, 31);
  support::write_file("scan.dat", original);
  const std::vector<std::string> at400 = print("scan.dat", "p400");
  const std::vector<std::string> at600 = print("scan.dat", "p600", {"--dpi", "600"});
  ASSERT_FALSE(at400.empty());
  ASSERT_FALSE(at600.empty());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    std::vector<std::string> scans;
    for (const std::string& page : c.dpi == 600 ? at600 : at400) {
      scans.push_back("scan-" + std::to_string(n) + "-" + page);
      scan(page, scans.back(), c.channel);
    }
    const std::string dir = "read-" + std::to_string(n);
    EXPECT_EQ(zorbel(dir, here(scans)), 0);
    expect_restored(dir, "scan.dat", original);
  }
}

// The acceptance case: a file of more than 100 KB, printed over several
// pages, scanned with rotation, blur and speckle, read back byte for byte.
TEST_F(EndToEnd, FileOfOver100KBThroughAScanIsRestored) {
  const std::string original = support::random_bytes(120000, 2024);
  support::write_file("accept.bin", original);
  const std::vector<std::string> pages = print("accept.bin", "acc");
  ASSERT_GE(pages.size(), 3u);
  std::vector<std::string> scans;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    scans.push_back("scan-" + pages[i]);
    scan(pages[i], scans.back(),
         {"--seed", std::to_string(40 + i), "--rotate", i % 2 ? "-1" : "1", "--blur", "0.7", "--speckle", "0.0005"});
  }
  EXPECT_EQ(zorbel("read", here(scans)), 0);
  expect_restored("read", "accept.bin", original);
}

// A page whose second block has lost the cells of ten lines: it cannot be
// read, so nothing is restored, its number is listed as missing, and the
// other blocks wait as fragments.
TEST_F(EndToEnd, BlockDamagedBeyondRepairIsNamedAsMissing) {
  const zp::PrintLayout lay;
  const zp::PageSpec a4 = zp::a4(400);
  const int per = zp::payload_for(lay, a4, 4);
  const std::string original = support::random_bytes(static_cast<std::size_t>(per) * 3, 8);
  const auto blocks = zp::split_file(zp::carried_name("damaged.bin"),
                                     std::vector<uint8_t>(original.begin(), original.end()), per);
  ASSERT_EQ(blocks.size(), 3u);
  zp::PagePlan plan = zp::layout_pages(lay, a4, blocks);
  ASSERT_EQ(plan.pages.size(), 1u);
  const zp::Placed& second = plan.placed[0][1];
  const int y0 = second.line_y[20] - lay.pitch / 2;
  const int y1 = second.line_y[29] + lay.pitch / 2;
  plan.pages[0].fill(second.cell_x[3] - lay.dot, y0, second.cell_x[164] - second.cell_x[3] + 2 * lay.dot, y1 - y0, 0);
  std::string err;
  ASSERT_TRUE(zp::write_pcx(plan.pages[0], "damaged-1.pcx", 400, false, 1, &err)) << err;

  EXPECT_EQ(zorbel("read", here({"damaged-1.pcx"})), kIncomplete);
  const std::string t = transcript("read");
  EXPECT_NE(t.find(" Es fehlen leider noch folgende Blöcke, bitte einscannen:\n2\n"), std::string::npos) << t;
  EXPECT_EQ(support::names_in("read"),
            (std::vector<std::string>{"damaged.1", "damaged.3", "damaged.inf", "transcript.txt"}));
}

}  // namespace
}  // namespace zorbel::e2e

namespace zorbel::e2e {
namespace {

// Blocks with part of one data line rubbed out: the line is damaged where the
// correction stages may "repair" it into other bytes with a right line check.
// Whatever the reader makes of them, a file it restores is the printed file.
TEST_F(EndToEnd, DamagedLinesNeverGiveAWrongFile) {
  const zp::PrintLayout lay;
  const zp::PageSpec a4 = zp::a4(400);
  const int per = zp::payload_for(lay, a4, 4);
  const std::string original = support::random_bytes(static_cast<std::size_t>(per) * 4, 12);
  const auto blocks = zp::split_file(zp::carried_name("rubbed.bin"),
                                     std::vector<uint8_t>(original.begin(), original.end()), per);
  zp::PagePlan plan = zp::layout_pages(lay, a4, blocks);
  ASSERT_EQ(plan.pages.size(), 1u);
  // In each block another line loses about twenty cells in another place.
  for (std::size_t b = 0; b < plan.placed[0].size(); ++b) {
    const zp::Placed& pl = plan.placed[0][b];
    const int line = 6 + 5 * static_cast<int>(b);
    const int from = 10 + 30 * static_cast<int>(b);
    const int y = pl.line_y[static_cast<std::size_t>(line)];
    plan.pages[0].fill(pl.cell_x[static_cast<std::size_t>(from)] - lay.dot / 2 - 1, y - lay.dot / 2 - 1,
                       pl.cell_x[static_cast<std::size_t>(from + 20)] - pl.cell_x[static_cast<std::size_t>(from)] +
                           lay.dot + 2,
                       lay.dot + 2, 0);
  }
  std::string err;
  ASSERT_TRUE(zp::write_pcx(plan.pages[0], "rubbed-1.pcx", 400, false, 1, &err)) << err;
  const int status = zorbel("read", here({"rubbed-1.pcx"}));
  // 0 with the file restored, 2 with some blocks stored, 4 with none.
  const int expected = support::file_exists("read/rubbed.bin")   ? 0
                       : support::file_exists("read/rubbed.inf") ? kIncomplete
                                                                 : kNothingFound;
  EXPECT_EQ(status, expected) << transcript("read");
  if (support::file_exists("read/rubbed.bin")) {
    EXPECT_TRUE(support::read_file("read/rubbed.bin") == original) << "a wrong file was restored\n"
                                                                    << transcript("read");
  }
  // Every block that was stored holds its printed bytes.
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const std::string frag = "read/rubbed." + std::to_string(b + 1);
    if (!support::file_exists(frag)) continue;
    EXPECT_TRUE(support::read_file(frag) == std::string(blocks[b].payload.begin(), blocks[b].payload.end()))
        << "block " << b + 1 << " stored with other bytes";
  }
}

}  // namespace
}  // namespace zorbel::e2e
