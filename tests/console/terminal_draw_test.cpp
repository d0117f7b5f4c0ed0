// The terminal back end's drawing, captured as bytes and replayed on a small
// terminal: what the terminal shows must always match the model, and only the
// cells that changed are sent.
#include <gtest/gtest.h>

#include <random>

#include "console_fixture.hpp"

namespace zorbel {
namespace {

// The console keeps writing to sink after this returns, so the string must outlive it. Without the
// mode set here it would write transcript lines instead of drawing.
Console terminal_console(std::string* sink) {
  Console con = make_test_console(sink);
  con.mode = ConsoleMode::Terminal;
  return con;
}

void expect_replay_matches(const test::MiniTerminal& t, const Console& con) {
  // The text after the check is evaluated only on failure, so front() is not called on an empty
  // list.
  EXPECT_TRUE(t.unexpected.empty()) << t.unexpected.front();
  for (int y = 1; y <= kScreenRows; ++y) EXPECT_EQ(t.grid[y - 1], screen_row(con.screen, y)) << "row " << y;
  EXPECT_EQ(t.x, con.screen.curx);
  EXPECT_EQ(t.y, con.screen.cury);
}

TEST(TerminalDraw, FirstFlushClearsTheTerminalAndDrawsTheModel) {
  std::string sink;
  Console con = terminal_console(&sink);
  con_clrscr(con);
  rahmen(con, 1, 1, 75, 20, " VORTALIN r3.1 ");
  pr_Text(con);
  // A search from the right limited to position 0 is a test for a prefix. The prefix is 7 bytes
  // long, so the next search starts behind it.
  ASSERT_EQ(sink.rfind("\x1b[H\x1b[2J", 0), 0u);
  EXPECT_EQ(sink.find("\x1b[2J", 7), std::string::npos);  // cleared once only
  test::MiniTerminal t;
  t.feed(sink);
  expect_replay_matches(t, con);
  EXPECT_NE(sink.find("╔"), std::string::npos);
}

TEST(TerminalDraw, SendsOnlyTheCellsThatChanged) {
  std::string sink;
  Console con = terminal_console(&sink);
  pr_Prozent(con, 50);
  sink.clear();
  pr_Prozent(con, 51);
  // Only the second digit differs between 50 and 51. It is sent to row 13, column 13, and the
  // cursor then goes back to column 20.
  EXPECT_EQ(sink, "\x1b[13;13H1\x1b[13;20H");
  sink.clear();
  pr_Prozent(con, 51);
  EXPECT_EQ(sink, "");  // nothing changed, the cursor did not move
  con_gotoxy(con, 1, 22);
  con_flush(con);
  EXPECT_EQ(sink, "\x1b[22;1H");
}

// The program's terminal draws a line's counters at most every draw_every_ms;
// the next status text, a pause or a wait draws what is left, so the terminal
// ends as the model whatever was skipped.
TEST(TerminalDraw, LineCountersWaitForTheNextDrawWhenThrottled) {
  std::string sink;
  Console con = terminal_console(&sink);
  con.draw_every_ms = 1000000;  // nothing is due again within the test
  pr_Info(con, "Daten werden analysiert und gelesen.");
  const std::size_t drawn = sink.size();
  for (int n = 1; n <= 50; ++n) pr_Line(con, 7, n);
  pr_Prozent(con, 40);
  EXPECT_EQ(sink.size(), drawn) << "a counter drawn before it was due";
  test::MiniTerminal t;
  pr_Block(con, 3);  // a status text draws what is left
  t.feed(sink);
  expect_replay_matches(t, con);
  EXPECT_EQ(t.grid[14].substr(2, 24), "Zeile: 7     Versuche: 5");
  pr_Line(con, 8, 1);
  con_pause(con, 1);  // as a pause does
  test::MiniTerminal after_pause;
  after_pause.feed(sink);
  expect_replay_matches(after_pause, con);
  // Without a period, every counter is drawn at once.
  std::string all;
  Console unthrottled = terminal_console(&all);
  pr_Line(unthrottled, 9, 1);
  test::MiniTerminal u;
  u.feed(all);
  expect_replay_matches(u, unthrottled);
}

TEST(TerminalDraw, ControlBytesOfANameAreDrawnAsGlyphs) {
  std::string sink;
  Console con = terminal_console(&sink);
  // The literal is split because \x9b followed by 1 would be read as one longer hex escape.
  const std::string name("\x1b[2J\x07\r\n\x9b" "1m\x00", 10);
  pr_File(con, name);
  pr_Info(con, name);
  for (char ch : sink) {
    const auto c = static_cast<unsigned char>(ch);
    // ESC has to be allowed because the drawing uses it for its own cursor moves. An ESC sent on
    // from the name shows up in the replay instead, where the grid would no longer equal the
    // model.
    EXPECT_TRUE(c >= 0x20 || c == 0x1b) << "byte " << static_cast<int>(c);
  }
  test::MiniTerminal t;
  t.feed(sink);
  expect_replay_matches(t, con);
  // Row 3 from column 3 on: 15 characters of label and 10 of name. The grid holds the model's
  // one-byte characters, not UTF-8.
  EXPECT_EQ(t.grid[2].substr(2, 25), "Scanner Datei: " + name);
}

TEST(TerminalDraw, MessageBoxIsShownWhileWaitingAndRemovedAfter) {
  auto k = std::make_shared<test::ScriptedKeys>();
  std::string sink;
  Console con = make_test_console(&sink, test::scripted(k));
  con.mode = ConsoleMode::Terminal;
  rahmen(con, 1, 1, 75, 20, " VORTALIN r3.1 ");
  pr_Block(con, 2);
  const Screen before = con.screen;
  test::MiniTerminal t;
  k->later = {'n'};
  // Runs while message waits for its key, so the replayed terminal shows the open box. Clearing
  // the sink leaves only the box's removal for the feed after the call.
  k->on_wait = [&] {
    t.feed(sink);
    sink.clear();
    EXPECT_EQ(t.grid[9].substr(27, 24), cp437("╔══════ MELDUNG ═══════╗"));
    EXPECT_EQ(t.grid[10].substr(28, 13), "SYSTEM-FEHLER");
  };
  EXPECT_EQ(message(con, "SYSTEM-FEHLER"), 'n');
  EXPECT_EQ(k->waits, 1);
  t.feed(sink);
  expect_replay_matches(t, con);
  for (int y = 1; y <= kScreenRows; ++y) EXPECT_EQ(t.grid[y - 1], screen_row(before, y));
  // The cursor does not return to row 17, where pr_Block left it.
  EXPECT_EQ(t.y, 22);
}

// Seeded random sequences of printer calls: after each call the replayed
// terminal equals the model.
TEST(TerminalDraw, ReplayFollowsTheModelThroughAnyPrinterSequence) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    std::string sink;
    Console con = terminal_console(&sink);
    test::MiniTerminal t;
    rahmen(con, 1, 1, 75, 20, " VORTALIN r3.1 ");
    int cnt = 3;
    for (int step = 0; step < 60; ++step) {
      // v runs from -100 to 1899, so the printers also get negative numbers. The remainder in case
      // 2 keeps the sign and lies between -100 and 100.
      const int v = static_cast<int>(rng() % 2000) - 100;
      switch (rng() % 10) {
        case 0: pr_Line(con, v, v * 3); break;
        case 1: pr_LineECC(con, v, v); break;
        case 2: pr_Prozent(con, v % 101); break;
        case 3: pr_NeuBlock(con); break;
        case 4: pr_Blockname(con, std::string(static_cast<std::size_t>(rng() % 14), static_cast<char>(rng())), v, v + 1, v * 1000L, v); break;
        case 5: pr_Info(con, std::string(static_cast<std::size_t>(rng() % 90), static_cast<char>('A' + rng() % 26))); break;
        case 6: pr_Infocnt(con, 12, &cnt, v); break;
        case 7: pr_Block(con, v); break;
        case 8: pr_Pixel(con, v, v + 7, static_cast<int>(rng() % 3)); break;
        default: pr_File(con, std::string(static_cast<std::size_t>(rng() % 20), static_cast<char>(rng()))); break;
      }
      // Feeding after each step ties a mismatch to the call that caused it. The first feed also
      // carries the frame drawn before the loop.
      t.feed(sink);
      sink.clear();
      ASSERT_TRUE(t.unexpected.empty()) << "seed " << seed << " step " << step << ": " << t.unexpected.front();
      for (int y = 1; y <= kScreenRows; ++y) ASSERT_EQ(t.grid[y - 1], screen_row(con.screen, y)) << "seed " << seed << " step " << step;
    }
  }
}

TEST(TerminalDraw, TextBelowTheFrameIsNotOverwrittenByLaterFlushes) {
  std::string sink;
  Console con = terminal_console(&sink);
  pr_Block(con, 1);
  con_gotoxy(con, 1, 22);
  con_stdout(con, "Ende\n");  // not in raw mode here: passed through as it is
  EXPECT_EQ(sink.substr(sink.size() - 12), "\x1b[22;1HEnde\n");
  sink.clear();
  con_stdout(con, "Zwei\n");
  terminal_restore(con);
  EXPECT_EQ(sink, "Zwei\n");  // follows the first text; the cursor stays behind it
  sink.clear();
  pr_Block(con, 2);  // a later change is still drawn, with the cursor placed after it
  // "1 Block" and "2 Blöcke" share the cells of B, l, c and k, so only columns 3, 7 and 10 onward
  // are sent. The 16 characters from column 10 end in column 25, which puts the cursor at 26.
  EXPECT_EQ(sink, "\x1b[17;3H2\x1b[17;7Hö\x1b[17;10He gelesen und ok\x1b[17;26H");
}

}  // namespace
}  // namespace zorbel
