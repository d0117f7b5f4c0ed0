// The real programs end to end: zorbel-print makes the pages, zorbel-scan or
// another program turns them into scans, and zorbel reads them in batch mode
// (standard input and output are no terminal) in a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch.hpp"

namespace zorbel::e2e {

// zorbel's documented exit statuses after a normal run.
inline constexpr int kIncomplete = 2;    // a file still lacks blocks
inline constexpr int kNothingFound = 4;  // no usable image or block

// Path of a program built beside the tests.
std::string built(const std::string& name);
// A converter on this machine (ImageMagick's real convert before a stand-in), or "".
std::string find_program(const std::string& name);
// Runs argv in directory `cwd` with standard input from /dev/null and standard
// output and error appended to `log`; returns the exit status (-1 if it did not exit).
int run_program(const std::vector<std::string>& argv, const std::string& cwd, const std::string& log);
// Smaller inputs where every program runs under the sanitizers (or when
// ZORBEL_E2E_QUICK is set), so the suite keeps a reasonable run time there.
bool quick();

class EndToEnd : public ::testing::Test {
 protected:
  // Prints `file` with zorbel-print and the extra options; returns the pages in order.
  std::vector<std::string> print(const std::string& file, const std::string& prefix,
                                 const std::vector<std::string>& options = {});
  // zorbel-scan IN OUT with the channel options; fails the test when it does.
  void scan(const std::string& in, const std::string& out, const std::vector<std::string>& options);
  // Runs zorbel with `args` in directory `dir` (made when missing); its
  // transcript is appended to dir/transcript.txt. Returns the exit status.
  int zorbel(const std::string& dir, const std::vector<std::string>& args);
  std::string transcript(const std::string& dir) const;
  // Absolute paths of names in the scratch directory.
  std::vector<std::string> here(const std::vector<std::string>& names) const;
  // The directory holds the restored file equal to `original` and nothing
  // else besides the transcript: no fragment, info or temporary file.
  void expect_restored(const std::string& dir, const std::string& name, const std::string& original);

  support::ScratchDir scratch;
};

}  // namespace zorbel::e2e
