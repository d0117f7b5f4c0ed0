// What the column search costs on pages of zorbel-print: at a terminal every
// failed attempt is a 700 ms pause, so a clean page must make none but the one
// that ends each column (nothing more below it). Every block met is read,
// none is taken for the image border on the way down a column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_fixture.hpp"
#include "support/scratch.hpp"

namespace zorbel::e2e {
namespace {

int count_of(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(EndToEnd, CleanPagesFailOnlyAtTheEndOfEachColumn) {
  struct Case {
    const char* what;
    std::vector<std::string> print;  // zorbel-print's options
    std::vector<std::string> scan;   // zorbel-scan's, when the pages go through a scan
  };
  const std::vector<Case> cases = {
      {"defaults", {}, {}},
      {"data blocks alone", {"--recovery", "0"}, {}},
      {"dense", {"--dense"}, {}},
      {"300 dpi", {"--dpi", "300"}, {}},
      {"600 dpi", {"--dpi", "600"}, {}},
      {"letter", {"--page", "letter"}, {}},
      {"one column", {"--columns", "1", "--recovery", "0"}, {}},
      {"small blocks, many a column", {"--payload", "100", "--recovery", "0"}, {}},
      {"a pitch given", {"--pitch", "18", "--recovery", "0"}, {}},
      {"rotated by 1.5 degrees", {}, {"--seed", "5", "--rotate", "1.5"}},
      {"rotated back by 2.5 degrees", {"--recovery", "0"}, {"--seed", "6", "--rotate", "-2.5"}},
  };
  const std::string original = support::random_bytes(quick() ? 9000 : 24000, 404);
  support::write_file("cost.dat", original);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string prefix = "c" + std::to_string(++n);
    std::vector<std::string> pages = print("cost.dat", prefix, c.print);
    ASSERT_FALSE(pages.empty());
    if (!c.scan.empty())
      for (std::string& page : pages) {
        scan(page, "scan-" + page, c.scan);
        page = "scan-" + page;
      }
    const std::string dir = "read-" + prefix;
    ASSERT_EQ(zorbel(dir, here(pages)), 0);
    expect_restored(dir, "cost.dat", original);
    const std::string log = transcript(dir);
    // Every block met is read and accepted; the only other attempts end a column.
    const int met = count_of(log, "\nBlock bei x=");
    const int accepted = count_of(log, " gelesen und ok\n");
    EXPECT_GT(accepted, 0) << log;
    EXPECT_EQ(met, accepted) << log;
    EXPECT_EQ(count_of(log, "Der gefundene Block scheint ein Bildrand zu sein, ignoriert"), 0) << log;
    EXPECT_EQ(count_of(log, "keine Datenfelder mehr in diesem Bildabschnitt"), count_of(log, "Suche in Spalte "))
        << log;
  }
}

}  // namespace
}  // namespace zorbel::e2e
