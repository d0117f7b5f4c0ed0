// Helpers for the console tests: reading cells of the model, a scripted key
// source, and a small terminal that replays the terminal back end's output.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zorbel/console.hpp"

namespace zorbel::test {

// `n` characters of row `y` from column `x` (1-based).
inline std::string cells(const Console& con, int x, int y, int n) {
  return screen_row(con.screen, y).substr(static_cast<std::size_t>(x - 1), static_cast<std::size_t>(n));
}

// Fills every cell with a pattern that no printer writes, so that a test sees
// exactly which cells a call touched.
inline void fill_pattern(Console& con) {
  for (int y = 0; y < kScreenRows; ++y) {
    for (int x = 0; x < kScreenCols; ++x) {
      con.screen.cell[y][x].ch = static_cast<uint8_t>('a' + (x + y) % 26);
      con.screen.cell[y][x].attr = static_cast<uint8_t>(0x10 + (x * 7 + y) % 0x60);
    }
  }
}

// Keys for a test: `waiting` are already typed when the call starts (kbhit
// sees them), `later` are typed only once the program waits for a key.
// on_wait runs each time getch has to wait, with the screen as it stands.
struct ScriptedKeys {
  std::deque<int> waiting;
  std::deque<int> later;
  int waits = 0;
  std::function<void()> on_wait;
};

inline KeySource scripted(std::shared_ptr<ScriptedKeys> k) {
  KeySource keys;
  keys.kbhit = [k] { return !k->waiting.empty(); };
  keys.getch = [k] {
    if (!k->waiting.empty()) {
      const int c = k->waiting.front();
      k->waiting.pop_front();
      return c;
    }
    ++k->waits;
    if (k->on_wait) k->on_wait();
    if (k->later.empty()) return -1;  // the test typed nothing more
    const int c = k->later.front();
    k->later.pop_front();
    return c;
  };
  return keys;
}

// Replays terminal output: cursor addressing (ESC [ row ; col H, ESC [ H),
// clearing (ESC [ 2 J) and UTF-8 glyphs, on an 80 x 25 grid of code page 437
// bytes. Anything else is recorded as unexpected.
struct MiniTerminal {
  std::string grid[kScreenRows];
  int x = 1, y = 1;
  std::vector<std::string> unexpected;
  bool allow_newlines = false;  // CR and LF of text written below the frame

  MiniTerminal() { clear(); }
  void clear() {
    for (auto& r : grid) r.assign(kScreenCols, ' ');
  }
  void feed(const std::string& bytes);
};

inline void MiniTerminal::feed(const std::string& bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b) {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
        unexpected.push_back("lone ESC");
        ++i;
        continue;
      }
      std::size_t j = i + 2;
      while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) ++j;
      if (j >= bytes.size()) {
        unexpected.push_back("cut escape");
        break;
      }
      const std::string params = bytes.substr(i + 2, j - i - 2);
      const char final = bytes[j];
      if (final == 'H') {
        int row = 1, col = 1;
        if (!params.empty() && std::sscanf(params.c_str(), "%d;%d", &row, &col) != 2) unexpected.push_back("H " + params);
        y = row;
        x = col;
      } else if (final == 'J' && params == "2") {
        clear();
      } else {
        unexpected.push_back(std::string("CSI ") + params + final);
      }
      i = j + 1;
      continue;
    }
    if (allow_newlines && (c == '\r' || c == '\n')) {
      if (c == '\r') x = 1;
      else if (y < kScreenRows) ++y;
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7f) {
      unexpected.push_back("control " + std::to_string(c));
      ++i;
      continue;
    }
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const std::string glyph = cp437(bytes.substr(i, len));
    if (x >= 1 && x <= kScreenCols && y >= 1 && y <= kScreenRows) grid[y - 1][static_cast<std::size_t>(x - 1)] = glyph.empty() ? '?' : glyph[0];
    else unexpected.push_back("glyph off the grid");
    ++x;  // the back end addresses every run anew, so no wrap is modelled
    i += len;
  }
}

}  // namespace zorbel::test
