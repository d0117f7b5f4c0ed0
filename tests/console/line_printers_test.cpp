// The line printers build their texts by hand: they must give the same bytes,
// at the same place, as their printf formats do, for any pair of numbers.
#include <gtest/gtest.h>

#include <climits>

#include "console_fixture.hpp"

namespace zorbel {
namespace {

// The printer's text as it stands in row 15 from column 3, cut to its length.
std::string shown(const Console& con, const std::string& expected) {
  return test::cells(con, 3, 15, static_cast<int>(expected.size()));
}

TEST(LinePrinters, SameTextsAsTheirFormats) {
  const int values[] = {INT_MIN, -100000, -1000, -999, -1, 0, 1, 9, 10, 999, 1000, 9999,
                        10000, 200, 201, 499, 500, 1001, 123456, INT_MAX};
  for (int n1 : values)
    for (int n2 : values) {
      SCOPED_TRACE(std::to_string(n1) + " " + std::to_string(n2));
      const bool geduld = n2 % 800 > 200 && n2 % 800 < 500;
      Console con;
      pr_Line(con, n1, n2);
      std::string want = geduld ? format437("Zeile: %-4d  Geduld  : %d      ", n1, n2)
                                : format437("Zeile: %-4d  Versuche: %d          ", n1, n2);
      EXPECT_EQ(shown(con, want), want);
      EXPECT_EQ(con.screen.curx, 3 + static_cast<int>(want.size()));
      pr_LineECC(con, n1, n2);
      want = geduld ? format437("Zeile: %-4d  Geduld  : %d      ", n1, n2)
                    : format437("Zeile: %-4d  mit ECC : %d      ", n1, n2);
      EXPECT_EQ(shown(con, want), want);
      pr_LineSECC(con, n1, n2);
      want = format437("Zeile: %-4d Super ECC : %d      ", n1, n2);
      EXPECT_EQ(shown(con, want), want);
      EXPECT_EQ(con.screen.cury, 15);
    }
}

}  // namespace
}  // namespace zorbel
