// Shared pieces of the run-stage tests: a scratch directory per test, a run
// with a transcript console and scripted keys, small files, PCX fixtures
// and a recognizer that plays back scripted results.
#pragma once

#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "zorbel/run.hpp"
#include "zorbel/state.hpp"
#include "zorbel/store.hpp"

namespace zorbel::test {

// Every test runs in a directory of its own, made with mkdtemp; the old
// working directory is restored and the scratch directory removed afterwards.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A run whose console appends its transcript to `transcript`. Keys: none
  // waiting, getch gives the scripted keys in turn, then '\r'.
  void fresh_run();
  // The column search over `store` with the console looking on, every
  // attempt through `steps` as the program stores it, and the image's end.
  void search(const Recognizer& recognizer, const BlockSteps& steps = fragment_steps());

  std::string dir;
  std::string transcript;
  zorbel::Run run;
  LineStore store;  // the page the column search runs over
  std::deque<int> waiting;  // keys already waiting before a prompt
  std::deque<int> typed;    // keys typed when a prompt waits
  int getch_calls = 0;

 private:
  std::string old_cwd_;
};

void write_file(const std::string& name, const std::string& bytes);
std::string read_file(const std::string& name);
bool exists(const std::string& name);
// Names in the current directory (not starting with '.'), sorted.
std::vector<std::string> list_dir();
// Names and contents of the current directory's regular files, for "nothing changed".
std::string dir_snapshot();

// The block variables as the payload stage leaves them after a data block
// whose payload is `payload`; keep_open: its end was not read (fout).
void read_block_as(Block& b, const std::string& name, const std::string& ext, uint32_t bytes, uint16_t total,
                   uint16_t no, const std::string& payload, bool keep_open = false);
// The same block in run.store.blk as the store steps get it, with `payload` in the
// run's temporary file (made if there is none). keep_open: the temporary
// file is still open (run.store.tmp.fout).
void put_block(Store& store, const std::string& name, const std::string& ext, uint32_t bytes, uint16_t total,
               uint16_t no, const std::string& payload, bool keep_open = false);

// A disk that is full from a given size on.
using support::FileSizeLimit;

// Screen row `row` from column `col` on, `len` characters, as code page 437.
std::string row_at(const Run& run, int row, int col, std::size_t len);
// Counts non-overlapping occurrences.
int count_of(const std::string& hay, const std::string& needle);

// A PCX file: 128-byte header and run-length rows. The rows are packed, one
// plane, most significant bit leftmost; the header fields can be overridden.
struct PcxSpec {
  int width = 64;
  int height = 8;
  int planes = 1;
  int pic_bytes = -1;      // -1: the bytes the width needs, rounded up to even
  int min_x = 0, min_y = 0;
  int max_x = -1, max_y = -1;  // -1: from width and height
  std::vector<uint8_t> rows;   // packed rows; empty = all paper (0 bits)
  std::size_t cut_data = SIZE_MAX;  // keep only this many bytes of the run-length data
};
std::string pcx_bytes(const PcxSpec& pcx);
void write_pcx_file(const std::string& name, const PcxSpec& pcx);

inline constexpr int kKeep = INT_MIN;

// One scripted dorecog result: what the recognizer reports and leaves behind,
// and what it does to the reader before it returns (read a block ...).
struct Step {
  Step(int result_, int yoff_, int xoff_ = kKeep, int dx_ = 0, std::function<void(Reader&)> act_ = {})
      : result(result_), yoff(yoff_), xoff(xoff_), dx(dx_), act(std::move(act_)) {}
  int result;
  int yoff;  // *yoff after the call
  int xoff;  // *xoff after the call; kKeep leaves it
  int dx;    // *dxerg after the call
  std::function<void(Reader&)> act;
};

// Plays back steps; when they run out, reports that the column holds nothing
// more. Records the column and row of every call.
struct ScriptedRecognizer {
  ScriptedRecognizer() = default;
  explicit ScriptedRecognizer(std::vector<Step> s) : steps(std::move(s)) {}
  std::vector<Step> steps;
  std::size_t next = 0;
  struct Call {
    int xoff, yoff;
    int xorflag, picturex;
    int ink00;  // getpixel(0, 0) of the image being searched
  };
  std::vector<Call> calls;

  int operator()(Reader& rd, int* xoff, int* yoff, int* dxerg, int* dyerg);
  Recognizer fn() {
    return [this](Reader& r, int* x, int* y, int* dx, int* dy) { return (*this)(r, x, y, dx, dy); };
  }
};

}  // namespace zorbel::test
