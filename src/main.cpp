// zorbel: recovers files printed as blocks of dot cells from scanned images.
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/block.hpp"
#include "zorbel/image.hpp"
#include "zorbel/run.hpp"
#include "zorbel/state.hpp"
#include "zorbel/version.hpp"

namespace {

// The recognizer the column search calls for every probe step.
const zorbel::Recognizer kRecognizer = zorbel::dorecog;

// Without a terminal the stop is also a line on standard error, in the form
// of the fatal errors' (fatal_text below), where a script looks for it.
[[noreturn]] void stopit(int /*sig*/) {
  zorbel::terminal_restore_from_signal("zorbel stopped by CTRL-C\n", "zorbel: stopped by CTRL-C\n");
  _exit(1);
}

[[noreturn]] void stopped_by_signal(int /*sig*/) {
  zorbel::terminal_restore_from_signal("zorbel stopped by signal\n", "zorbel: stopped by signal\n");
  _exit(1);
}

// --help as the sole argument: UTF-8 on standard output.
const char* const kHelp =
    "Aufruf: zorbel [-i] [-e] [-j N] [-q] [-v] [-o DIR] scan1.png [scan2.tif ...]\n"
    "Stellt Dateien aus gescannten Datenblöcken wieder her (gedruckt mit zorbel-print).\n"
    "\n"
    "Bilder: PNG, TIFF (auch mehrseitig), JPEG, PNM/PBM/PGM, BMP, PDF und PCX (1 Bit),\n"
    "erkannt am Inhalt, nicht am Namen. Jede Seite einer mehrseitigen Datei ist ein\n"
    "eigenes Bild, in den Meldungen scan.tif[3] für die dritte Seite. Ein Scan namens -\n"
    "ist die Standardeingabe (einmal je Lauf; in den Meldungen /dev/stdin).\n"
    "\n"
    "  -i         die danach genannten Bilder sind invertiert (helle Tinte auf dunklem Grund)\n"
    "  -e         fehlerhafte Zeilen und Blöcke als Frage vorlegen, nur für Notfälle!\n"
    "  -j N       N Bilder zugleich lesen (Vorgabe: so viele Prozessorkerne, wie zorbel nutzen darf);\n"
    "             Meldungen, Fragen und Dateien bleiben dieselben wie mit -j 1\n"
    "  -q         (auch --batch) ohne Bildschirm, ohne Warten auf Tasten und ohne Pausen,\n"
    "             auch am Terminal; am Ende je Datei eine Zeile auf der Fehlerausgabe (unten)\n"
    "  -v         das Protokoll auf die Standardausgabe, wie ohne Terminal, auch am Terminal\n"
    "  -o DIR     (auch -C DIR) Bruchstücke, Info-Dateien, Aufzeichnungen und die\n"
    "             wiederhergestellten Dateien in DIR; die Scans bleiben, wo sie sind\n"
    "  --help     diesen Text zeigen (nur als einziges Argument)\n"
    "  --version  die Version zeigen (nur als einziges Argument)\n"
    "\n"
    "Bruchstücke (NAME.1, NAME.2, ...) und Info-Dateien (NAME.inf) entstehen im aktuellen\n"
    "Verzeichnis (oder in DIR); sind alle Blöcke einer Datei da, wird sie dort\n"
    "wiederhergestellt. Am Bildschirm wartet zorbel nach jedem misslungenen Versuch\n"
    "700 ms; ohne Terminal (umgeleitet in eine Datei oder Pipe) schreibt es ein Protokoll\n"
    "und wartet nie. Ohne Bildschirm zeigt eine Zeile auf der Fehlerausgabe, wenn die ein\n"
    "Terminal ist, wie weit das Lesen ist. Was noch fehlt, steht am Ende vollständig auf\n"
    "der Fehlerausgabe: je Datei die fehlenden Blöcke und die neu zu scannenden Seiten.\n"
    "\n"
    "Mit -q steht dort je Datei eine Zeile aus fünf Feldern, durch Tabulatoren getrennt:\n"
    "Name, Zustand (restored, rebuilt, incomplete, wrong, doubtful oder unreadable), die\n"
    "fehlenden Blöcke (etwa 3-5,9), die neu zu scannenden Seiten (etwa 9-17) und der Name,\n"
    "unter dem die Datei wiederhergestellt ist; - steht für ein leeres Feld. Jede andere\n"
    "Zeile dort beginnt mit \"zorbel: \".\n"
    "\n"
    "Rückgabewert:\n"
    "  0  jede Datei, deren Blöcke gefunden wurden, ist wiederhergestellt\n"
    "  1  Abbruch: schwerer Fehler (etwa volle Platte) oder Strg-C\n"
    "  2  Dateien sind noch unvollständig: fehlende Blöcke neu scannen\n"
    "  4  nichts gefunden: kein verwendbares Bild, kein Block, keine vollständige Info-Datei\n";

void install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigfillset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// A fatal text on the screen (or in the transcript), and in batch mode also
// on standard error, where a script looks for it (over the progress line).
void fatal_text(zorbel::Run& run, const std::string& text) {
  zorbel::progress_clear(run.progress);
  zorbel::message(run.con, text);
  if (run.con.mode == zorbel::ConsoleMode::Batch && !run.con.boxes)
    std::fprintf(stderr, "zorbel: %s\n", zorbel::cp437_to_utf8(text).c_str());
}

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

double steady_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The screen at the terminal while standard output goes to a file or a pipe
// (zorbel *.png > log): it waits for keys there, which a person who meant a
// log may not expect.
const char* const kKeysNote =
    "zorbel: Die Anzeige steht am Terminal und wartet dort auf Tasten; ohne Anzeige und\n"
    "zorbel: ohne Warten: zorbel -q (das Protokoll dazu mit -v)\n";

// How the run talks, decided before the console is made: -q and -v leave the
// screen out whatever the terminals; the progress line goes where standard
// error is a terminal that neither the screen nor the transcript writes on.
void set_up_output(zorbel::Run& run, const zorbel::ProgramOptions& po) {
  run.quiet = po.quiet;
  run.verbose = po.verbose;
  run.outdir = po.outdir;
  run.err = write_stderr;
  run.con = po.quiet || po.verbose ? zorbel::make_batch_program_console(po.verbose) : zorbel::make_program_console();
  // Without screen and transcript a box (a scan refused, a file in the way)
  // is still said, where the fatal errors go.
  if (po.quiet && !po.verbose)
    run.con.boxes = [&run](std::string_view text) {
      zorbel::progress_clear(run.progress);
      write_stderr("zorbel: " + zorbel::cp437_to_utf8(std::string(text)) + "\n");
    };
  const bool transcript_on_tty = (!po.quiet || po.verbose) && ::isatty(STDOUT_FILENO);
  run.progress.on = run.con.mode == zorbel::ConsoleMode::Batch && ::isatty(STDERR_FILENO) && !transcript_on_tty;
  run.progress.out = write_stderr;
  run.progress.now = steady_seconds;
}

}  // namespace

int main(int argc, char** argv) {
  // Only as the sole argument: anything else on the command line is an image
  // name or an option as it has always been.
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(kHelp, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("zorbel %s\n", zorbel::kVersion);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // A scanned page passes through blocks of 15 to 60 MB (decoded, gray,
  // black and white); kept in the heap once freed, the next page reuses
  // them instead of having the kernel map and clear them again, which cost
  // a quarter of the front end's time per page in the measurements.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);

  install(SIGINT, stopit);
  install(SIGTERM, stopped_by_signal);
  install(SIGHUP, stopped_by_signal);
  // A closed pipe on standard output (zorbel *.pcx | head) and the file size
  // limit (ulimit -f) are write errors like any other: the write fails with
  // EPIPE or EFBIG and the run says so, instead of ending silently mid-way.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

  zorbel::Run run;
  const zorbel::ProgramOptions po = zorbel::program_options(std::vector<std::string>(argv + 1, argv + argc));
  set_up_output(run, po);
  // Said where it stays: a log keeps it from the start; on the terminal the
  // screen would draw over it, so it follows the screen there.
  const bool keys_note = run.con.mode == zorbel::ConsoleMode::Terminal && !::isatty(STDOUT_FILENO);
  const bool note_first = !::isatty(STDERR_FILENO);
  if (keys_note && note_first) write_stderr(kKeysNote);
  run.store_budget = zorbel::line_store_budget();
  // Images are read side by side on every core the run may use (taskset, a
  // container's share), unless -j says otherwise.
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const int usable = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores)
                                                                     : static_cast<int>(std::thread::hardware_concurrency());
  run.jobs = std::clamp(usable, 1, zorbel::kMaxJobs);

  int status = zorbel::kExitFatal;
  try {
    if (!po.error.empty()) throw zorbel::Fatal{po.error};
    if (zorbel::zorbel_main(run, po.rest, kRecognizer) == 0) status = zorbel::exit_status(run);
  } catch (const zorbel::Fatal& fatal) {
    fatal_text(run, fatal.text);
  } catch (const std::bad_alloc&) {
    fatal_text(run, zorbel::cp437("Fehler: nicht genug Speicher"));
  } catch (const std::exception&) {
    fatal_text(run, zorbel::cp437("SYSTEM-FEHLER"));
  }
  zorbel::terminal_restore(run.con);
  if (keys_note && !note_first) write_stderr(kKeysNote);
  return status;
}
