// Helpers of the image tests: a console that records every message box, and
// the rows of a store read back as bytes.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/pcx_fixture.hpp"
#include "zorbel/console.hpp"
#include "zorbel/image.hpp"

namespace zorbel::support {

// A test console whose key source notes the text row of each message box
// (row 11) while the box waits for its key, and the console as the
// observer the image stage reports to. Not movable: the key source and the
// observer refer to the console inside it.
struct BoxConsole {
  std::string transcript;
  std::vector<std::string> boxes;
  Console con;

  BoxConsole()
      : con(make_test_console(&transcript, KeySource{[] { return false; },
                                                     [this] {
                                                       boxes.push_back(screen_row(con.screen, 11));
                                                       return '\r';
                                                     }})) {}
  Observer obs = console_observer(con);
  BoxConsole(const BoxConsole&) = delete;
  BoxConsole& operator=(const BoxConsole&) = delete;

  std::string row(int n) const { return screen_row(con.screen, n); }
};

// Screen text from column `col` on, trailing blanks removed.
inline std::string field(const std::string& row, int col) {
  std::string s = row.substr(static_cast<std::size_t>(col - 1));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The decoded bytes of every line of the store, one after the other.
inline Bytes store_bytes(const LineStore& store) {
  Bytes all;
  for (int y = 0; y < store.picturey; ++y) {
    const uint8_t* line = store.lineptrptr[static_cast<std::size_t>(y)];
    if (line == nullptr) throw std::runtime_error("line not resident");
    all.insert(all.end(), line, line + store.lineCnt);
  }
  return all;
}

inline int resident_lines(const LineStore& store) {
  int n = 0;
  for (const auto& p : store.lineptrptr) n += p ? 1 : 0;
  return n;
}

// Open descriptors of this process: a function that leaves a file open shows here.
inline int open_fds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

}  // namespace zorbel::support
