// The terminal back end in a real pseudo-terminal: raw mode without echo,
// keys read, the terminal put back, Ctrl-C, and no stray control bytes.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "console_fixture.hpp"

namespace zorbel {
namespace {

// Once `wait_for` has appeared in the output, `send` is typed; when `until` is
// given it is typed again every 100 ms until `until` appears (a message box
// throws away keys that arrive before it waits).
struct Step {
  std::string wait_for;
  std::string send;
  std::string until;
};

struct PtyResult {
  int status = -1;
  std::string output;
  bool timed_out = false;
};

PtyResult run_in_pty(const std::function<int()>& child, const std::vector<Step>& steps) {
  PtyResult r;
  int master = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return r;
  }
  if (pid == 0) _exit(child());

  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::seconds(20);
  auto last_send = clock::now() - std::chrono::seconds(1);
  std::size_t step = 0;
  bool sent = false;
  for (;;) {
    if (clock::now() > deadline) {
      r.timed_out = true;
      break;
    }
    if (step < steps.size()) {
      const Step& s = steps[step];
      if (r.output.find(s.wait_for) != std::string::npos) {
        if (!s.until.empty() && r.output.find(s.until) != std::string::npos) {
          ++step;
          sent = false;
          continue;
        }
        if (!sent || (!s.until.empty() && clock::now() - last_send > std::chrono::milliseconds(100))) {
          EXPECT_EQ(write(master, s.send.data(), s.send.size()), static_cast<ssize_t>(s.send.size()));
          sent = true;
          last_send = clock::now();
          if (s.until.empty()) {
            ++step;
            sent = false;
          }
        }
      }
    }
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      r.output.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: the child closed its side
    }
  }
  if (r.timed_out) kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
  close(master);
  return r;
}

bool same_termios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Control bytes other than CR, LF and the ESC of a CSI sequence.
std::vector<std::string> stray_controls(const std::string& out) {
  std::vector<std::string> stray;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == 0x1b) {
      std::size_t j = i + 1;
      if (j >= out.size() || out[j] != '[') {
        stray.push_back("ESC without [");
        continue;
      }
      ++j;
      while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) ++j;
      if (j >= out.size() || !std::isalpha(static_cast<unsigned char>(out[j]))) stray.push_back("bad CSI");
      i = j;
    } else if ((c < 0x20 && c != '\r' && c != '\n') || c == 0x7f) {
      stray.push_back("byte " + std::to_string(c));
    }
  }
  return stray;
}

const std::string kHostileName("A\x1b[2J\x07Z\x9b" "1m", 10);

// What the shell writes once the program has ended: it must land below the texts.
void detail_shell_prompt() {
  const char prompt[] = "$ ";
  if (write(STDOUT_FILENO, prompt, 2) != 2) _exit(16);
}

int raw_mode_child() {
  termios before{};
  if (tcgetattr(STDIN_FILENO, &before) != 0) return 20;
  Console con = make_program_console();
  if (con.mode != ConsoleMode::Terminal) return 10;
  termios raw{};
  tcgetattr(STDIN_FILENO, &raw);
  if ((raw.c_lflag & (ECHO | ICANON)) != 0) return 11;
  if ((raw.c_lflag & ISIG) == 0) return 12;
  con_clrscr(con);
  rahmen(con, 1, 1, 75, 20, " VORTALIN r3.1 ");
  pr_File(con, kHostileName);
  pr_Info(con, "bereit");
  const int k1 = con_getch(con);
  const int k2 = message(con, "Taste?");
  pr_Info(con, format437("Tasten %d %d", k1, k2));
  con_gotoxy(con, 1, 22);
  con_stdout(con, "Ende\n");
  con_stdout(con, "Zwei\n");
  terminal_restore(con);
  termios after{};
  tcgetattr(STDIN_FILENO, &after);
  if (!same_termios(before, after)) return 13;
  terminal_restore(con);  // a second time changes nothing
  tcgetattr(STDIN_FILENO, &after);
  if (!same_termios(before, after)) return 15;
  detail_shell_prompt();
  return k1 == 'x' && k2 == '\r' ? 0 : 14;
}

TEST(Pty, RawKeysWithoutEchoAndTheTerminalPutBack) {
  const PtyResult r = run_in_pty(raw_mode_child, {{"bereit", "x", ""}, {"Taste?", "\r", "Tasten"}});
  ASSERT_FALSE(r.timed_out) << r.output;
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find('x'), std::string::npos) << "key echoed";
  const auto stray = stray_controls(r.output);
  EXPECT_TRUE(stray.empty()) << stray.front();

  test::MiniTerminal t;
  t.allow_newlines = true;
  t.feed(r.output);
  EXPECT_TRUE(t.unexpected.empty()) << t.unexpected.front();
  EXPECT_EQ(t.grid[0].substr(0, 3), cp437("╔══"));
  EXPECT_EQ(t.grid[2].substr(2, 25), "Scanner Datei: " + kHostileName);
  EXPECT_EQ(t.grid[5].substr(2, 13), "Tasten 120 13");
  EXPECT_EQ(t.grid[9].substr(27, 24), std::string(24, ' '));  // the box is gone
  EXPECT_EQ(t.grid[9].substr(0, 1), cp437("║"));
  EXPECT_EQ(t.grid[21].substr(0, 5), "Ende ");
  EXPECT_EQ(t.grid[22].substr(0, 5), "Zwei ");
  EXPECT_EQ(t.grid[23].substr(0, 3), "$  ");
}

// Kept for the Ctrl-C handler, which can only reach globals.
termios g_before;

extern "C" void on_sigint(int) {
  terminal_restore_from_signal("Abbruch\n", "zorbel: Abbruch\n");
  termios now{};
  tcgetattr(STDIN_FILENO, &now);
  _exit(same_termios(g_before, now) ? 42 : 43);
}

int ctrl_c_child() {
  tcgetattr(STDIN_FILENO, &g_before);
  Console con = make_program_console();
  if (con.mode != ConsoleMode::Terminal) return 10;
  signal(SIGINT, on_sigint);
  pr_Info(con, "bereit");
  for (int i = 0; i < 100; ++i) con_getch(con);  // Ctrl-C must arrive as a signal, not a key
  return 44;
}

TEST(Pty, CtrlCRaisesTheSignalAndTheHandlerPutsTheTerminalBack) {
  const PtyResult r = run_in_pty(ctrl_c_child, {{"bereit", "\x03", ""}});
  ASSERT_FALSE(r.timed_out) << r.output;
  EXPECT_EQ(r.status, 42) << r.output;
  EXPECT_NE(r.output.find("\x1b[22;1HAbbruch"), std::string::npos) << r.output;
  // The screen says it already: no second line on standard error (the same terminal).
  EXPECT_EQ(r.output.find("zorbel: Abbruch"), std::string::npos) << r.output;
}

// Everything a pipe delivers until its writers are gone.
std::string read_all(int fd) {
  std::string text;
  char buf[1024];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  return text;
}

// Standard input a terminal, standard output a pipe (zorbel -e *.pcx | tee
// log): a key can be read, so the box waits for it on the terminal and the
// answer counts; standard output gets the closing text only.
int out_pipe[2] = {-1, -1};

int piped_output_child() {
  dup2(out_pipe[1], STDOUT_FILENO);
  close(out_pipe[0]);
  close(out_pipe[1]);
  Console con = make_program_console();
  if (con.mode != ConsoleMode::Terminal) return 10;
  rahmen(con, 1, 1, 75, 20, " VORTALIN r3.1 ");
  pr_Info(con, "bereit");
  const int key = message(con, "Block CRC falsch, ignorieren?");
  pr_Info(con, "beantwortet");
  con_gotoxy(con, 1, 22);
  con_stdout(con, "Ende\n");
  terminal_restore(con);
  return key == 'j' ? 0 : 14;
}

TEST(Pty, KeysAreReadFromTheTerminalWhenStandardOutputIsAPipe) {
  ASSERT_EQ(pipe(out_pipe), 0);
  // A key typed before the box waits is thrown away: typed again until answered.
  const PtyResult r = run_in_pty(piped_output_child, {{"ignorieren?", "j", "beantwortet"}});
  close(out_pipe[1]);
  const std::string piped = read_all(out_pipe[0]);
  close(out_pipe[0]);
  ASSERT_FALSE(r.timed_out) << r.output;
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(piped, "Ende\n");  // no escape, no screen: the closing text
  test::MiniTerminal t;
  t.allow_newlines = true;
  t.feed(r.output);
  EXPECT_TRUE(t.unexpected.empty()) << t.unexpected.front();
  EXPECT_EQ(t.grid[0].substr(0, 3), cp437("╔══"));
  EXPECT_EQ(t.grid[5].substr(2, 11), "beantwortet");  // drawn on the terminal after the answer
}

// Standard input not a terminal: the batch back end, without a single escape;
// the signal handler's text on standard output, its error line on standard error.
TEST(ProgramConsole, WithoutATerminalTheTranscriptIsPlain) {
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    Console con = make_program_console();
    if (con.mode != ConsoleMode::Batch) _exit(10);
    rahmen(con, 1, 1, 75, 20, " VORTALIN r3.1 ");
    pr_File(con, kHostileName);
    const int key = message(con, "Fehler");
    pr_Line(con, 1, 1);
    con_pause(con, 5000);  // batch: no pause
    terminal_restore_from_signal("Abbruch\n", "zorbel: Abbruch\n");
    _exit(key == 'j' ? 11 : 0);
  }
  close(out[1]);
  close(err[1]);
  const std::string text = read_all(out[0]);
  const std::string error_text = read_all(err[0]);
  close(out[0]);
  close(err[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(text, "Scanner Datei: A←[2J•Z¢1m\nMELDUNG: Fehler\nAbbruch\n");
  EXPECT_EQ(error_text, "zorbel: Abbruch\n");
}

}  // namespace
}  // namespace zorbel
