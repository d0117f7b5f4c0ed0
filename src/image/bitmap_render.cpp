// PDF pages drawn by a child process. poppler cannot be stopped in the
// middle of a drawing, and a page of a few hundred thousand fills draws for
// longer than anyone waits; so a child draws each page under a limit of
// processor time and memory, and sends the gray rows back. The child is
// started with a file's first page and kept for the next (a fork for every
// page cost more than drawing a small one); it holds no descriptor but its
// socket and the PDF's, so no lock of the run outlives the run's own
// descriptor. The parent waits at most a generous multiple of the time by
// the clock (a child that sleeps spends no processor time), kills the child
// when it is over, and always reaps it.
#include <fcntl.h>
#include <poll.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "pdf_image.hpp"
#include "render.hpp"

// Under the address sanitizer the process maps terabytes of shadow memory:
// no address space limit can be set there.
#if defined(__SANITIZE_ADDRESS__)
#define ZORBEL_NO_AS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORBEL_NO_AS_LIMIT 1
#endif
#endif

namespace zorbel::bitmap {

namespace {

using Clock = std::chrono::steady_clock;

// Draw page `index` at `dpi`, or (take) hand over its one image.
struct Request {
  int32_t index = 0;
  int32_t dpi = 0;
  int32_t seconds = 0;
  int32_t take = 0;
  int32_t pages = 0;  // the file's pages as the parent's poppler counts them
  int64_t memory = 0;
  int64_t file_left = 0;  // the file's gray bytes left, for the image's bounds
};

// A drawn page's size, its gray rows of `width` bytes after it; 0 x 0 when
// the drawing failed, -1 x -1 when it ran out of memory (the worker goes on).
// An image taken comes as the rows of a Pix of `depth` as they lie in memory
// (worker and parent are the same program); 0 x 0 when there is none to take.
struct Reply {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 8;
  int32_t taken = 0;
  int32_t dpi = 0;
  int32_t source_depth = 0;
  int32_t truncated = 0;
};

bool send_all(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    // MSG_NOSIGNAL: a peer that is gone is an error here, not SIGPIPE.
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// The worker's side: blocks until the request comes; false when the parent
// closed the socket.
bool recv_all(int fd, void* data, std::size_t n) {
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t r = recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// Every descriptor but those kept: the run's temporary file and its locks
// stay the run's alone.
void close_others(std::vector<int> keep) {
  std::sort(keep.begin(), keep.end());
  unsigned from = 0;
  for (const int k : keep) {
    if (static_cast<unsigned>(k) > from) close_range(from, static_cast<unsigned>(k) - 1, 0);
    from = static_cast<unsigned>(k) + 1;
  }
  close_range(from, ~0U, 0);
}

// The worker's memory: `memory` bytes on top of what it has mapped.
void limit_memory(long long memory) {
#ifndef ZORBEL_NO_AS_LIMIT
  unsigned long pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  if (pages > 0) {
    const auto now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit as{now + static_cast<rlim_t>(memory), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &as);
  }
#else
  (void)memory;
#endif
}

// Limits for the next page: its processor time on top of what the worker
// has used, its memory on top of what it has mapped.
void limit(const Request& r) {
  rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  const auto used = static_cast<rlim_t>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + 1);
  // SIGXCPU at the soft limit ends the worker (its action is the default).
  const rlimit cpu{used + static_cast<rlim_t>(r.seconds), RLIM_INFINITY};
  setrlimit(RLIMIT_CPU, &cpu);
  limit_memory(r.memory);
}

// Room for qpdf beside an image taken out.
constexpr long long kTakeRoom = 256LL << 20;

// The worker's answer to a take: the page's one image as the file holds it,
// or none (the page is then drawn).
bool send_taken(int sock, PdfObjects* objects, const Request& r) {
  PageImage img;
  Decoded d;
  try {
    if (objects != nullptr && look_at_page(*objects, r.index, r.file_left, &img)) {
      // Its bounds checked: memory for it alone.
      limit_memory(img.work + kTakeRoom);
      if (!take_image(*objects, img, r.file_left, &d)) d = Decoded{};
    }
  } catch (...) {
    d = Decoded{};
  }
  Pix* pix = d.pix.get();
  Reply head;
  if (pix != nullptr) {
    head = Reply{pixGetWidth(pix), pixGetHeight(pix), pixGetDepth(pix), 1, d.dpi, d.source_depth, d.truncated ? 1 : 0};
  } else {
    head = Reply{0, 0, 8, 0, 0, 0, 0};
  }
  if (!send_all(sock, &head, sizeof head)) return false;
  if (pix == nullptr) return true;
  const std::size_t row = static_cast<std::size_t>(pixGetWpl(pix)) * 4;
  return send_all(sock, pixGetData(pix), row * static_cast<std::size_t>(head.height));
}

// The worker: default signal actions (the parent's handlers restore the
// terminal and print the closing text, which is not the worker's to do),
// gone with its parent, its errors to /dev/null; then pages as asked.
[[noreturn]] void serve(int sock, int pdf_fd, const char* path, pid_t parent, const sigset_t& mask) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU}) signal(sig, SIG_DFL);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  sigset_t xcpu;
  sigemptyset(&xcpu);
  sigaddset(&xcpu, SIGXCPU);
  sigprocmask(SIG_UNBLOCK, &xcpu, nullptr);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) dup2(null, STDERR_FILENO);
  close_others({STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, sock, pdf_fd});
  const rlimit core{0, 0};
  setrlimit(RLIMIT_CORE, &core);
  // Each reading of the file is made when a page first needs it: a file of
  // scans is never loaded by poppler, one of drawings never by qpdf.
  std::unique_ptr<poppler::document> doc;
  PdfObjectsPtr objects;
  bool loaded = false, opened = false;
  for (;;) {
    Request r;
    if (!recv_all(sock, &r, sizeof r)) _exit(0);
    limit(r);
    if (r.take) {
      if (!opened) objects = open_pdf_objects(pdf_fd, path, r.pages);
      opened = true;
      if (!send_taken(sock, objects.get(), r)) _exit(1);
      continue;
    }
    if (!loaded) doc = load_pdf_document(pdf_fd, path);
    loaded = true;
    poppler::image img;
    bool memory = false;
    try {
      const std::unique_ptr<poppler::page> page(doc ? doc->create_page(r.index) : nullptr);
      poppler::page_renderer renderer;
      renderer.set_image_format(poppler::image::format_gray8);
      renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
      renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
      if (page) img = renderer.render_page(page.get(), r.dpi, r.dpi);
    } catch (const std::bad_alloc&) {
      img = poppler::image();
      memory = true;
    } catch (...) {
      img = poppler::image();
    }
    const bool good = img.is_valid() && img.format() == poppler::image::format_gray8;
    const Reply head{good ? img.width() : memory ? -1 : 0, good ? img.height() : memory ? -1 : 0};
    if (!send_all(sock, &head, sizeof head)) _exit(1);
    for (int y = 0; y < head.height; ++y)
      if (!send_all(sock, img.const_data() + static_cast<std::ptrdiff_t>(y) * img.bytes_per_row(),
                    static_cast<std::size_t>(head.width)))
        _exit(1);
  }
}

bool start_worker(RenderWorker& w, int fd, const char* path) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  // No signal between fork and the child's own actions: a Ctrl-C there
  // would run the parent's handler in the child.
  sigset_t all, mask;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &mask);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(sv[0]);
    serve(sv[1], fd, path, parent, mask);
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  close(sv[1]);
  if (pid < 0) {
    close(sv[0]);
    return false;
  }
  w.pid = pid;
  w.sock = sv[0];
  return true;
}

enum class Got { all, ended, late };

// n bytes from the worker before the deadline.
Got read_until(int fd, void* data, std::size_t n, Clock::time_point deadline) {
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Got::late;
    pollfd pfd{fd, POLLIN, 0};
    const int r = poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Got::ended;
    if (r == 0) continue;  // the deadline is checked above
    const ssize_t k = recv(fd, p, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return Got::ended;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return Got::all;
}

// The rows of a drawn page into a new 8-bit Pix.
Got receive_drawn(int fd, const Reply& head, Clock::time_point deadline, PixPtr* out) {
  PixPtr pix(pixCreate(head.width, head.height, 8));
  if (!pix) return Got::ended;
  for (int y = 0; y < head.height; ++y) {
    auto* row =
        reinterpret_cast<uint8_t*>(pixGetData(pix.get()) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(pix.get()));
    if (const Got g = read_until(fd, row, static_cast<std::size_t>(head.width), deadline); g != Got::all) return g;
  }
  rows_written(pix.get());
  *out = std::move(pix);
  return Got::all;
}

// The rows of a Pix taken out as they lay in the worker's memory, into a
// Pix of the same size and depth.
Got receive_taken(int fd, const Reply& head, Clock::time_point deadline, PixPtr* out) {
  if (head.depth != 1 && head.depth != 8) return Got::ended;
  PixPtr pix(pixCreate(head.width, head.height, head.depth));
  if (!pix) return Got::ended;
  const std::size_t bytes = static_cast<std::size_t>(pixGetWpl(pix.get())) * 4 * static_cast<std::size_t>(head.height);
  if (const Got g = read_until(fd, pixGetData(pix.get()), bytes, deadline); g != Got::all) return g;
  if (head.depth == 1) pixSetPadBits(pix.get(), 0);  // bits past the width are paper, whatever came
  *out = std::move(pix);
  return Got::all;
}

// The reply and its rows; *status says why a page the worker could not draw
// is not there, *head what came.
Got receive(int fd, int max_w, int max_h, long long file_left, Clock::time_point deadline, BitmapStatus* status,
            Reply* head, PixPtr* out) {
  if (const Got g = read_until(fd, head, sizeof *head, deadline); g != Got::all) return g;
  if (head->width <= 0 || head->height <= 0) {
    *status = head->width < 0 ? BitmapStatus::over_budget : BitmapStatus::unreadable;
    return Got::all;
  }
  if (head->taken) {
    // The image's bounds as every decoder checks them, before its rows are taken.
    if (page_allowed(head->width, head->height, static_cast<long long>(head->width) * head->height, file_left) !=
        BitmapStatus::ok)
      return Got::ended;
  } else if (head->width > max_w || head->height > max_h) {
    return Got::ended;
  }
  const Got g = head->taken ? receive_taken(fd, *head, deadline, out) : receive_drawn(fd, *head, deadline, out);
  if (g == Got::all) *status = BitmapStatus::ok;
  return g;
}

// One request and its answer: the worker started when there is none, killed
// when it takes too long or answers out of bounds.
BitmapStatus ask(RenderWorker& w, int fd, const char* path, const Request& r, int max_w, int max_h, Reply* head,
                 PixPtr* out) {
  // A worker that died between pages is started again, once.
  bool sent = false;
  for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
    if (w.pid < 0 && !start_worker(w, fd, path)) return BitmapStatus::unreadable;
    sent = send_all(w.sock, &r, sizeof r);
    if (!sent) stop_worker(w);
  }
  if (!sent) return BitmapStatus::unreadable;
  // By the clock: twice the processor time and half a minute for a machine
  // that is busy with other work.
  const auto deadline = Clock::now() + std::chrono::seconds(2 * r.seconds + 30);
  BitmapStatus status = BitmapStatus::unreadable;
  const Got got = receive(w.sock, max_w, max_h, r.file_left, deadline, &status, head, out);
  if (got == Got::all) return status;
  out->reset();
  const int ws = stop_worker(w);
  if (got == Got::late || (WIFSIGNALED(ws) && WTERMSIG(ws) == SIGXCPU)) return BitmapStatus::too_slow;
  // poppler ends the process when an allocation fails (its memory limit).
  if (WIFSIGNALED(ws) && WTERMSIG(ws) == SIGABRT) return BitmapStatus::over_budget;
  return BitmapStatus::unreadable;
}

}  // namespace

int stop_worker(RenderWorker& w) {
  if (w.pid < 0) return 0;
  close(w.sock);
  kill(w.pid, SIGKILL);  // one that died already keeps the signal it died of
  int ws = 0;
  while (waitpid(w.pid, &ws, 0) < 0 && errno == EINTR) {
  }
  w = RenderWorker{};
  return ws;
}

BitmapStatus render_page(RenderWorker& w, int fd, const char* path, int index, int dpi, int seconds, long long memory,
                         int max_w, int max_h, PixPtr* out) {
  const Request r{index, dpi, std::max(1, seconds), 0, 0, memory, 0};
  Reply head;
  return ask(w, fd, path, r, max_w, max_h, &head, out);
}

BitmapStatus take_page(RenderWorker& w, int fd, const char* path, int index, int pages, int seconds,
                       long long file_left, bool* taken, Decoded* out) {
  *taken = false;
  // Memory for qpdf's look at the page; the worker gives itself room for the
  // image once the image's bounds are checked.
  const Request r{index, 0, std::max(1, seconds), 1, pages, kTakeRoom, file_left};
  Reply head;
  const BitmapStatus s = ask(w, fd, path, r, 0, 0, &head, &out->pix);
  if (s == BitmapStatus::too_slow) return s;
  // Whatever else went wrong, the page can still be drawn.
  if (s != BitmapStatus::ok || !head.taken) return BitmapStatus::ok;
  *taken = true;
  out->dpi = head.dpi;
  out->source_depth = head.source_depth;
  out->truncated = head.truncated != 0;
  return BitmapStatus::ok;
}

}  // namespace zorbel::bitmap
