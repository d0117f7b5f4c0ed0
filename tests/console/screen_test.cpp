// The screen model: cursor, window, wrapping, scrolling and clearing.
#include <gtest/gtest.h>

#include "console_fixture.hpp"

namespace zorbel {
namespace {

using test::cells;

TEST(Screen, StartsBlankWithCursorTopLeft) {
  Console con;
  // Rows count from 1, and screen_row gives an empty string for a row off the screen, as the
  // checks of rows 0 and 26 below expect.
  for (int y = 1; y <= kScreenRows; ++y) EXPECT_EQ(screen_row(con.screen, y), std::string(80, ' '));
  EXPECT_EQ(con.screen.curx, 1);
  EXPECT_EQ(con.screen.cury, 1);
  EXPECT_EQ(screen_row(con.screen, 0), "");
  EXPECT_EQ(screen_row(con.screen, 26), "");
}

TEST(Screen, WriteLeavesTheCursorBehindTheText) {
  Console con;
  con_gotoxy(con, 10, 4);
  con_write(con, "abc");
  EXPECT_EQ(cells(con, 9, 4, 5), " abc ");
  EXPECT_EQ(con.screen.curx, 13);
  EXPECT_EQ(con.screen.cury, 4);
  // The cell array counts from 0 with the row first, so column 10 of row 4 is cell[3][9].
  EXPECT_EQ(con.screen.cell[3][9].attr, 0x07);
}

TEST(Screen, EveryByteIsAGlyph) {
  Console con;
  con_gotoxy(con, 1, 2);
  // The length is given because the text holds a zero byte, at which a plain literal would end.
  // Eight bytes take the cursor from column 1 to 9.
  const std::string bytes("\n\r\t\x1b\x07\x00\x08z", 8);
  con_write(con, bytes);
  EXPECT_EQ(cells(con, 1, 2, 8), bytes);
  EXPECT_EQ(con.screen.curx, 9);
  EXPECT_EQ(con.screen.cury, 2);
}

TEST(Screen, TextReachingTheRightEdgeContinuesInColumnOne) {
  Console con;
  con_gotoxy(con, 78, 3);
  con_write(con, "ABCDE");
  EXPECT_EQ(cells(con, 78, 3, 3), "ABC");
  EXPECT_EQ(cells(con, 1, 4, 3), "DE ");
  EXPECT_EQ(con.screen.curx, 3);
  EXPECT_EQ(con.screen.cury, 4);
}

TEST(Screen, TextPastTheBottomRowScrollsTheWindowUp) {
  Console con;
  con_gotoxy(con, 1, 1);
  con_write(con, "top");
  con_gotoxy(con, 1, 25);
  con_write(con, "last");
  con_gotoxy(con, 79, 25);
  // X and Y fill columns 79 and 80 of the bottom row. Z needs a row below it, so everything moves
  // up by one: "last" goes from row 25 to 24 and Z starts the new row 25.
  con_write(con, "XYZ");
  EXPECT_EQ(cells(con, 1, 1, 3), "   ");  // row 1 scrolled away (row 2 was blank)
  EXPECT_EQ(cells(con, 1, 24, 4), "last");
  EXPECT_EQ(cells(con, 79, 24, 2), "XY");
  EXPECT_EQ(cells(con, 1, 25, 2), "Z ");
  EXPECT_EQ(con.screen.cury, 25);
}

TEST(Screen, WindowClipsClearingWrappingAndPositions) {
  Console con;
  test::fill_pattern(con);
  const std::string row5 = screen_row(con.screen, 5);
  con_window(con, 10, 2, 14, 4);
  EXPECT_EQ(con.screen.curx, 10);
  EXPECT_EQ(con.screen.cury, 2);
  con_clrscr(con);
  for (int y = 2; y <= 4; ++y) EXPECT_EQ(cells(con, 10, y, 5), "     ") << y;
  EXPECT_NE(cells(con, 9, 2, 1), " ");
  EXPECT_NE(cells(con, 15, 4, 1), " ");
  EXPECT_EQ(screen_row(con.screen, 5), row5);

  con_gotoxy(con, 4, 3);  // window-relative: column 13, row 4
  // The window's right edge is column 14, so a and b fill columns 13 and 14 of row 4. The c wraps
  // to column 10 past the bottom, which scrolls rows 2 to 4 once and leaves the cursor at column
  // 12.
  con_write(con, "abcd");
  // Past the window's bottom: its rows scroll, nothing outside it moves.
  EXPECT_EQ(cells(con, 13, 3, 2), "ab");
  EXPECT_EQ(cells(con, 10, 2, 5), "     ");
  EXPECT_EQ(cells(con, 10, 4, 5), "cd   ");
  EXPECT_EQ(screen_row(con.screen, 5), row5);

  con_gotoxy(con, 6, 1);  // outside the window: ignored
  EXPECT_EQ(con.screen.curx, 12);
  EXPECT_EQ(con.screen.cury, 4);
}

TEST(Screen, InvalidWindowsAreIgnored) {
  struct Case {
    int x1, y1, x2, y2;
  };
  // Each case breaks one rule: left or top below 1, right above 80, bottom above 25, or an end
  // before its start.
  const Case cases[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26}, {5, 1, 4, 25}, {1, 9, 80, 8}};
  for (const auto& c : cases) {
    Console con;
    con_gotoxy(con, 7, 8);
    con_window(con, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(con.screen.winx1, 1);
    EXPECT_EQ(con.screen.winy2, 25);
    // An accepted window would have put the cursor in its own top left corner.
    EXPECT_EQ(con.screen.curx, 7);
    EXPECT_EQ(con.screen.cury, 8);
  }
}

TEST(Screen, OutOfRangeStructFieldsCannotWriteOffTheScreen) {
  Console con;
  // The fields are set directly, past the check in con_gotoxy, so con_write itself has to bring
  // them into range: column 500 becomes 80 and row -3 becomes 1.
  con.screen.curx = 500;
  con.screen.cury = -3;
  con.screen.winx2 = 1000;
  con_write(con, "Q");
  EXPECT_EQ(cells(con, 80, 1, 1), "Q");
}

TEST(Screen, DefaultConsoleWorks) {
  // As the console inside a Run: no output, no key source.
  struct {
    Console con;
  } run;
  EXPECT_FALSE(con_kbhit(run.con));
  // Without a key source the answer is a carriage return at once, and message below returns the
  // same key.
  EXPECT_EQ(con_getch(run.con), '\r');
  pr_Info(run.con, "ohne Ausgabe");
  con_stdout(run.con, "Ende\n");
  con_pause(run.con, 700);  // batch: returns at once
  EXPECT_EQ(cells(run.con, 3, 6, 12), "ohne Ausgabe");
  EXPECT_EQ(message(run.con, "Hallo"), '\r');
}

}  // namespace
}  // namespace zorbel
