// Steps of the image loop that its own files share and its tests reach one
// by one; the public entry points are in zorbel/run.hpp.
#pragma once

#include <string>
#include <vector>

#include "zorbel/bitmap.hpp"
#include "zorbel/run.hpp"

namespace zorbel {

// An image named on the command line, with the options in force for it.
struct Job {
  std::string name;
  int xorflag = 0;
  int ignore_switch = 0;
};
// The arguments from left to right: options set the flags for the images
// named after them, -j the images read side by side (run.jobs). Throws Fatal
// for a -j without a usable number.
std::vector<Job> jobs_of(Run& run, const std::vector<std::string>& args);
// The options for reading the image of `job` where the run stands now.
ImageOptions options_for(const Run& run, const Job& job);
// What the run keeps of an image read: whether it was usable, what its
// reading left for the next.
// `name`: the image file, for what -q says of its pages.
void take_result(Run& run, const ImageResult& res, const std::string& name);
// An image read with the console looking on, each attempt stored as soon as it is made.
void read_live(Run& run, const Job& job, const Recognizer& recognizer, const BlockSteps& steps);
// An event of the reading shown on the run's console, and counted by its progress line.
void show_run_event(Run& run, const Event& e);
// An attempt stored through `steps`, and counted by the progress line.
void take_attempt(Run& run, Attempt& a, const BlockSteps& steps);

// A scan named "-": standard input, once per run. Copied into a temporary
// file that no name leads to (at most `budget` bytes: beyond, a box says the
// rest is not read) unless it is a file read from its start; returns the
// name it is read by, /dev/stdin. Throws Fatal for a terminal or no standard
// input, or when the copy cannot be written.
std::string stdin_scan(const Observer& obs, long long budget);
// The jobs named "-" read from standard input (stdin_scan); a second one is
// a usage error (Fatal).
void stdin_jobs(std::vector<Job>& jobs, const Observer& obs);
// The images read by run.jobs threads, each into a recording of what it
// showed and the attempts it made; shown and stored here in their order, so
// that transcript, questions and files are those of reading one after the
// other. An image that a thread read from other sampling parameters than the
// image before it left is read again here, with the console looking on.
void read_side_by_side(Run& run, const std::vector<Job>& jobs, const Recognizer& recognizer, const BlockSteps& steps);

// The column search over a loaded page with the options' reader settings,
// starting from page->carry, which it leaves as the reading ends.
void search_page(LineStore& store, const ImageOptions& opt, const Observer& obs, const Recognizer& recognizer,
                 const AttemptDone& done, PageResult* page);
// After search_page: a page that gave no block, and holds blocks' frames,
// read again turned back as they show (`turn`: a PCX's page; the front end
// has turned a scanner's page already) or mirrored, where a quiet look finds
// a block that way; with one status line that says how.
void read_turned(LineStore& store, bool turn, const ImageOptions& opt, const Observer& obs,
                 const Recognizer& recognizer, const AttemptDone& done, PageResult* page);
// No block was accepted on the page.
bool nothing_read(const PageResult& page);
// The look of the page in `store` (look_at_page), with what `seen` holds of
// the file and the front end (resolution, turn, the gray page's look).
PageLook look_of_page(LineStore& store, const PageLook& seen);
// For a page that read nothing: the most likely cause its look shows, on
// status row 2 (where the image's header or format stands); nothing when
// no measure sees one.
// Shows the likeliest cause of a page that read nothing, and returns it (or "").
std::string say_cause(const PageLook& look, const Observer& obs);
// Every page (or opt.page alone) of a scanner-format file of `kind`, each an
// image of the run.
void bitmap_image(const std::string& name, ImageKind kind, const ImageOptions& opt, const Observer& obs,
                  const Recognizer& recognizer, const AttemptDone& done, ImageResult* res);
// Page `index` (from 0) of `pages` through the front end into `store`, with
// the status rows a PCX check shows (name, size, row 2); *usable when the
// page decoded. False after the boxes that say why the page is not used.
bool bitmap_page_to_store(LineStore& store, const std::string& name, ImageKind kind, int index, int pages,
                          const FrontEndOptions& opt, const Observer& obs, bool* usable);


}  // namespace zorbel
