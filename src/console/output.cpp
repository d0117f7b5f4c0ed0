// Where console output goes: standard output, a test's string, or nowhere.
#include <unistd.h>

#include <cerrno>

#include "backend.hpp"

namespace zorbel {

namespace detail {

void emit(Console& con, std::string_view bytes) {
  if (con.out && !bytes.empty()) con.out(bytes);
}

void write_fd(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // a closed pipe or a full disk: the screen output is lost, the run goes on
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace detail

// Unbuffered, so that the transcript and a text written from the Ctrl-C
// handler (which cannot use stdio) come out in the order they were made.
Console make_batch_console() {
  Console con;
  con.mode = ConsoleMode::Batch;
  con.out = [](std::string_view bytes) { detail::write_fd(STDOUT_FILENO, bytes.data(), bytes.size()); };
  return con;
}

Console make_test_console(std::string* sink, KeySource keys) {
  Console con;
  con.mode = ConsoleMode::Batch;
  con.keys = std::move(keys);
  if (sink != nullptr) con.out = [sink](std::string_view bytes) { sink->append(bytes); };
  return con;
}

}  // namespace zorbel
