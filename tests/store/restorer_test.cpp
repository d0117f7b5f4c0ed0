// Restoring in memory: pages read as values, handed to a Restorer, give
// back the files byte for byte, rebuilt from recovery blocks where pages are
// lost, with the blocks and pages still missing where too much is lost; and
// never a file from blocks of two versions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/scratch.hpp"
#include "zorbel/print.hpp"
#include "zorbel/read.hpp"
#include "zorbel/restore.hpp"

namespace zorbel::test {
namespace {

namespace zp = zorbel::print;

struct Printed {
  std::vector<uint8_t> data;
  zp::JobPlan plan;
};

Printed print_file(size_t size, uint32_t seed, int recovery = -1) {
  Printed p;
  const std::string bytes = support::random_bytes(size, seed);
  p.data.assign(bytes.begin(), bytes.end());
  zp::JobOptions o;
  o.file = "MEM.BIN";
  o.dpi = 200;
  o.recovery = recovery;
  o.label = false;
  p.plan = zp::job_plan(o, p.data);
  return p;
}

// Every page but those in `lost` read and handed to `r`.
void read_pages(Restorer& r, const Printed& p, const std::set<int>& lost = {}) {
  for (int k = 0; k < p.plan.pages; ++k) {
    if (lost.count(k)) continue;
    const zp::Bitmap page = zp::job_page(p.plan, p.data, k);
    Error err;
    restore_page(r, read_page(ImageView{page.bits.data(), page.width, page.height,
                                        static_cast<std::ptrdiff_t>(page.stride)},
                              {}, &err));
    ASSERT_FALSE(err) << err.text;
  }
}

TEST(Restorer, EveryPageGivesTheFileBack) {
  for (const int recovery : {-1, 0}) {
    SCOPED_TRACE(recovery);
    const Printed p = print_file(20000, 5, recovery);
    Restorer r;
    read_pages(r, p);
    const std::vector<RestoredFile> files = restore_files(r);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].state, RestoredFile::State::restored);
    EXPECT_EQ(files[0].filename, "MEM.BIN");
    EXPECT_EQ(files[0].bytes, p.data);
    EXPECT_TRUE(files[0].has_identity);
    EXPECT_TRUE(files[0].missing.empty());
    // Reading the pages again changes nothing.
    read_pages(r, p);
    ASSERT_EQ(restore_files(r).size(), 1u);
    EXPECT_EQ(restore_files(r)[0].bytes, p.data);
  }
}

TEST(Restorer, ALostPageIsRebuiltFromTheRecoveryBlocks) {
  const Printed p = print_file(40000, 6);
  ASSERT_GE(p.plan.pages, 3);
  int rebuilt = 0;
  for (int lost = 0; lost < p.plan.pages; ++lost) {
    SCOPED_TRACE(lost);
    Restorer r;
    read_pages(r, p, {lost});
    const std::vector<RestoredFile> files = restore_files(r);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].bytes, p.data);
    // A page of recovery blocks alone costs no data block.
    bool data_lost = false;
    for (size_t j = 0; j < p.plan.data_blocks; ++j) data_lost = data_lost || p.plan.slots[j].page == lost;
    EXPECT_EQ(files[0].state, data_lost ? RestoredFile::State::rebuilt : RestoredFile::State::restored);
    EXPECT_EQ(files[0].rebuilt > 0, data_lost);
    rebuilt += data_lost;
  }
  EXPECT_GE(rebuilt, 2);
}

// Too much lost: what is missing, and which pages would complete it.
TEST(Restorer, TooMuchLostNamesTheBlocksAndPagesToScanAgain) {
  const Printed p = print_file(150000, 7);
  ASSERT_GE(p.plan.pages, 6);
  Restorer r;
  const std::set<int> lost{0, 1, 2, 3, 4};
  read_pages(r, p, lost);
  const std::vector<RestoredFile> files = restore_files(r);
  ASSERT_EQ(files.size(), 1u);
  const RestoredFile& f = files[0];
  EXPECT_EQ(f.state, RestoredFile::State::incomplete);
  EXPECT_TRUE(f.bytes.empty());
  ASSERT_FALSE(f.missing.empty());
  ASSERT_FALSE(f.pages.empty());
  for (int page : f.pages) EXPECT_TRUE(lost.count(page - 1)) << "page " << page << " was read";
  // Those pages read, the file comes back.
  for (int page : f.pages) read_pages(r, p, [&] {
      std::set<int> others;
      for (int k = 0; k < p.plan.pages; ++k)
        if (k != page - 1) others.insert(k);
      return others;
    }());
  ASSERT_EQ(restore_files(r).size(), 1u);
  EXPECT_EQ(restore_files(r)[0].bytes, p.data);
}

// Without recovery blocks a lost page leaves its blocks missing; the pages
// are not known then.
TEST(Restorer, WithoutRecoveryBlocksTheLostBlocksAreListed) {
  const Printed p = print_file(20000, 8, 0);
  ASSERT_GE(p.plan.pages, 2);
  Restorer r;
  read_pages(r, p, {1});
  const std::vector<RestoredFile> files = restore_files(r);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].state, RestoredFile::State::incomplete);
  std::vector<unsigned> want;
  for (size_t j = 0; j < p.plan.slots.size(); ++j)
    if (p.plan.slots[j].page == 1) want.push_back(static_cast<unsigned>(j + 1));
  EXPECT_EQ(files[0].missing, want);
}

// Two versions of one file (same name and size): never mixed.
TEST(Restorer, BlocksOfAnotherVersionAreAFileOfTheirOwn) {
  const Printed a = print_file(20000, 9, 0);
  const Printed b = print_file(20000, 10, 0);
  Restorer r;
  read_pages(r, a);
  read_pages(r, b, {0});
  const std::vector<RestoredFile> files = restore_files(r);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].state, RestoredFile::State::restored);
  EXPECT_EQ(files[0].bytes, a.data);
  EXPECT_EQ(files[1].state, RestoredFile::State::incomplete);
  EXPECT_NE(files[0].identity, files[1].identity);
}

// In a directory the blocks become fragments there, never in the current
// directory, and the files come back as in memory: restored, rebuilt, or
// with the same blocks and pages still missing; what one Restorer left
// there another one finishes.
TEST(DirectoryRestorer, AgreesWithMemoryAndKeepsWhatItLeaves) {
  const Printed p = print_file(150000, 11);
  ASSERT_GE(p.plan.pages, 6);
  const std::vector<std::set<int>> cases{{}, {0}, {0, 1, 2, 3, 4}};
  for (const std::set<int>& lost : cases) {
    SCOPED_TRACE(lost.size());
    support::ScratchDir scratch;
    ASSERT_EQ(::mkdir("store", 0700), 0);
    const int fd = ::open("store", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Restorer mem;
    read_pages(mem, p, lost);
    const std::vector<RestoredFile> want = restore_files(mem);
    Restorer dir = directory_restorer(fd);
    read_pages(dir, p, lost);
    const std::vector<RestoredFile> got = restore_files(dir);
    EXPECT_EQ(support::names_in("."), std::vector<std::string>{"store"});
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(want.size(), 1u);
    EXPECT_EQ(got[0].state, want[0].state);
    EXPECT_EQ(got[0].filename, "MEM.BIN");
    EXPECT_EQ(got[0].identity, want[0].identity);
    EXPECT_EQ(got[0].rebuilt, want[0].rebuilt);
    EXPECT_EQ(got[0].pages, want[0].pages);
    if (lost.size() > 1) {
      EXPECT_TRUE(got[0].path.empty());
      EXPECT_FALSE(got[0].missing.empty());
      // A second Restorer in the directory, given the lost pages only.
      std::set<int> others;
      for (int k = 0; k < p.plan.pages; ++k)
        if (!lost.count(k)) others.insert(k);
      Restorer later = directory_restorer(fd);
      read_pages(later, p, others);
      const std::vector<RestoredFile> done = restore_files(later);
      ASSERT_EQ(done.size(), 1u);
      EXPECT_EQ(done[0].state, RestoredFile::State::restored);
      EXPECT_EQ(done[0].path, "MEM.BIN");
    } else {
      EXPECT_EQ(got[0].path, "MEM.BIN");
    }
    const std::string bytes = support::read_file("store/MEM.BIN");
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), p.data);
    EXPECT_EQ(support::names_in("store"), std::vector<std::string>{"MEM.BIN"});
    ::close(fd);
  }
}

}  // namespace
}  // namespace zorbel::test
