// The frame and the message box, cell by cell.
#include <gtest/gtest.h>

#include "console_fixture.hpp"

namespace zorbel {
namespace {

using test::cells;

// Row y of a frame from x1 to x2 as it must look: edges, corners, blanks.
std::string frame_row(int x1, int x2, int y, int y1, int y2) {
  // The width counts both edge columns, and cp437 turns each UTF-8 frame character into one byte,
  // so the string has exactly w bytes. Columns 1 to 75 give w = 75: two corners with 73 bytes
  // between them.
  const int w = x2 - x1 + 1;
  if (y == y1) return cp437("╔") + std::string(static_cast<std::size_t>(w - 2), '\xCD') + cp437("╗");
  if (y == y2) return cp437("╚") + std::string(static_cast<std::size_t>(w - 2), '\xCD') + cp437("╝");
  return cp437("║") + std::string(static_cast<std::size_t>(w - 2), ' ') + cp437("║");
}

TEST(Rahmen, DrawsTheMainFrameAndKeepsWhatLiesOutside) {
  Console con;
  test::fill_pattern(con);
  const Screen before = con.screen;
  EXPECT_EQ(rahmen(con, 1, 1, 75, 20, " VORTALIN r3.1 "), 0);
  for (int y = 1; y <= 20; ++y) {
    std::string want = frame_row(1, 75, y, 1, 20);
    // The title is centred: (75 - 15) / 2 = 30 frame bytes stay to its left, so it begins in
    // column 31, which is offset 30 here.
    if (y == 1) want.replace(30, 15, " VORTALIN r3.1 ");
    EXPECT_EQ(cells(con, 1, y, 75), want) << "row " << y;
    EXPECT_EQ(cells(con, 76, y, 5), screen_row(before, y).substr(75)) << "row " << y;
  }
  for (int y = 21; y <= 25; ++y) EXPECT_EQ(screen_row(con.screen, y), screen_row(before, y));
  // The text window must span the full screen again afterwards, since later output is placed
  // relative to it.
  EXPECT_EQ(con.screen.winx1, 1);
  EXPECT_EQ(con.screen.winy1, 1);
  EXPECT_EQ(con.screen.winx2, 80);
  EXPECT_EQ(con.screen.winy2, 25);
}

TEST(Rahmen, TitlePositions) {
  struct Case {
    int x1, y1, x2, y2;
    std::string title;
    int from;  // 0: no title
  };
  // Here `from` is the 1-based screen column x1 + (width - length) / 2, with the division rounding
  // down. " MELDUNG " has 9 characters in a box 24 wide: 28 + 15 / 2 = 35. With 74 characters in
  // 75 columns the offset is 0, so the title replaces the left corner and only the right one
  // remains.
  const Case cases[] = {
      {1, 1, 75, 20, std::string(15, 'T'), 31},
      {1, 1, 75, 20, std::string(20, 'T'), 28},
      {1, 1, 75, 20, std::string(74, 'T'), 1},   // as wide as allowed: from the corner on
      {1, 1, 75, 20, std::string(75, 'T'), 0},   // too long: left out
      {28, 10, 51, 13, " MELDUNG ", 35},
      {10, 3, 20, 6, "", 0},
  };
  for (const auto& c : cases) {
    Console con;
    rahmen(con, c.x1, c.y1, c.x2, c.y2, c.title);
    std::string want = frame_row(c.x1, c.x2, c.y1, c.y1, c.y2);
    if (c.from > 0) want.replace(static_cast<std::size_t>(c.from - c.x1), c.title.size(), c.title);
    EXPECT_EQ(cells(con, c.x1, c.y1, c.x2 - c.x1 + 1), want) << c.title.size() << " characters";
  }
}

// The frame's last corner falls on column 80 of row 25, where ordinary text output would move the
// screen up. Row 19 lies just above the frame and would then hold the old row 20, which the
// pattern makes visible.
TEST(Rahmen, FrameOnTheScreenEdgeDoesNotScroll) {
  Console con;
  test::fill_pattern(con);
  const std::string row19 = screen_row(con.screen, 19);
  rahmen(con, 70, 20, 80, 25, "");
  EXPECT_EQ(screen_row(con.screen, 19), row19);
  for (int y = 20; y <= 25; ++y) EXPECT_EQ(cells(con, 70, y, 11), frame_row(70, 80, y, 20, 25)) << y;
}

TEST(Rahmen, InvalidRectangleChangesNothing) {
  Console con;
  test::fill_pattern(con);
  const Screen before = con.screen;
  // One rule is broken per call: a left column below 1, a right column above 80, and a top row
  // below the bottom row.
  rahmen(con, 0, 10, 20, 13, "X");
  rahmen(con, 60, 10, 81, 13, "X");
  rahmen(con, 20, 13, 30, 10, "X");
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(screen_row(con.screen, y), screen_row(before, y));
}

// Runs message(txt) and returns the screen as it stood while the box waited.
struct BoxRun {
  Screen during;
  Screen after;
  // -2 differs from every key used here and from the -1 that the scripted source returns when it
  // has run out.
  int key = -2;
  int waits = 0;
};

BoxRun run_box(const std::string& txt, bool pattern = true, std::deque<int> waiting = {}, std::deque<int> later = {'\r'}) {
  auto k = std::make_shared<test::ScriptedKeys>();
  std::string sink;
  Console con = make_test_console(&sink, test::scripted(k));
  if (pattern) test::fill_pattern(con);
  BoxRun r;
  // Filling the script after the console is built works because the key source shares ownership of
  // the same ScriptedKeys object.
  k->waiting = std::move(waiting);
  k->later = std::move(later);
  // The snapshot has to be taken inside the wait, because the box is gone again once message
  // returns. The references to r and con stay valid, since the hook runs only during the call
  // below.
  k->on_wait = [&] { r.during = con.screen; };
  r.key = message(con, txt);
  r.after = con.screen;
  r.waits = k->waits;
  return r;
}

std::string row_of(const Screen& s, int x, int y, int n) {
  return screen_row(s, y).substr(static_cast<std::size_t>(x - 1), static_cast<std::size_t>(n));
}

TEST(Message, SystemFehlerBox) {
  const BoxRun r = run_box("SYSTEM-FEHLER", false);
  EXPECT_EQ(row_of(r.during, 28, 10, 24), cp437("╔══════ MELDUNG ═══════╗"));
  EXPECT_EQ(row_of(r.during, 28, 11, 24), cp437("║SYSTEM-FEHLER         ║"));
  EXPECT_EQ(row_of(r.during, 28, 12, 24), cp437("║-->Taste drücken      ║"));
  EXPECT_EQ(row_of(r.during, 28, 13, 24), cp437("╚══════════════════════╝"));
  EXPECT_EQ(row_of(r.during, 35, 10, 9), " MELDUNG ");
  EXPECT_EQ(row_of(r.during, 27, 11, 1), " ");
  EXPECT_EQ(row_of(r.during, 52, 11, 1), " ");
  EXPECT_EQ(r.waits, 1);
}

TEST(Message, BoxColumnsFollowTheTextLength) {
  struct Case {
    std::size_t length;
    int x1, x2;
  };
  // Up to 20 characters the box keeps its smallest size, columns 28 to 51. Beyond that the inside
  // is the text plus two blanks: 21 characters need 23 columns (28 to 52), 22 need 24 (27 to 52).
  // From 75 on it stays at columns 1 to 79, with 77 inside.
  const Case cases[] = {{0, 28, 51}, {13, 28, 51}, {20, 28, 51}, {21, 28, 52}, {22, 27, 52}, {75, 1, 79}, {90, 1, 79}, {400, 1, 79}};
  for (const auto& c : cases) {
    std::string txt;
    // Cycling through the alphabet makes a shifted or wrongly cut text differ from the expected
    // one, which a single repeated letter would not show.
    for (std::size_t i = 0; i < c.length; ++i) txt += static_cast<char>('A' + i % 26);
    const BoxRun r = run_box(txt);
    SCOPED_TRACE(c.length);
    EXPECT_EQ(row_of(r.during, c.x1, 10, 1), cp437("╔"));
    EXPECT_EQ(row_of(r.during, c.x2, 10, 1), cp437("╗"));
    EXPECT_EQ(row_of(r.during, c.x1, 13, 1), cp437("╚"));
    EXPECT_EQ(row_of(r.during, c.x2, 13, 1), cp437("╝"));
    // The text is cut to 75 characters; at least two blanks stay on its right.
    const std::string shown = txt.substr(0, std::min<std::size_t>(txt.size(), 75));
    const int inner = c.x2 - c.x1 - 1;
    EXPECT_EQ(row_of(r.during, c.x1 + 1, 11, inner), shown + std::string(static_cast<std::size_t>(inner) - shown.size(), ' '));
    EXPECT_GE(inner - static_cast<int>(shown.size()), 2);
    // Cell indexes are 0-based, so the column left of the box is index x1 - 2. For a box starting
    // in column 1 that would be -1, outside the row.
    if (c.x1 > 1) {
      EXPECT_EQ(r.during.cell[10][c.x1 - 2].ch, r.after.cell[10][c.x1 - 2].ch);  // column left of the box
    }
    EXPECT_EQ(r.during.cell[10][c.x2].ch, r.after.cell[10][c.x2].ch);  // column right of the box untouched
  }
}

TEST(Message, RestoresEveryCellItCoveredAndParksTheCursor) {
  auto k = std::make_shared<test::ScriptedKeys>();
  Console con = make_test_console(nullptr, test::scripted(k));
  test::fill_pattern(con);
  k->later = {'n'};
  const Screen before = con.screen;
  // 75 characters give the widest box, so this covers the largest area that has to be saved and
  // put back. Attributes are compared too, as text rows alone would not reveal a lost colour.
  message(con, std::string(75, 'M'));
  for (int y = 0; y < kScreenRows; ++y) {
    for (int x = 0; x < kScreenCols; ++x) {
      EXPECT_EQ(con.screen.cell[y][x].ch, before.cell[y][x].ch) << x + 1 << "," << y + 1;
      EXPECT_EQ(con.screen.cell[y][x].attr, before.cell[y][x].attr) << x + 1 << "," << y + 1;
    }
  }
  EXPECT_EQ(con.screen.curx, 1);
  EXPECT_EQ(con.screen.cury, 22);
}

TEST(Message, KeysTypedBeforeTheBoxDoNotCloseIt) {
  // Had a waiting key been accepted, the result would be 'j' with no wait at all. One wait shows
  // that the three old keys were discarded first.
  const BoxRun r = run_box("Frage", true, {'j', 'y', 27}, {'n'});
  EXPECT_EQ(r.key, 'n');
  EXPECT_EQ(r.waits, 1);
}

TEST(Message, ReturnsTheKeyPressed) {
  // 0xE1 guards against sign extension: it must come back as 225, not as a negative char value.
  for (int key : {int{'j'}, int{'J'}, int{'y'}, int{'Y'}, int{'n'}, 27, int{'\r'}, 0xE1}) {
    const BoxRun r = run_box("Frage", true, {}, {key});
    EXPECT_EQ(r.key, key);
  }
}

TEST(Message, ExtendedKeyGivesZeroAndLeavesItsSecondCode) {
  auto k = std::make_shared<test::ScriptedKeys>();
  Console con = make_test_console(nullptr, test::scripted(k));
  // The 0 alone closes the box. The 59 stays queued, so the next read from the key source gets it.
  k->later = {0, 59};
  EXPECT_EQ(message(con, "F1?"), 0);
  ASSERT_EQ(k->later.size(), 1u);
  EXPECT_EQ(k->later.front(), 59);
}

TEST(Message, KeySourceThatNeverRunsDryCannotHoldTheBoxOpen) {
  KeySource endless;
  // With kbhit permanently true, discarding old keys until none is left would loop forever. The
  // discarding has to be bounded, and a failure here shows up as a hanging test.
  endless.kbhit = [] { return true; };
  endless.getch = [] { return 'x'; };
  Console con = make_test_console(nullptr, endless);
  EXPECT_EQ(message(con, "Dauerfeuer"), 'x');
}

}  // namespace
}  // namespace zorbel
