// Run control, the image loop: the driver, the command line, the column
// search over a page, and the images and pages of a run. The directory store
// it fills is zorbel/store.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zorbel/bitmap.hpp"
#include "zorbel/console.hpp"
#include "zorbel/recover.hpp"
#include "zorbel/state.hpp"
#include "zorbel/store.hpp"

namespace zorbel {

// The run: the screen, the directory store it fills, and what carries from
// one image to the next.
struct Run {
  Console con;
  Store store;                          // fragments, info files, records; its texts go to the console
  Carried carry;                        // what the last image's reading left
  std::size_t store_budget = SIZE_MAX;  // bytes of resident line buffers per image
  Trace* trace = nullptr;               // what the reader saw, when someone asks (debug view, measurements)
  int jobs = 1;                         // images read side by side (-j)
};
inline constexpr int kMaxJobs = 64;

// The recognizer the column search calls: the dorecog contract.
using Recognizer = std::function<int(Reader& rd, int* xoff, int* yoff, int* dxerg, int* dyerg)>;

// The column search over the page in rd.store: every attempt into *out, each
// handed to `done` (when given) as soon as it is made.
void column_search(Reader& rd, const Recognizer& recognizer, PageResult* out, const AttemptDone& done = {});

// How an image file is read.
struct ImageOptions {
  int xorflag = 0;        // -i
  int ignore_switch = 0;  // -e
  std::size_t store_budget = SIZE_MAX;
  Trace* trace = nullptr;
  Carried carry;          // what the image before left
  int page = -1;          // only this page of a file of several (from 0); -1: every page
  FrontEndOptions front;  // how the pages of a scanner's file become black and white
  // Gray bytes the pages of one scanner's file may take together; past it
  // the rest of the file is not read (said in a box).
  long long file_budget = kMaxFileBytes;
};
// One image file as the program reads it: a PCX by header check, line store,
// column search and release; a file that scanners save (recognised by its
// content) page by page through the front end. Events go to `obs`, every
// attempt to `done` as it is made; the result has one PageResult per page.
// Throws Fatal (and std::bad_alloc) as the program ends on them.
struct ImageResult {
  std::vector<PageResult> pages;
  Carried carry;  // what the last page left
};
ImageResult read_image(const std::string& name, const ImageOptions& opt, const Observer& obs,
                       const Recognizer& recognizer, const AttemptDone& done = {});

// The whole program after the console exists: start-up, the arguments, the
// info-file sweep and the closing text. Returns 0 (exit_status tells the
// program's status); a fatal error throws Fatal.
int zorbel_main(Run& run, const std::vector<std::string>& args, const Recognizer& recognizer);

// The program's exit status after a run that ended normally (README, man page):
inline constexpr int kExitComplete = 0;       // every file whose blocks were met is restored
inline constexpr int kExitFatal = 1;          // a fatal error or Ctrl-C ended the run
inline constexpr int kExitIncomplete = 2;     // a file is still incomplete (blocks missing, or refused)
inline constexpr int kExitNothingFound = 4;   // no block stored and nothing restored: no usable
                                              // image, no block in the images, no complete info file
int exit_status(const Run& run);
// The closing text of a run: files restored beside others, the blocks read
// and not stored, or the advice for scans without a readable block.
void closing_text(Run& run);
// The arguments from left to right (options and images), with the run's
// temporary file and fragments; always 0.
int main1(Run& run, const std::vector<std::string>& args, const Recognizer& recognizer);
// The images of the arguments, each attempt through `steps` in order.
void read_images(Run& run, const std::vector<std::string>& args, const Recognizer& recognizer,
                 const BlockSteps& steps);

}  // namespace zorbel
