// The images named on the command line, from left to right: each read with
// the console looking on and every attempt stored as it is made, or, with
// -j, read side by side and stored in their order.
#include <cstdlib>
#include <string>
#include <vector>

#include "steps.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/run.hpp"
#include "zorbel/text.hpp"

namespace zorbel {

namespace {

// "-j N" or "-jN": images read side by side; 1 .. kMaxJobs.
bool jobs_option(const std::string& text, int* jobs) {
  if (text.empty() || text.size() > 3) return false;
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || n < 1 || n > kMaxJobs) return false;
  *jobs = static_cast<int>(n);
  return true;
}

// The -e questions wait for a person's answer while an image is read: at a
// terminal such images are read one after the other.
bool asks_at_terminal(const Run& run, const std::vector<Job>& jobs) {
  if (run.con.mode != ConsoleMode::Terminal) return false;
  for (const Job& j : jobs)
    if (j.ignore_switch != 0) return true;
  return false;
}

}  // namespace

std::vector<Job> jobs_of(Run& run, const std::vector<std::string>& args) {
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-i") {
      run.store.flags.xorflag = 1;
    } else if (a == "-e") {
      run.store.flags.ignore_switch = 1;
    } else if (a.rfind("-j", 0) == 0) {
      const std::string n = a.size() > 2 ? a.substr(2) : i + 1 < args.size() ? args[++i] : "";
      if (!jobs_option(n, &run.jobs))
        throw Fatal{format437("Aufruf: -j braucht eine Zahl von 1 bis %d (Bilder, die zugleich gelesen werden)",
                              kMaxJobs)};
    } else {
      jobs.push_back(Job{a, run.store.flags.xorflag, run.store.flags.ignore_switch});
    }
  }
  return jobs;
}

ImageOptions options_for(const Run& run, const Job& job) {
  ImageOptions opt;
  opt.xorflag = job.xorflag;
  opt.ignore_switch = job.ignore_switch;
  opt.store_budget = run.store_budget;
  opt.trace = run.trace;
  opt.carry = run.carry;
  return opt;
}

void take_result(Run& run, const ImageResult& res, const std::string& name) {
  for (const PageResult& p : res.pages) run.store.flags.filefound |= p.usable ? 1 : 0;
  // Without screen and transcript the cause of a page that read nothing
  // is said where a script looks.
  if (run.quiet && !run.verbose)
    for (std::size_t i = 0; i < res.pages.size(); ++i)
      if (!res.pages[i].cause.empty())
        if (run.err) {
          progress_clear(run.progress);
          const std::string page = page_label(name, static_cast<int>(i), static_cast<int>(res.pages.size()));
          run.err("zorbel: " + page + ": " + cp437_to_utf8(res.pages[i].cause) + "\n");
        }
  run.carry = res.carry;
  // The image's end: the info files whose last lines waited are written.
  flush_info(run.store);
}

void show_run_event(Run& run, const Event& e) {
  show_event(run.con, e);
  if (run.progress.on) progress_event(run.progress, e);
}

void take_attempt(Run& run, Attempt& a, const BlockSteps& steps) {
  const bool accepted = a.result == kBlockAccepted;
  store_attempt(run.store, a, steps);
  if (run.progress.on) progress_attempt(run.progress, run.store.blk, accepted, run.store.flags.totalblocks);
}

void read_live(Run& run, const Job& job, const Recognizer& recognizer, const BlockSteps& steps) {
  Observer obs = console_observer(run.con);
  obs.show = [&run](const Event& e) { show_run_event(run, e); };
  const ImageResult res = read_image(job.name, options_for(run, job), obs, recognizer,
                                     [&](Attempt& a) { take_attempt(run, a, steps); });
  take_result(run, res, job.name);
}

void read_images(Run& run, const std::vector<std::string>& args, const Recognizer& recognizer,
                 const BlockSteps& steps) {
  std::vector<Job> jobs = jobs_of(run, args);
  stdin_jobs(jobs, console_observer(run.con));
  progress_begin(run.progress, static_cast<int>(jobs.size()));
  if (run.jobs <= 1 || jobs.size() <= 1 || run.trace != nullptr || asks_at_terminal(run, jobs)) {
    for (const Job& job : jobs) read_live(run, job, recognizer, steps);
    return;
  }
  read_side_by_side(run, jobs, recognizer, steps);
}

int main1(Run& run, const std::vector<std::string>& args, const Recognizer& recognizer) {
  run.store.obs = console_observer(run.con);
  make_tempname(run.store);
  run.store.tmp.fout = false;
  const BlockSteps steps = fragment_steps();
  try {
    read_images(run, args, recognizer, steps);
  } catch (...) {
    progress_clear(run.progress);
    // The blocks stored before the end keep their info files up to date.
    try {
      flush_info(run.store);
    } catch (...) {
    }
    finish_tempfile(run.store);
    throw;
  }
  progress_clear(run.progress);
  finish_tempfile(run.store);
  return 0;
}

}  // namespace zorbel
