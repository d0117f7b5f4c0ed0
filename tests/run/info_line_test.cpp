// read_info: the one parser of info lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "run_fixture.hpp"
#include "zorbel/run.hpp"

namespace zorbel::test {
namespace {

using InfoLines = ScratchDir;

// A line holds block name, restored name, size, block total, block number and payload count, split
// by any run of blanks or tabs. The numeric cases sit on the upper limits: 4294967295 is the
// largest 32-bit size and 65535 the largest 16-bit count. A block number of -1 is accepted, while
// a negative total is refused in the next test.
TEST_F(InfoLines, AcceptsTheLineWithAnyWhiteSpace) {
  struct Case {
    const char* what;
    std::string text;
    InfoLine want;
  };
  const std::vector<Case> cases = {
      {"LF", "REPORT REPORT.TXT 12345 7 3 1800\n", {"REPORT", "REPORT.TXT", 12345, 7, 3, 1800}},
      {"CR LF", "REPORT REPORT.TXT 12345 7 3 1800\r\n", {"REPORT", "REPORT.TXT", 12345, 7, 3, 1800}},
      {"no line end", "DATA DATA. 0 0 0 0", {"DATA", "DATA.", 0, 0, 0, 0}},
      {"tabs and extra blanks", "  X\tX.Y   4294967295 65535\t\t65535  65535 \n", {"X", "X.Y", 4294967295ul, 65535, 65535, 65535}},
      {"names of 131 characters", std::string(129, 'n') + " " + std::string(129, 'n') + ".e 1 1 1 1\n",
       {std::string(129, 'n'), std::string(129, 'n') + ".e", 1, 1, 1, 1}},
      {"negative block number of an old line", "A A.B 1 2 -1 3\n", {"A", "A.B", 1, 2, -1, 3}},
      {"text after the line", "A A.B 1 2 1 3\nmore text\n", {"A", "A.B", 1, 2, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("t.inf", c.text);
    InfoLine got;
    // An assertion, because the fields mean nothing after a failed read; it ends the test, so
    // later cases do not run.
    ASSERT_EQ(read_info("t.inf", &got), 0);
    EXPECT_EQ(got.block_name, c.want.block_name);
    EXPECT_EQ(got.filename, c.want.filename);
    EXPECT_EQ(got.block_bytes, c.want.block_bytes);
    EXPECT_EQ(got.block_total, c.want.block_total);
    EXPECT_EQ(got.block_no, c.want.block_no);
    EXPECT_EQ(got.block_ocount, c.want.block_ocount);
  }
}

// Status 2 means the file was opened but its line refused. The "." and ".." cases keep the
// restored name consistent, as "." plus ".TXT" gives "..TXT", so only the base name itself can be
// the reason. The NUL case passes its length of 16, or the string would end at the NUL.
TEST_F(InfoLines, RefusesLinesItCannotUseSafely) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"five fields", "A A.B 1 2 3\n"},
      {"nothing", ""},
      {"blank only", " \r\n"},
      {"base name of 132 characters", std::string(132, 'n') + " " + std::string(132, 'n') + ".e 1 1 1 1\n"},
      {"restored name of 200 characters", "A A." + std::string(198, 'x') + " 1 1 1 1\n"},
      {"parent directory", "A ../x 1 1 1 1\n"},
      {"slash", "A A.b/c 1 1 1 1\n"},
      {"backslash", "A A.b\\c 1 1 1 1\n"},
      {"NUL inside a name", std::string("A A.b\0c 1 1 1 1\n", 16)},
      {"base name .", ". ..TXT 1 1 1 1\n"},
      {"base name ..", ".. ...TXT 1 1 1 1\n"},
      {"restored name without the base name", "A B.TXT 1 1 1 1\n"},
      {"restored name without the dot", "A ATXT 1 1 1 1\n"},
      {"size not a number", "A A.B 12x 1 1 1\n"},
      {"negative size", "A A.B -1 1 1 1\n"},
      {"size above 32 bits", "A A.B 4294967296 1 1 1\n"},
      {"block total above 16 bits", "A A.B 1 65536 1 1\n"},
      {"block total negative", "A A.B 1 -2 1 1\n"},
      {"payload count above 16 bits", "A A.B 1 1 1 65536\n"},
      {"a field longer than anything read", "A A.B " + std::string(2000, '1') + " 1 1 1\n"},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    write_file("t.inf", text);
    InfoLine got;
    // A refusal must leave the result as it was: in "A A.B 1 65536 1 1" the name is valid and
    // comes before the bad total, so a parser storing fields as it went would leave "A" here.
    got.block_name = "untouched";
    EXPECT_EQ(read_info("t.inf", &got), 2);
    EXPECT_EQ(got.block_name, "untouched");
  }
}

TEST_F(InfoLines, WhatCannotBeOpenedAsAFileIsNotFound) {
  InfoLine got;
  EXPECT_EQ(read_info("absent.inf", &got), 1);
  // On Linux a directory can be opened for reading and fails only when read, so status 1 here
  // needs more than a successful open.
  ASSERT_EQ(mkdir("dir.inf", 0755), 0);
  EXPECT_EQ(read_info("dir.inf", &got), 1);
}

}  // namespace
}  // namespace zorbel::test
