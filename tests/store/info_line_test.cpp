// read_info: the one parser of info lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/run_fixture.hpp"
#include "steps.hpp"
#include "zorbel/run.hpp"

namespace zorbel::test {
namespace {

using InfoLines = ScratchDir;

// Each row goes through the same t.inf and is parsed into a fresh InfoLine, so no field can pass
// on a value left by the row before. Fields are separated by any run of blanks or tabs, and the
// last line needs no line end.
TEST_F(InfoLines, AcceptsTheLineWithAnyWhiteSpace) {
  struct Case {
    const char* what;
    std::string text;
    InfoLine want;
  };
  // The numeric limits are inclusive: 4294967295 is the largest size and 65535 the largest block
  // total and payload count; the next test refuses 4294967296 and 65536. The long restored name is
  // 129 + 2 = 131 characters. A block number of -1 is accepted, though a negative block total is
  // not.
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
    // A row that does not parse ends the whole test here, while a wrong field below still lets the
    // other fields and rows be checked.
    ASSERT_EQ(read_info(Dir{}, "t.inf", &got), 0);
    EXPECT_EQ(got.block_name, c.want.block_name);
    EXPECT_EQ(got.filename, c.want.filename);
    EXPECT_EQ(got.block_bytes, c.want.block_bytes);
    EXPECT_EQ(got.block_total, c.want.block_total);
    EXPECT_EQ(got.block_no, c.want.block_no);
    EXPECT_EQ(got.block_ocount, c.want.block_ocount);
  }
}

TEST_F(InfoLines, RefusesLinesItCannotUseSafely) {
  // Rows are built so that the named fault is the one that counts. "..TXT" is the base name ".", a
  // dot and "TXT", so it keeps the base name rule and only the base name itself can be refused.
  // The NUL row passes its length of 16, since the string would otherwise end at the NUL and be
  // refused for missing fields.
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
    // The marker shows that a refused line leaves the caller's block name as it was.
    got.block_name = "untouched";
    // 2 means the file was opened but its line is unusable, an empty file included; 1 is kept for
    // what cannot be opened as a file.
    EXPECT_EQ(read_info(Dir{}, "t.inf", &got), 2);
    EXPECT_EQ(got.block_name, "untouched");
  }
}

// A second line "blocked N ..." names the blocks whose fragment names held
// someone else's files when the set began; it survives every rewrite of the
// info file. Numbers outside the block total, or any other second line,
// block nothing; the first line reads as ever.
TEST_F(InfoLines, TheSecondLineNamesTheBlockedBlocks) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<unsigned> blocked;
  };
  // The list comes back sorted and without duplicates: "4 2 2" gives {2, 4}. With a block total of
  // 5, block 5 is still valid, but "2 6" gives an empty list, so one bad number drops the good 2
  // as well.
  const std::vector<Case> cases = {
      {"none", "A A.B 9 5 1 3\n", {}},
      {"two", "A A.B 9 5 1 3\nblocked 2 4\n", {2, 4}},
      {"CR LF, after an identity, out of order", "A A.B 9 5 1 3 1a2b3c4d\r\nblocked 4 2 2\r\n", {2, 4}},
      {"no line end", "A A.B 9 5 1 3\nblocked 5", {5}},
      {"above the block total", "A A.B 9 5 1 3\nblocked 2 6\n", {}},
      {"zero", "A A.B 9 5 1 3\nblocked 0\n", {}},
      {"another second line", "A A.B 9 5 1 3\nmore text 2\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("t.inf", c.text);
    InfoLine got;
    ASSERT_EQ(read_info(Dir{}, "t.inf", &got), 0);
    EXPECT_EQ(got.block_name, "A");
    EXPECT_EQ(got.block_ocount, 3u);
    EXPECT_EQ(got.blocked, c.blocked);
  }
  InfoLine info;
  // t.inf still holds the last row of the table, so the text expected below depends on that row's
  // first line.
  ASSERT_EQ(read_info(Dir{}, "t.inf", &info), 0);
  info.blocked = {1, 3, 5};
  info.has_identity = true;
  // The leading zeros show that the identity is written as eight hex digits.
  info.identity = 0x00c0ffee;
  write_info(Dir{}, "u.inf", info);
  EXPECT_EQ(read_file("u.inf"), "A A.B 9 5 1 3 00c0ffee\nblocked 1 3 5\n");
  InfoLine back;
  ASSERT_EQ(read_info(Dir{}, "u.inf", &back), 0);
  EXPECT_EQ(back.blocked, info.blocked);
  EXPECT_EQ(back.identity, info.identity);
}

TEST_F(InfoLines, WhatCannotBeOpenedAsAFileIsNotFound) {
  InfoLine got;
  EXPECT_EQ(read_info(Dir{}, "absent.inf", &got), 1);
  // On Linux a directory can be opened for reading and only the read fails, so a successful open
  // alone does not prove there is a file.
  ASSERT_EQ(mkdir("dir.inf", 0755), 0);
  EXPECT_EQ(read_info(Dir{}, "dir.inf", &got), 1);
}

}  // namespace
}  // namespace zorbel::test
