// The double-line frame and the message box that waits for a key.
#include <algorithm>
#include <array>

#include "backend.hpp"

namespace zorbel {
namespace {

constexpr char kEdgeH = '\xCD';    // ═
constexpr char kEdgeV = '\xBA';    // ║
constexpr char kTopLeft = '\xC9';  // ╔
constexpr char kTopRight = '\xBB'; // ╗
constexpr char kBotLeft = '\xC8';  // ╚
constexpr char kBotRight = '\xBC'; // ╝

// The message box: rows 10 to 13; texts beyond 75 characters would push its
// left edge off the screen, so they are cut for the box (the transcript keeps them whole).
constexpr int kBoxTop = 10;
constexpr int kBoxBottom = 13;
constexpr std::size_t kBoxTextMax = 75;
// Keys thrown away before the box waits: enough for any typed-ahead burst, and
// a bound so that a key source that never runs dry cannot hold the box open.
constexpr int kDiscardMax = 4096;

// Frame characters go straight into their cells: a frame that touches column
// 80 must not wrap the cursor, nor one touching (80, 25) scroll the screen.
void put(Console& con, int x, int y, char ch) {
  con.screen.cell[y - 1][x - 1] = ScreenCell{static_cast<uint8_t>(ch), detail::kTextAttr};
}

}  // namespace

int rahmen(Console& con, int x1, int y1, int x2, int y2, std::string_view txt) {
  if (x1 < 1 || y1 < 1 || x2 > kScreenCols || y2 > kScreenRows || x1 > x2 || y1 > y2) return 0;
  con_gotoxy(con, x1, y1);
  con_window(con, x1, y1, x2, y2);
  con_clrscr(con);
  con_window(con, 1, 1, kScreenCols, kScreenRows);
  for (int x = x1; x <= x2; ++x) {
    put(con, x, y1, kEdgeH);
    put(con, x, y2, kEdgeH);
  }
  for (int y = y1; y <= y2; ++y) {
    put(con, x1, y, kEdgeV);
    put(con, x2, y, kEdgeV);
  }
  put(con, x1, y1, kTopLeft);
  put(con, x2, y1, kTopRight);
  put(con, x1, y2, kBotLeft);
  put(con, x2, y2, kBotRight);
  con_gotoxy(con, std::min(x2 + 1, kScreenCols), y2);  // behind the last corner
  // Any title longer than the screen is too long for every frame; capping the
  // length first keeps the int conversion exact.
  const int len = static_cast<int>(std::min<std::size_t>(txt.size(), kScreenCols + 1));
  if (len <= x2 - x1) {
    const int from = (x1 + x2) / 2 - len / 2;
    for (int i = 0; i < len; ++i) put(con, from + i, y1, txt[static_cast<std::size_t>(i)]);
    con_gotoxy(con, std::min(from + len, kScreenCols), y1);
  }
  con_flush(con);
  return 0;
}

int message(Console& con, std::string_view txt) {
  const std::string_view shown = txt.substr(0, std::min(txt.size(), kBoxTextMax));
  const int len = std::max(static_cast<int>(shown.size()) + 2, 22);
  const int x1 = 40 - len / 2 - 1;
  const int x2 = x1 + len + 1;

  // What the box covers, characters and attributes: 4 rows of 80 cells.
  std::array<ScreenCell, 4 * kScreenCols> saved{};
  for (int y = kBoxTop; y <= kBoxBottom; ++y) {
    for (int x = x1; x <= x2; ++x) saved[static_cast<std::size_t>((y - kBoxTop) * kScreenCols + x - 1)] = con.screen.cell[y - 1][x - 1];
  }

  rahmen(con, x1, kBoxTop, x2, kBoxBottom, " MELDUNG ");
  con_gotoxy(con, x1 + 1, kBoxTop + 1);
  con_write(con, shown);
  con_gotoxy(con, x1 + 1, kBoxTop + 2);
  con_write(con, cp437("-->Taste drücken"));
  con_flush(con);
  detail::transcript_line(con, "MELDUNG: " + std::string(txt));
  if (con.boxes) con.boxes(txt);

  // Only a key pressed while the box is up may close it.
  for (int n = 0; n < kDiscardMax && con_kbhit(con); ++n) con_getch(con);
  const int key = con_getch(con);

  for (int y = kBoxTop; y <= kBoxBottom; ++y) {
    for (int x = x1; x <= x2; ++x) con.screen.cell[y - 1][x - 1] = saved[static_cast<std::size_t>((y - kBoxTop) * kScreenCols + x - 1)];
  }
  con_gotoxy(con, 1, 22);
  con_flush(con);
  return key;
}

}  // namespace zorbel
