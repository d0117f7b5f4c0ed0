// Whole printed blocks read by dorecog: a block drawn alone on a page and
// served as the run's line store, a run whose payload goes to memory (in a
// scratch directory, so a test can see that nothing is written), and keys
// scripted for the question boxes and for ESC.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "support/printed.hpp"
#include "support/scratch.hpp"
#include "zorbel/block.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"
#include "zorbel/print.hpp"
#include "zorbel/sim.hpp"
#include "zorbel/recog.hpp"
#include "zorbel/run.hpp"
#include "zorbel/state.hpp"

namespace zorbel::blocktest {

namespace zp = zorbel::print;
using support::PrintedAlone;

inline constexpr const char* kLineQuestion = "MELDUNG: Fehler im Block, für ignorieren drücken Sie die Taste j";
inline constexpr const char* kBlockQuestion = "MELDUNG: Block CRC falsch, für ignorieren drücken Sie die Taste j";

class LineLoop : public ::testing::Test {
 protected:
  LineLoop() { fresh_run(); }

  // A new run; the payload of the last one stays until a payload is opened.
  void fresh_run() {
    run = zorbel::Run{};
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
    run.con = make_test_console(&transcript, keys);
    run.sink = memory_sink(&received);
  }

  // ESC waits once `esc_after` data lines have been handed to getdata.
  bool esc_due() const { return esc_after >= 0 && !esc_sent && run.smp.ok_Line >= esc_after; }

  // One dorecog call down the middle of the block, from the top of the page.
  int read(const PrintedAlone& b) {
    zorbel::sim::store_from_bitmap(run.store, b.page);
    xoff = b.page.width / 2;
    yoff = 1;
    return dorecog(run, &xoff, &yoff, &dx, &dy);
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
  // The payload as the sink received it.
  std::string temp() const { return std::string(received.begin(), received.end()); }

  support::ScratchDir scratch;
  std::string transcript;
  zorbel::Run run;
  std::vector<uint8_t> received;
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
