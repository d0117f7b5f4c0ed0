// The terminal back end: raw keys without echo, and the screen model drawn
// with cursor-addressing escapes, sending only the cells that changed. Every
// cell goes out as the UTF-8 form of its code page 437 glyph, so no byte of a
// file name or a scanned block reaches the terminal as a control code.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <memory>

#include "backend.hpp"

namespace zorbel {
namespace {

// The Ctrl-C handler must put the terminal back, and a signal handler cannot
// reach the Run object that owns the console. So the settings saved before raw
// mode and the flag that raw mode is on live here: the one piece of global state.
// The settings are written before the flag is set and only read after.
struct termios saved_termios;
volatile std::sig_atomic_t raw_on = 0;
// The program's console is the batch one: the handler's text then also goes
// to standard error, as a fatal error's does.
volatile std::sig_atomic_t batch_on = 0;
// Standard output gets nothing from the run (-q without -v): nor the handler's text.
volatile std::sig_atomic_t stdout_off = 0;
// Where the screen is drawn: standard output, or the terminal of standard
// input when standard output goes elsewhere. Set before raw_on.
int screen_fd = STDOUT_FILENO;

constexpr char kGotoRow22[] = "\x1b[22;1H";

void goto_escape(std::string& out, int x, int y) {
  char buf[24];
  const int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", y, x);
  out.append(buf, static_cast<std::size_t>(n));
}

// Keys read from standard input. After end of file (a hung-up terminal)
// nothing is waiting any more and every read gives Enter, as in batch mode.
// The reader asks whether a key waits after every line and retry, up to
// thousands of times a second: the terminal is asked at most every 10 ms (a
// key is still taken within a hundredth of a second).
KeySource terminal_keys() {
  auto eof = std::make_shared<bool>(false);
  auto asked = std::make_shared<timespec>();
  KeySource keys;
  keys.kbhit = [eof, asked] {
    if (*eof) return false;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long since = (now.tv_sec - asked->tv_sec) * 1000LL + (now.tv_nsec - asked->tv_nsec) / 1000000;
    if (since >= 0 && since < 10) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const bool waiting = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    // A key found is read at once; only a look that found none waits its 10 ms.
    if (!waiting) *asked = now;
    return waiting;
  };
  keys.getch = [eof] {
    while (!*eof) {
      unsigned char c = 0;
      const ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n == 1) return static_cast<int>(c);
      if (n < 0 && errno == EINTR) continue;
      *eof = true;
    }
    return static_cast<int>('\r');
  };
  return keys;
}

}  // namespace

namespace detail {

bool terminal_raw_on() { return raw_on != 0; }

void terminal_draw(Console& con) {
  std::string out;
  if (!con.shown_valid) {
    out += "\x1b[H\x1b[2J";
    con.shown = Screen{};
    con.shown.curx = 0;  // unknown: place it below
    con.shown_valid = true;
  }
  for (int y = 1; y <= kScreenRows; ++y) {
    int x = 1;
    while (x <= kScreenCols) {
      if (con.screen.cell[y - 1][x - 1].ch == con.shown.cell[y - 1][x - 1].ch) {
        ++x;
        continue;
      }
      goto_escape(out, x, y);
      for (; x <= kScreenCols && con.screen.cell[y - 1][x - 1].ch != con.shown.cell[y - 1][x - 1].ch; ++x) {
        out += glyph_utf8(con.screen.cell[y - 1][x - 1].ch);
        con.shown.cell[y - 1][x - 1] = con.screen.cell[y - 1][x - 1];
      }
      con.shown.curx = 0;  // the terminal's cursor moved with the glyphs
    }
  }
  if (con.shown.curx != con.screen.curx || con.shown.cury != con.screen.cury) {
    goto_escape(out, con.screen.curx, con.screen.cury);
    con.shown.curx = con.screen.curx;
    con.shown.cury = con.screen.cury;
  }
  emit(con, out);
}

}  // namespace detail

namespace {

// The terminal of standard input, opened for drawing the screen; -1 if none.
int open_input_terminal() {
  const char* name = ::ttyname(STDIN_FILENO);
  return name != nullptr ? ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
}

// A person can answer only where a key can be read: that decides the back
// end. `zorbel -e *.pcx | tee log` at a terminal asks its questions there
// and waits for the answer, instead of answering every one with no.
Console program_console() {
  if (!::isatty(STDIN_FILENO)) return make_batch_console();
  struct termios tio;
  if (::tcgetattr(STDIN_FILENO, &tio) != 0) return make_batch_console();
  int screen = STDOUT_FILENO;
  if (!::isatty(STDOUT_FILENO)) {
    screen = open_input_terminal();
    if (screen < 0) return make_batch_console();
  }
  screen_fd = screen;
  saved_termios = tio;
  // Keys one at a time without echo; Enter reads as '\r' as the PC keyboard gave
  // it. ISIG stays on so that Ctrl-C raises SIGINT and the run can be stopped.
  tio.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  tio.c_iflag &= static_cast<tcflag_t>(~ICRNL);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  raw_on = 1;  // before the switch: a Ctrl-C in between still restores
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &tio) != 0) {
    raw_on = 0;
    return make_batch_console();
  }

  Console con = make_batch_console();  // the same unbuffered output
  con.mode = ConsoleMode::Terminal;
  con.keys = terminal_keys();
  if (screen != STDOUT_FILENO) {
    con.out = [screen](std::string_view bytes) { detail::write_fd(screen, bytes.data(), bytes.size()); };
    con.std_out = [](std::string_view bytes) { detail::write_fd(STDOUT_FILENO, bytes.data(), bytes.size()); };
  }
  con.shown_valid = false;
  // A line's counters change far faster than anyone reads: 50 times a second is enough.
  con.draw_every_ms = 20;
  con_flush(con);  // clears the terminal
  return con;
}

}  // namespace

Console make_program_console() {
  Console con = program_console();
  batch_on = con.mode == ConsoleMode::Batch ? 1 : 0;
  return con;
}

Console make_batch_program_console(bool transcript) {
  Console con = make_batch_console();
  if (!transcript) con.out = nullptr;
  stdout_off = transcript ? 0 : 1;
  batch_on = 1;
  return con;
}

void terminal_restore(Console& con) {
  detail::transcript_flush_pending(con);
  if (con.mode == ConsoleMode::Terminal) con_flush(con);
  if (raw_on != 0) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    raw_on = 0;
  }
}

namespace {

void write_text(int fd, const char* text) {
  if (text == nullptr) return;
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  detail::write_fd(fd, text, n);
}

}  // namespace

void terminal_restore_from_signal(const char* text, const char* batch_error) {
  if (raw_on != 0) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    raw_on = 0;
    detail::write_fd(screen_fd, kGotoRow22, sizeof kGotoRow22 - 1);
  }
  if (stdout_off == 0) write_text(STDOUT_FILENO, text);
  if (batch_on == 0) return;
  // A progress line may stand on a terminal there: the text replaces it.
  if (batch_error != nullptr && ::isatty(STDERR_FILENO)) write_text(STDERR_FILENO, "\r\x1b[K");
  write_text(STDERR_FILENO, batch_error);
}

}  // namespace zorbel
