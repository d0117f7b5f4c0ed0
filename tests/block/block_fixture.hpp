// Whole printed blocks read by dorecog: a block drawn alone on a page and
// served as the reader's line store, its payload kept in the block as read
// (in a scratch directory, so a test can see that nothing is written), and
// keys scripted for the question boxes and for ESC.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/printed.hpp"
#include "support/reader.hpp"
#include "support/scratch.hpp"
#include "zorbel/block.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"
#include "zorbel/print.hpp"
#include "zorbel/sim.hpp"
#include "zorbel/recog.hpp"
#include "zorbel/state.hpp"

namespace zorbel::blocktest {

namespace zp = zorbel::print;
using support::PrintedAlone;

inline constexpr const char* kLineQuestion = "MELDUNG: Fehler im Block, für ignorieren drücken Sie die Taste j";
inline constexpr const char* kBlockQuestion = "MELDUNG: Block CRC falsch, für ignorieren drücken Sie die Taste j";

class LineLoop : public ::testing::Test {
 protected:
  LineLoop() { fresh_run(); }

  // A new reader (with a console and keys of its own).
  void fresh_run() {
    rdp = std::make_unique<support::ConsoleReader>();
    transcript.clear();
    answers.clear();
    esc_after = -1;
    esc_sent = false;
    KeySource keys;
    keys.kbhit = [this] { return esc_due(); };
    keys.getch = [this] {
      if (esc_due()) {
        esc_sent = true;
        return kEsc;
      }
      if (answers.empty()) return int{'\r'};
      const int k = answers.front();
      answers.pop_front();
      return k;
    };
    rd().con = make_test_console(&transcript, keys);
  }
  support::ConsoleReader& rd() { return *rdp; }
  const support::ConsoleReader& rd() const { return *rdp; }

  // ESC waits once `esc_after` data lines have been handed to getdata.
  bool esc_due() const { return esc_after >= 0 && !esc_sent && rd().smp.ok_Line >= esc_after; }

  // One dorecog call down the middle of the block, from the top of the page.
  int read(const PrintedAlone& b) {
    zorbel::sim::store_from_bitmap(rd().store, b.page);
    xoff = b.page.width / 2;
    yoff = 1;
    return dorecog(rd(), &xoff, &yoff, &dx, &dy);
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(transcript);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  bool shows(const std::string& line) const {
    for (const std::string& l : lines())
      if (l == line) return true;
    return false;
  }
  // The question boxes shown, in order.
  std::vector<std::string> boxes() const {
    std::vector<std::string> out;
    for (const std::string& l : lines())
      if (l.rfind("MELDUNG: ", 0) == 0) out.push_back(l);
    return out;
  }
  // The payload as the block read it.
  std::string temp() const { return std::string(rd().blk.payload.begin(), rd().blk.payload.end()); }

  support::ScratchDir scratch;
  std::string transcript;
  std::unique_ptr<support::ConsoleReader> rdp;
  std::deque<int> answers;  // keys typed at question boxes, then '\r'
  int esc_after = -1;
  bool esc_sent = false;
  int xoff = 0, yoff = 0, dx = 0, dy = 0;
};

// The printed lines of a data block carrying `payload`.
inline std::vector<zp::LineBytes> data_lines(const std::string& payload) {
  return zp::block_lines(support::data_block(payload));
}

}  // namespace zorbel::blocktest
