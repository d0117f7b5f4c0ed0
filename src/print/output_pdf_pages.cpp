// A job's PDF pages drawn and deflated side by side: deflating a page at the
// best compression takes most of a job's time (some 70 ms of 75 for a page at
// 400 dpi), and each page's deflation is its own. The pages are written in
// order by the calling thread from a window of pages made ahead, so memory
// stays that of the window, not of the file.
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "pdf_pages.hpp"

namespace zorbel::print {

namespace {

// A page made and waiting to be written.
struct MadePage {
  PdfImage img;
  PageLabel label;
  bool ready = false;
  bool no_memory = false;
  bool failed = false;  // drawing it threw something else: no thread may end on an exception
};

MadePage make_page(const JobOptions& o, const JobPlan& plan, const std::vector<uint8_t>& data, int k) {
  MadePage made;
  try {
    made.img = pdf_image(job_page(plan, data, k));
    if (o.label) made.label = job_label(plan, o.file, data.size(), k);
  } catch (const std::bad_alloc&) {
    made = MadePage{};
    made.no_memory = true;
  } catch (...) {
    made = MadePage{};
    made.failed = true;
  }
  made.ready = true;
  return made;
}

bool put_page(PdfWriter& w, const MadePage& made, std::string* err) {
  if (made.no_memory) {
    *err = "not enough memory for the file and one page";
    return false;
  }
  if (made.failed) {
    *err = "cannot draw a page of " + w.path;
    return false;
  }
  return pdf_put(w, made.img, err, &made.label);
}

// The cores this process may run on (taskset, a container's share), else
// the machine's.
int cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return static_cast<int>(std::thread::hardware_concurrency());
}

int threads_for(const JobOptions& o, int pages) {
  const int n = o.threads > 0 ? o.threads : cores();
  return std::clamp(std::min(n, pages), 1, kMaxPdfThreads);
}

// The pages the threads share: page k waits in ring[k % ring.size()] from
// being made until it is written; a thread takes page k only when that slot
// is free, i.e. when page k - ring.size() is written.
struct Window {
  std::mutex m;
  std::condition_variable cv;
  std::vector<MadePage> ring;
  int next = 0;     // the next page to make
  int written = 0;  // pages written
  bool stop = false;
};

void make_pages(Window& win, const JobOptions& o, const JobPlan& plan, const std::vector<uint8_t>& data) {
  const int slots = static_cast<int>(win.ring.size());
  for (;;) {
    int k = 0;
    {
      std::unique_lock<std::mutex> lk(win.m);
      win.cv.wait(lk, [&] { return win.stop || win.next >= plan.pages || win.next < win.written + slots; });
      if (win.stop || win.next >= plan.pages) return;
      k = win.next++;
    }
    MadePage made = make_page(o, plan, data, k);
    {
      const std::lock_guard<std::mutex> lk(win.m);
      win.ring[static_cast<std::size_t>(k % slots)] = std::move(made);
    }
    win.cv.notify_all();
  }
}

}  // namespace

bool pdf_pages(const JobOptions& o, const JobPlan& plan, const std::vector<uint8_t>& data, PdfWriter& w,
               std::string* err, const PageDone& page_done) {
  const int threads = threads_for(o, plan.pages);
  if (threads == 1) {
    for (int k = 0; k < plan.pages; ++k) {
      if (!put_page(w, make_page(o, plan, data, k), err)) return false;
      if (page_done) page_done(k + 1);
    }
    return true;
  }
  Window win;
  win.ring.resize(static_cast<std::size_t>(2 * threads));
  const int slots = static_cast<int>(win.ring.size());
  std::vector<std::thread> pool;
  // Every way out (a failed page, an exception of the writer) stops and joins the threads.
  struct Join {
    Window& win;
    std::vector<std::thread>& pool;
    ~Join() {
      {
        const std::lock_guard<std::mutex> lk(win.m);
        win.stop = true;
      }
      win.cv.notify_all();
      for (std::thread& t : pool) t.join();
    }
  } join{win, pool};
  for (int i = 0; i < threads; ++i) pool.emplace_back(make_pages, std::ref(win), std::cref(o), std::cref(plan), std::cref(data));
  for (int k = 0; k < plan.pages; ++k) {
    MadePage made;
    {
      std::unique_lock<std::mutex> lk(win.m);
      MadePage& slot = win.ring[static_cast<std::size_t>(k % slots)];
      win.cv.wait(lk, [&] { return slot.ready; });
      made = std::move(slot);
      slot = MadePage{};
    }
    const bool ok = put_page(w, made, err);
    {
      const std::lock_guard<std::mutex> lk(win.m);
      win.written = k + 1;
    }
    win.cv.notify_all();
    if (!ok) return false;
    if (page_done) page_done(k + 1);
  }
  return true;
}

}  // namespace zorbel::print
