// Replays the committed fuzz corpus (fuzz/regressions/<target>/) through the
// same bodies that the libFuzzer targets run: every input must run through
// with no broken invariant (and, in the sanitizer build, no report).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bodies.hpp"
#include "sandbox.hpp"

namespace zorbel::fuzz {
namespace {

namespace fs = std::filesystem;

using Body = std::string (*)(const uint8_t*, std::size_t);

struct Target {
  const char* name;
  Body body;
};

const Target kTargets[] = {
    {"fuzz_pcx", fuzz_pcx_body},
    {"fuzz_recog", fuzz_recog_body},
    {"fuzz_info", fuzz_info_body},
    {"fuzz_recovery", fuzz_recovery_body},
};

std::vector<fs::path> corpus(const char* target) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(ZORBEL_SOURCE_DIR) / "fuzz" / "regressions" / target))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

class Replay : public testing::TestWithParam<Target> {};

TEST_P(Replay, EveryCommittedInputRunsThrough) {
  const std::vector<fs::path> files = corpus(GetParam().name);
  ASSERT_FALSE(files.empty()) << "no regression inputs for " << GetParam().name;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    std::string bytes;
    ASSERT_TRUE(read_file(file.string(), &bytes));
    const std::string fault = GetParam().body(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(fault, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, Replay, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& p) { return std::string(p.param.name); });

// The bodies' outside check is what makes "no write outside scratch/" hold:
// a write beside the scratch directory or a changed sentinel must be caught,
// and the next input must start clean again.
TEST(Sandbox, WritesOutsideTheScratchDirectoryAreReported) {
  Sandbox& box = sandbox();
  enter(box);
  ASSERT_TRUE(write_file("inside", "x", 1));
  EXPECT_EQ(leave(box), "");

  enter(box);
  ASSERT_TRUE(write_file("../escaped", "x", 1));
  EXPECT_EQ(leave(box), "a file was written outside the scratch directory: escaped");
  enter(box);
  EXPECT_EQ(leave(box), "");

  enter(box);
  ASSERT_TRUE(write_file("../sentinel", "changed", 7));
  EXPECT_EQ(leave(box), "the sentinel beside the scratch directory was changed");
  enter(box);
  EXPECT_EQ(leave(box), "");
}

TEST(Sandbox, EachInputStartsInAnEmptyScratchDirectory) {
  Sandbox& box = sandbox();
  const fs::path home = fs::current_path();
  enter(box);
  EXPECT_EQ(fs::current_path(), fs::path(box.scratch));
  ASSERT_TRUE(write_file("left", "x", 1));
  EXPECT_EQ(leave(box), "");
  EXPECT_EQ(fs::current_path(), home);
  enter(box);
  EXPECT_TRUE(list_here().empty());
  EXPECT_EQ(leave(box), "");
}

}  // namespace
}  // namespace zorbel::fuzz
