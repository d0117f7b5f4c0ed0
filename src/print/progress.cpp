// The progress line of a long job, as people know it from long copies and
// downloads: where the job is and how long it will still take. The tool
// shows it on a terminal; the text is made here, from the plan and the clock
// the tool reads, so that it can be tested without one.
#include <cmath>
#include <cstdio>
#include <string>

#include "zorbel/print.hpp"

namespace zorbel::print {

namespace {

// "45 s", "1 min 20 s", "2 h 5 min": whole seconds, rounded up, so that
// the line never promises less than is left.
std::string duration(double seconds) {
  const long s = static_cast<long>(std::ceil(seconds));
  char buf[48];
  if (s < 60)
    std::snprintf(buf, sizeof buf, "%ld s", s);
  else if (s < 3600)
    std::snprintf(buf, sizeof buf, "%ld min %ld s", s / 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld h %ld min", s / 3600, s % 3600 / 60);
  return buf;
}

}  // namespace

std::string progress_line(const JobPlan& plan, int pages_written, double seconds) {
  const size_t total = blocks_on_pages(plan, plan.pages);
  const size_t done = blocks_on_pages(plan, pages_written);
  char buf[96];
  std::snprintf(buf, sizeof buf, "page %d of %d, %zu of %zu blocks", pages_written, plan.pages, done, total);
  std::string line = buf;
  // A page's time goes with its blocks: the pace so far, over the blocks still to come.
  if (done > 0 && seconds > 0)
    line += ", " + duration(seconds / static_cast<double>(done) * static_cast<double>(total - done)) + " left";
  return line;
}

}  // namespace zorbel::print
