// zorbel: recovers files printed as blocks of dot cells from scanned PCX images.
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/block.hpp"
#include "zorbel/image.hpp"
#include "zorbel/run.hpp"
#include "zorbel/state.hpp"

namespace {

// The recognizer the column search calls for every probe step.
const zorbel::Recognizer kRecognizer = zorbel::dorecog;

[[noreturn]] void stopit(int /*sig*/) {
  zorbel::terminal_restore_from_signal("zorbel stopped by CTRL-C\n");
  _exit(1);
}

[[noreturn]] void stopped_by_signal(int /*sig*/) {
  zorbel::terminal_restore_from_signal("zorbel stopped by signal\n");
  _exit(1);
}

void install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigfillset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  install(SIGINT, stopit);
  install(SIGTERM, stopped_by_signal);
  install(SIGHUP, stopped_by_signal);
  // A closed pipe on standard output (zorbel *.pcx | head) and the file size
  // limit (ulimit -f) are write errors like any other: the write fails with
  // EPIPE or EFBIG and the run says so, instead of ending silently mid-way.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

  zorbel::Run run;
  run.con = zorbel::make_program_console();
  run.store_budget = zorbel::line_store_budget();
  const std::vector<std::string> args(argv + 1, argv + argc);

  int status = 1;
  try {
    status = zorbel::zorbel_main(run, args, kRecognizer);
  } catch (const zorbel::Fatal& fatal) {
    zorbel::message(run.con, fatal.text);
  } catch (const std::bad_alloc&) {
    zorbel::message(run.con, zorbel::cp437("Fehler: nicht genug Speicher"));
  } catch (const std::exception&) {
    zorbel::message(run.con, zorbel::cp437("SYSTEM-FEHLER"));
  }
  zorbel::terminal_restore(run.con);
  return status;
}
