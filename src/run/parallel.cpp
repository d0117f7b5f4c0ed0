// Images read side by side (-j): threads read the images ahead, each into a
// recording of what it showed and the attempts it made; the run shows the
// recordings and stores the attempts one image after the other, in the order
// of the command line. So the transcript, the questions (answered no, as the
// batch console answers them) and the files are those of reading the images
// one after the other.
//
//   thread 1:  image 1 ──┐   image 3 ──┐
//   thread 2:  image 2 ──┼──┐   image 4 ┼──┐
//   run:       show+store 1, show+store 2, show+store 3, ...
//
// Every image's reading starts from the sampling parameters the image before
// it left. A thread cannot know them yet: it reads from those that the latest
// image read so far left (they change seldom: a line read with a retry leaves
// its offset for the lines after it, often for pages), and an image whose
// reading began from others than the image before it left is read again when
// its turn comes, with the console looking on.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "steps.hpp"
#include "zorbel/run.hpp"
#include "zorbel/text.hpp"

namespace zorbel {

namespace {

// The status row that says how far the threads are (terminal only; the
// transcript stays that of reading one image after the other).
constexpr int kProgressRow = 8;

// One image as a thread read it.
struct Reading {
  Carried start;                  // the parameters its reading began from
  Recording rec;                  // what it showed, an Attempt event where each attempt was made
  std::vector<Attempt> attempts;  // those attempts, in order
  ImageResult res;
  std::exception_ptr error;       // the fatal error that ended it, shown and stored up to there
};

Reading read_recorded(const Job& job, const ImageOptions& opt, const Recognizer& recognizer) {
  Reading r;
  r.start = opt.carry;
  try {
    const Observer obs = recording(&r.rec);
    r.res = read_image(job.name, opt, obs, recognizer, [&r](Attempt& a) {
      r.attempts.push_back(std::move(a));
      Event marker;
      marker.what = Show::Attempt;
      r.rec.events.push_back(std::move(marker));
    });
  } catch (...) {
    r.error = std::current_exception();
  }
  return r;
}

// The recording shown and its attempts stored, as if the image were read now.
void replay_reading(Run& run, Reading& r, const std::string& name, const BlockSteps& steps) {
  std::size_t next = 0;
  for (const Event& e : r.rec.events) {
    if (e.what == Show::Attempt) {
      take_attempt(run, r.attempts[next++], steps);
    } else {
      show_run_event(run, e);
    }
  }
  if (r.error) std::rethrow_exception(r.error);
  take_result(run, r.res, name);
}

// The threads and what they share. Images are taken in order; a thread reads
// at most `ahead` images beyond the one being shown, so memory stays bounded.
// `known` is what the images shown so far left: a thread reads from it, and
// a reading that began from anything else is never shown: it is read again.
struct Pool {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::optional<Reading>> done;
  std::size_t next_job = 0;  // the next image a thread takes
  std::size_t shown = 0;     // images taken from `done` by the run
  std::size_t ahead = 1;
  bool stop = false;
  Carried known;
  std::set<std::size_t> redo;  // images to read again from `known`, the earliest first
  std::vector<std::thread> threads;

  ~Pool() {
    {
      const std::lock_guard<std::mutex> lk(m);
      stop = true;
    }
    cv.notify_all();
    for (std::thread& t : threads) t.join();
  }
};

// The next image for a thread: one to read again, else the next in order.
bool next_image(Pool& pool, std::size_t n, std::size_t* i) {
  if (!pool.redo.empty()) {
    *i = *pool.redo.begin();
    pool.redo.erase(pool.redo.begin());
    return true;
  }
  if (pool.next_job >= n || pool.next_job >= pool.shown + pool.ahead) return false;
  *i = pool.next_job++;
  return true;
}

void worker(Pool& pool, const std::vector<Job>& jobs, const std::vector<ImageOptions>& opts,
            const Recognizer& recognizer) {
  std::unique_lock<std::mutex> lk(pool.m);
  for (;;) {
    std::size_t i = 0;
    pool.cv.wait(lk, [&] { return pool.stop || !pool.redo.empty() || pool.next_job >= jobs.size() ||
                                  pool.next_job < pool.shown + pool.ahead; });
    if (pool.stop) return;
    if (!next_image(pool, jobs.size(), &i)) {
      if (pool.next_job >= jobs.size() && pool.redo.empty() && pool.shown >= jobs.size()) return;
      if (pool.next_job >= jobs.size()) {
        // Nothing new to take: wait for images to read again, or the end.
        pool.cv.wait(lk, [&] { return pool.stop || !pool.redo.empty() || pool.shown >= jobs.size(); });
        if (pool.stop || pool.shown >= jobs.size()) return;
      }
      continue;
    }
    ImageOptions opt = opts[i];
    opt.carry = pool.known;
    lk.unlock();
    Reading r = read_recorded(jobs[i], opt, recognizer);
    lk.lock();
    // Begun from what is no longer known to be right: read it again.
    if (r.start == pool.known) {
      pool.done[i] = std::move(r);
    } else {
      pool.redo.insert(i);
    }
    pool.cv.notify_all();
  }
}

// Waits for image i; at a terminal the progress row says how far the threads are.
Reading take(Run& run, Pool& pool, std::size_t i, std::size_t n) {
  std::unique_lock<std::mutex> lk(pool.m);
  const bool terminal = run.con.mode == ConsoleMode::Terminal;
  while (!pool.done[i].has_value()) {
    if (terminal) {
      std::size_t ready = 0;
      for (const std::optional<Reading>& d : pool.done) ready += d.has_value() ? 1 : 0;
      pr_Infon(run.con,
               format437("Bild %zu von %zu wird gelesen, %zu fertig, %d zugleich", i + 1, n, i + ready,
                         static_cast<int>(pool.threads.size())),
               kProgressRow);
    }
    pool.cv.wait_for(lk, std::chrono::milliseconds(200));
  }
  Reading r = std::move(*pool.done[i]);
  pool.done[i].reset();
  return r;
}

// Image i is shown and stored: what it left is known now. The images read
// ahead from anything else are read again from it (the next one needs
// exactly this; the ones after it most likely, as the parameters seldom change).
void shown_one(Pool& pool, std::size_t i, const Carried& left) {
  {
    const std::lock_guard<std::mutex> lk(pool.m);
    pool.shown = i + 1;
    if (!(left == pool.known)) {
      pool.known = left;
      for (std::size_t j = i + 1; j < pool.next_job; ++j) {
        if (pool.done[j].has_value() && !(pool.done[j]->start == pool.known)) {
          pool.done[j].reset();
          pool.redo.insert(j);
        }
      }
    }
  }
  pool.cv.notify_all();
}

}  // namespace

void read_side_by_side(Run& run, const std::vector<Job>& jobs, const Recognizer& recognizer, const BlockSteps& steps) {
  const std::size_t n = jobs.size();
  const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(run.jobs), n);
  std::vector<ImageOptions> opts;
  for (const Job& job : jobs) {
    opts.push_back(options_for(run, job));
    // The memory for resident lines is shared by the images read at once.
    opts.back().store_budget = run.store_budget / threads;
  }
  Pool pool;
  pool.done.resize(n);
  pool.known = run.carry;
  // A recording is small (texts and payloads, no pixels): a few images in
  // hand per thread keep the threads reading while the run stores, whose
  // turns are uneven (a join, a box).
  pool.ahead = 4 * threads;
  for (std::size_t k = 0; k < threads; ++k)
    pool.threads.emplace_back(worker, std::ref(pool), std::cref(jobs), std::cref(opts), std::cref(recognizer));
  for (std::size_t i = 0; i < n; ++i) {
    Reading r = take(run, pool, i, n);
    // Every reading shown began from what the image before it left (a
    // thread's that did not is read again); should one ever not, it is read
    // here once more, with the console looking on.
    if (r.start == run.carry) {
      replay_reading(run, r, jobs[i].name, steps);
    } else {
      read_live(run, jobs[i], recognizer, steps);
    }
    shown_one(pool, i, run.carry);
  }
  if (run.con.mode == ConsoleMode::Terminal) pr_Infon(run.con, " ", kProgressRow);
}

}  // namespace zorbel
