// Run control: the driver, the column search, fragments and info files, and
// the reassembly of restored files.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zorbel/state.hpp"

namespace zorbel {

// The recognizer the column search calls: the dorecog contract.
using Recognizer = std::function<int(Run& run, int* xoff, int* yoff, int* dxerg, int* dyerg)>;

// The whole program after the console exists: start-up, the arguments, the
// info-file sweep and the closing text. Returns the exit status. Throws Fatal.
int zorbel_main(Run& run, const std::vector<std::string>& args, const Recognizer& recognizer);
// The arguments from left to right (options and images); always 0.
int main1(Run& run, const std::vector<std::string>& args, const Recognizer& recognizer);
// The column search over the current image.
void column_search(Run& run, const Recognizer& recognizer);

// Fragments and info files.
// Makes run.blk.tempname from "scnXXXXXX" in the current directory.
void make_tempname(Run& run);
// After dorecog accepted a block: the fragment and its info file.
void stored_block_step(Run& run, const char* warning);
// After any other result.
void failed_attempt_step(Run& run);
// Writes the info file of the block just stored. Throws Fatal when it cannot.
int pfileinfo(Run& run);

// One line of an info file.
struct InfoLine {
  std::string block_name;
  std::string filename;
  unsigned long block_bytes = 0;
  unsigned block_total = 0;
  int block_no = 0;
  unsigned block_ocount = 0;
};
// Reads the info line of file `path`: 0 on success; 1 when it cannot be opened;
// 2 when it does not hold a usable line (fields missing, names too long, names
// that would leave the current directory).
int read_info(const char* path, InfoLine* info);

// Handles one info file: 0 restored, 1 incomplete or refused. Throws Fatal.
int workon(Run& run, const char* str);

}  // namespace zorbel
