// Run control, the image loop: the driver, the command line, the column
// search over a page, and the images and pages of a run. The directory store
// it fills is zorbel/store.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zorbel/bitmap.hpp"
#include "zorbel/console.hpp"
#include "zorbel/recover.hpp"
#include "zorbel/state.hpp"
#include "zorbel/store.hpp"

namespace zorbel {

// The progress line on standard error while the images are read, for runs
// without the screen (-q, or batch mode with standard error a terminal): the
// page being read of those known so far (a file's pages count once it is
// begun, a file not yet begun as one), the blocks read, the files whose every
// data block was read, and the time left. Redrawn in place and cleared at the
// end, never part of a transcript.
struct Progress {
  bool on = false;
  std::function<void(std::string_view)> out;  // standard error (UTF-8)
  std::function<double()> now;                // seconds on a steady clock
  double start = 0;
  int files_left = 0;    // files named that have not been begun
  int pages_before = 0;  // pages begun in the files before the current one
  int file_pages = 0;    // pages of the current file
  int file_begun = 0;    // its pages begun so far
  int blocks = 0;        // blocks read and stored
  int complete = 0;      // files whose every data block was read in this run
  std::map<std::string, std::set<unsigned>> seen;  // the data blocks read of each file (name, size, total, identity)
  double drawn_at = -1;  // when the line was last drawn; -1: it is not shown
};
// The images are about to be read: `files` named, the clock starts.
void progress_begin(Progress& p, int files);
// What the progress line takes from the reading's events: a file's pages
// (Show::Pages) and the start of a page (Show::File), which redraws it.
void progress_event(Progress& p, const Event& e);
// After an attempt was stored: the block in `blk` (when `accepted`), the
// run's blocks read so far. Redraws the line now and then.
void progress_attempt(Progress& p, const Block& blk, bool accepted, int blocks);
// The line's text at time `now` (seconds on the progress clock).
std::string progress_text(const Progress& p, double now);
// Takes the line off the terminal, if it is there.
void progress_clear(Progress& p);

// The run: the screen, the directory store it fills, and what carries from
// one image to the next.
struct Run {
  Console con;
  Store store;                          // fragments, info files, records; its texts go to the console
  Carried carry;                        // what the last image's reading left
  std::size_t store_budget = SIZE_MAX;  // bytes of resident line buffers per image
  Trace* trace = nullptr;               // what the reader saw, when someone asks (debug view, measurements)
  int jobs = 1;                         // images read side by side (-j)
  // How the run talks to people and scripts (the program sets these before
  // the console is made).
  bool quiet = false;    // -q: no screen and no transcript; the summary on standard error
  bool verbose = false;  // -v: the transcript on standard output
  std::string outdir;    // -o DIR: where the store's files go ("": the current directory)
  std::function<void(std::string_view)> err;  // standard error (UTF-8); empty: nothing
  Progress progress;
};

// The options that concern the whole run, taken out of the arguments before
// the console is made: -q or --batch, -v, and -o DIR or -C DIR (the last one
// given holds). `rest` keeps every other argument in its order.
struct ProgramOptions {
  bool quiet = false;
  bool verbose = false;
  std::string outdir;
  std::vector<std::string> rest;
  std::string error;  // code page 437: what is wrong with the command line ("": nothing)
};
ProgramOptions program_options(const std::vector<std::string>& args);
// The directory of -o DIR, opened once (O_DIRECTORY): its descriptor. Throws
// Fatal, saying why, for a directory that is missing, is no directory, or
// cannot be written.
int open_out_dir(const std::string& dir);

// What a run leaves on standard error at its end (UTF-8).
// Numbers in ranges: "3-5, 9" (`sep` ", "), or "3-5,9" (`sep` ",").
std::string ranges_text(const std::vector<unsigned>& numbers, const char* sep = ", ");
// Every file still incomplete with the blocks it lacks and the pages that
// would complete it (when the layout is known), in full: lines "zorbel: ...",
// wrapped, never cut; "" when no file lacks blocks.
std::string rescan_text(const std::vector<RestoredFile>& outcomes);
// For scripts (-q): one line a file the sweep looked at, five fields apart by
// one tab: name, state (restored, rebuilt, incomplete, wrong, doubtful), the
// blocks missing, the pages to scan again, the name restored under; a field
// with nothing to say is "-" (zorbel.1 and --help describe it).
std::string summary_lines(const std::vector<RestoredFile>& outcomes);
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
