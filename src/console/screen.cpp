// The screen model: cells, cursor and output window, with the behaviour of the
// PC text console (window-relative cursor, wrap at the window's right edge,
// scrolling past its bottom row). Every printer goes through these functions.
#include <algorithm>
#include <cerrno>
#include <ctime>

#include "backend.hpp"

namespace zorbel {
namespace {

// A caller may have left a field of the plain struct out of range: pull window
// and cursor back onto the screen before any cell is touched.
void normalize(Screen& s) {
  s.winx1 = std::clamp(s.winx1, 1, kScreenCols);
  s.winx2 = std::clamp(s.winx2, s.winx1, kScreenCols);
  s.winy1 = std::clamp(s.winy1, 1, kScreenRows);
  s.winy2 = std::clamp(s.winy2, s.winy1, kScreenRows);
  s.curx = std::clamp(s.curx, s.winx1, s.winx2);
  s.cury = std::clamp(s.cury, s.winy1, s.winy2);
}

ScreenCell& at(Screen& s, int x, int y) { return s.cell[y - 1][x - 1]; }

void blank_row(Screen& s, int y) {
  for (int x = s.winx1; x <= s.winx2; ++x) at(s, x, y) = ScreenCell{' ', detail::kTextAttr};
}

// The window moves up one row; its bottom row becomes blank.
void scroll_up(Screen& s) {
  for (int y = s.winy1; y < s.winy2; ++y) {
    for (int x = s.winx1; x <= s.winx2; ++x) at(s, x, y) = at(s, x, y + 1);
  }
  blank_row(s, s.winy2);
}

}  // namespace

void con_clrscr(Console& con) {
  Screen& s = con.screen;
  normalize(s);
  for (int y = s.winy1; y <= s.winy2; ++y) blank_row(s, y);
  s.curx = s.winx1;
  s.cury = s.winy1;
}

// Positions are relative to the output window; one outside it is ignored, as
// the PC console did.
void con_gotoxy(Console& con, int x, int y) {
  Screen& s = con.screen;
  normalize(s);
  if (x < 1 || y < 1 || x > s.winx2 - s.winx1 + 1 || y > s.winy2 - s.winy1 + 1) return;
  s.curx = s.winx1 + x - 1;
  s.cury = s.winy1 + y - 1;
}

void con_write(Console& con, std::string_view cp437_text) {
  Screen& s = con.screen;
  normalize(s);
  for (char c : cp437_text) {
    at(s, s.curx, s.cury) = ScreenCell{static_cast<uint8_t>(c), detail::kTextAttr};
    if (++s.curx <= s.winx2) continue;
    s.curx = s.winx1;
    if (++s.cury <= s.winy2) continue;
    s.cury = s.winy2;
    scroll_up(s);
  }
}

// An invalid window is ignored; a valid one takes the cursor to its top left.
void con_window(Console& con, int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > kScreenCols || y2 > kScreenRows || x1 > x2 || y1 > y2) return;
  Screen& s = con.screen;
  s.winx1 = x1;
  s.winy1 = y1;
  s.winx2 = x2;
  s.winy2 = y2;
  s.curx = x1;
  s.cury = y1;
}

// Without a key source nothing is ever waiting and Enter is the key read: a
// message box then closes at once, as in batch mode.
bool con_kbhit(Console& con) { return con.keys.kbhit ? con.keys.kbhit() : false; }

// The screen is drawn in full before anything waits: a key, or a pause.
int con_getch(Console& con) {
  con_flush(con);
  return con.keys.getch ? con.keys.getch() : '\r';
}

void con_pause(Console& con, int ms) {
  if (con.mode != ConsoleMode::Terminal || ms <= 0) return;
  con_flush(con);
  timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

namespace {

long long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

void con_flush(Console& con) {
  if (con.mode != ConsoleMode::Terminal) return;
  detail::terminal_draw(con);
  if (con.draw_every_ms > 0) con.drawn_at_ms = now_ms();
}

void con_flush_soon(Console& con) {
  if (con.mode != ConsoleMode::Terminal) return;
  if (con.draw_every_ms > 0 && now_ms() - con.drawn_at_ms < con.draw_every_ms) return;
  con_flush(con);
}

std::string screen_row(const Screen& s, int row) {
  if (row < 1 || row > kScreenRows) return {};
  std::string text(kScreenCols, ' ');
  for (int x = 0; x < kScreenCols; ++x) text[static_cast<std::size_t>(x)] = static_cast<char>(s.cell[row - 1][x].ch);
  return text;
}

void con_stdout(Console& con, std::string_view utf8) {
  if (con.mode == ConsoleMode::Batch) {
    detail::transcript_flush_pending(con);
    detail::emit(con, utf8);
    return;
  }
  con_flush(con);
  if (con.std_out) {
    // The screen is drawn on the terminal; the text goes to standard output.
    con.std_out(utf8);
    return;
  }
  if (!detail::terminal_raw_on()) {
    detail::emit(con, utf8);
  } else {
    // Raw mode: a bare line feed would not return the carriage.
    std::string text;
    for (char c : utf8) {
      if (c == '\n') text += '\r';
      text += c;
    }
    detail::emit(con, text);
  }
  // The terminal's cursor now stands behind the text. Taking the model's cursor
  // as shown keeps a flush without changes (terminal_restore at the end, or the
  // next text) from pulling it back over what was just written.
  con.shown.curx = con.screen.curx;
  con.shown.cury = con.screen.cury;
}

}  // namespace zorbel
