// Files printed by zorbel-print and read back by zorbel from the clean pages:
// every size, pages in any order and over several runs, a page read twice,
// and inverted pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "e2e_fixture.hpp"
#include "support/scratch.hpp"

namespace zorbel::e2e {
namespace {

using support::random_bytes;
using support::write_file;

const char* const kMissingHeading = " Es fehlen leider noch folgende Blöcke, bitte einscannen:";
const char* const kNoBlocks = "Leider wurden diesmal keine gültigen Blöcke gefunden.";

// Blocks per page, as zorbel-print reports them ("payload bytes per page: N (K blocks)").
int blocks_per_page(const std::string& log) {
  std::smatch m;
  if (!std::regex_search(log, m, std::regex(R"(payload bytes per page: \d+ \((\d+) blocks\))"))) return 0;
  return std::stoi(m[1]);
}

// Blocks of the file ("blocks: N").
int blocks_total(const std::string& log) {
  std::smatch m;
  if (!std::regex_search(log, m, std::regex(R"((^|\n)blocks: (\d+))"))) return 0;
  return std::stoi(m[2]);
}

int count_of(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(EndToEnd, FilesOfEverySizeInOneRun) {
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t least_pages;
  };
  const std::vector<Case> cases = {
      {"empty.dat", 0, 1},
      {"one.dat", 1, 1},
      {"notes.txt", 3000, 1},
      {"large.bin", quick() ? 120000u : 300000u, quick() ? 3u : 6u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = random_bytes(c.size, static_cast<uint32_t>(c.size) + 1);
    write_file(c.name, original);
    const std::string prefix = std::string("p-") + c.name;
    const std::vector<std::string> pages = print(c.name, prefix);
    ASSERT_GE(pages.size(), c.least_pages);
    const std::string dir = std::string("read-") + c.name;
    EXPECT_EQ(zorbel(dir, here(pages)), 0);
    expect_restored(dir, c.name, original);
  }
}

// The blocks of one file may come from the pages in any order, from any
// number of runs, and more than once.
TEST_F(EndToEnd, PagesInAnyOrderOverSeveralRuns) {
  const std::string original = random_bytes(quick() ? 100000 : 150000, 77);
  write_file("report.bin", original);
  // Data blocks alone: every page's blocks are missing until it is read.
  const std::vector<std::string> pages = print("report.bin", "rep", {"--recovery", "0"});
  ASSERT_GE(pages.size(), 3u);
  const int per_page = blocks_per_page(support::read_file("print.log"));
  ASSERT_GT(per_page, 0);

  std::vector<std::string> reversed = pages;
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(zorbel("reverse", here(reversed)), 0);
  expect_restored("reverse", "report.bin", original);

  // First run: the odd pages. Nothing is restored; the blocks of the even
  // pages are listed as missing, and the fragments wait for the next run.
  const int total = blocks_total(support::read_file("print.log"));
  std::vector<std::string> odd, even;
  std::string missing;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    (i % 2 == 0 ? odd : even).push_back(pages[i]);
    const int from = static_cast<int>(i) * per_page + 1;
    const int to = std::min(static_cast<int>(i + 1) * per_page, total);
    // Appended piece by piece: GCC 12 at -O3 reads "literal" + std::string as
    // an overlapping copy (a false -Wrestrict).
    for (int b = from; i % 2 == 1 && b <= to; ++b) {
      if (!missing.empty()) missing += ' ';
      missing += std::to_string(b);
    }
  }
  EXPECT_EQ(zorbel("two-runs", here(odd)), kIncomplete);
  const std::string first = transcript("two-runs");
  EXPECT_NE(first.find(kMissingHeading), std::string::npos) << first;
  EXPECT_NE(first.find("\n" + missing + "\n"), std::string::npos) << "missing: " << missing << "\n" << first;
  EXPECT_FALSE(support::file_exists("two-runs/report.bin"));
  EXPECT_TRUE(support::file_exists("two-runs/report.inf"));
  EXPECT_TRUE(support::file_exists("two-runs/report.1"));
  // Second run: the even pages complete the file.
  EXPECT_EQ(zorbel("two-runs", here(even)), 0);
  expect_restored("two-runs", "report.bin", original);

  // The same page twice: its blocks are read twice, the file restored once.
  std::vector<std::string> twice = {pages[0]};
  twice.insert(twice.end(), pages.begin(), pages.end());
  EXPECT_EQ(zorbel("twice", here(twice)), 0);
  expect_restored("twice", "report.bin", original);
  EXPECT_EQ(count_of(transcript("twice"), "Block 1 aus "), 2);
}

// The default prints recovery blocks: any one page of the file may go
// missing, and the run that reads the others restores it; a run that has too
// few pages names the pages that would complete it.
TEST_F(EndToEnd, TheDefaultsPagesSurviveAMissingPage) {
  const std::string original = random_bytes(quick() ? 80000 : 120000, 91);
  write_file("notes.bin", original);
  const std::vector<std::string> pages = print("notes.bin", "nt");
  ASSERT_GE(pages.size(), 5u);
  const std::string log = support::read_file("print.log");
  EXPECT_NE(log.find("recovery blocks: "), std::string::npos) << log;
  for (size_t lost : {size_t{0}, pages.size() / 2, pages.size() - 1}) {
    SCOPED_TRACE(lost);
    std::vector<std::string> rest = pages;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(lost));
    const std::string dir = "without-" + std::to_string(lost + 1);
    EXPECT_EQ(zorbel(dir, here(rest)), 0);
    expect_restored(dir, "notes.bin", original);
  }
  // Only the last page, which holds recovery blocks: too little; the file
  // waits, and the text says how many blocks of which group would do.
  EXPECT_EQ(zorbel("last-only", here({pages.back()})), kIncomplete);
  const std::string t = transcript("last-only");
  EXPECT_NE(t.find(kMissingHeading), std::string::npos) << t;
  EXPECT_NE(t.find("Davon genügen:"), std::string::npos) << t;
  EXPECT_NE(t.find(" neu einzuscannen."), std::string::npos) << t;
  EXPECT_FALSE(support::file_exists("last-only/notes.bin"));
}

// Pages whose ink is a clear bit: printed so, or a scan stored inverted.
TEST_F(EndToEnd, InvertedPagesAreReadWithTheOption) {
  const std::string original = random_bytes(6000, 5);
  write_file("inv.dat", original);
  const std::vector<std::string> printed = print("inv.dat", "inv", {"--invert"});
  ASSERT_EQ(printed.size(), 1u);
  const std::vector<std::string> clean = print("inv.dat", "clean");
  ASSERT_EQ(clean.size(), 1u);
  scan(clean[0], "scan-inv.pcx", {"--invert", "--seed", "3", "--rotate", "0.5"});

  for (const std::string& page : {printed[0], std::string("scan-inv.pcx")}) {
    SCOPED_TRACE(page);
    const std::string plain = "plain-" + page, with_i = "with-i-" + page;
    EXPECT_EQ(zorbel(plain, here({page})), kNothingFound);
    EXPECT_NE(transcript(plain).find(kNoBlocks), std::string::npos) << transcript(plain);
    EXPECT_EQ(support::names_in(plain), std::vector<std::string>{"transcript.txt"});
    EXPECT_EQ(zorbel(with_i, {"-i", here({page})[0]}), 0);
    expect_restored(with_i, "inv.dat", original);
  }
}

}  // namespace
}  // namespace zorbel::e2e
