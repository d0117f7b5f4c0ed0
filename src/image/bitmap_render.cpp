// A PDF page drawn by a child process. poppler cannot be stopped in the
// middle of a drawing, and a page of thirty million path operations draws
// for longer than anyone waits; so the child draws under a limit of
// processor time (and of memory), and sends the gray rows back through a
// pipe. The parent waits for them at most a generous multiple of that time by
// the clock (a child that sleeps spends no processor time), kills the child
// when it is over, and always reaps it.
#include <poll.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

struct RenderHeader {
  int32_t width = 0;
  int32_t height = 0;
};

bool write_all(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// The address space the process has now, from /proc; 0 when unknown.
rlim_t address_space() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages = 0;
  const bool ok = std::fscanf(f, "%lu", &pages) == 1;
  std::fclose(f);
  return ok ? static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// The child: default signal actions (the parent's handlers restore the
// terminal and print the closing text, which is not the child's to do), gone
// with its parent, its errors to /dev/null, limited, and then it draws.
[[noreturn]] void draw_and_send(const poppler::page& page, int dpi, int seconds, int fd, pid_t parent,
                                const sigset_t& mask) {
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
  // SIGXCPU at the limit ends it (a second later SIGKILL would).
  const rlimit cpu{static_cast<rlim_t>(seconds), static_cast<rlim_t>(seconds) + 1};
  setrlimit(RLIMIT_CPU, &cpu);
  const rlimit core{0, 0};
  setrlimit(RLIMIT_CORE, &core);
#ifndef ZORBEL_NO_AS_LIMIT
  // Room for poppler's drawing of the largest page beside what is mapped already.
  if (const rlim_t now = address_space(); now > 0) {
    const rlimit as{now + static_cast<rlim_t>(2 * kMaxPageBytes), now + static_cast<rlim_t>(2 * kMaxPageBytes)};
    setrlimit(RLIMIT_AS, &as);
  }
#endif
  try {
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    const poppler::image img = renderer.render_page(&page, dpi, dpi);
    if (!img.is_valid() || img.format() != poppler::image::format_gray8) _exit(1);
    const RenderHeader head{img.width(), img.height()};
    if (!write_all(fd, &head, sizeof head)) _exit(1);
    for (int y = 0; y < img.height(); ++y)
      if (!write_all(fd, img.const_data() + static_cast<std::ptrdiff_t>(y) * img.bytes_per_row(),
                     static_cast<std::size_t>(img.width())))
        _exit(1);
  } catch (...) {
    _exit(1);
  }
  _exit(0);
}

enum class Got { all, ended, late };

// n bytes from the pipe before the deadline.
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
    const ssize_t k = read(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return Got::ended;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return Got::all;
}

// The header and the rows into a new 8-bit Pix.
Got receive(int fd, int max_w, int max_h, Clock::time_point deadline, PixPtr* out) {
  RenderHeader head;
  if (const Got g = read_until(fd, &head, sizeof head, deadline); g != Got::all) return g;
  if (head.width < 1 || head.height < 1 || head.width > max_w || head.height > max_h) return Got::ended;
  PixPtr pix(pixCreate(head.width, head.height, 8));
  if (!pix) return Got::ended;
  for (int y = 0; y < head.height; ++y) {
    auto* row = reinterpret_cast<uint8_t*>(pixGetData(pix.get()) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(pix.get()));
    if (const Got g = read_until(fd, row, static_cast<std::size_t>(head.width), deadline); g != Got::all) return g;
  }
  rows_written(pix.get());
  *out = std::move(pix);
  return Got::all;
}

}  // namespace

BitmapStatus render_in_child(const poppler::page& page, int dpi, int seconds, int max_w, int max_h, PixPtr* out) {
  if (seconds < 1) seconds = 1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return BitmapStatus::unreadable;
  // No signal between fork and the child's own actions: a Ctrl-C there
  // would run the parent's handler in the child.
  sigset_t all, mask;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &mask);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    draw_and_send(page, dpi, seconds, fds[1], parent, mask);
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return BitmapStatus::unreadable;
  }
  // By the clock: twice the processor time and half a minute for a machine
  // that is busy with other work.
  const auto deadline = Clock::now() + std::chrono::seconds(2 * seconds + 30);
  const Got got = receive(fds[0], max_w, max_h, deadline, out);
  close(fds[0]);
  // A child that sent everything only exits; any other is ended here (one
  // that died already keeps the signal it died of).
  if (got != Got::all) kill(pid, SIGKILL);
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  if (got == Got::all && WIFEXITED(ws) && WEXITSTATUS(ws) == 0) return BitmapStatus::ok;
  out->reset();
  const bool cpu_limit = WIFSIGNALED(ws) && WTERMSIG(ws) == SIGXCPU;
  return got == Got::late || cpu_limit ? BitmapStatus::too_slow : BitmapStatus::unreadable;
}

}  // namespace zorbel::bitmap
