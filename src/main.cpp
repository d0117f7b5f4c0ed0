// zorbel: recovers files printed as blocks of dot cells from scanned images.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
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
    "Aufruf: zorbel [-i] [-e] [-j N] scan1.png [scan2.tif ...]\n"
    "Stellt Dateien aus gescannten Datenblöcken wieder her (gedruckt mit zorbel-print).\n"
    "\n"
    "Bilder: PNG, TIFF (auch mehrseitig), JPEG, PNM/PBM/PGM, BMP, PDF und PCX (1 Bit),\n"
    "erkannt am Inhalt, nicht am Namen. Jede Seite einer mehrseitigen Datei ist ein\n"
    "eigenes Bild, in den Meldungen scan.tif[3] für die dritte Seite.\n"
    "\n"
    "  -i         die danach genannten Bilder sind invertiert (helle Tinte auf dunklem Grund)\n"
    "  -e         fehlerhafte Zeilen und Blöcke als Frage vorlegen, nur für Notfälle!\n"
    "  -j N       N Bilder zugleich lesen (Vorgabe: so viele, wie es Prozessorkerne gibt);\n"
    "             Meldungen, Fragen und Dateien bleiben dieselben wie mit -j 1\n"
    "  --help     diesen Text zeigen (nur als einziges Argument)\n"
    "  --version  die Version zeigen (nur als einziges Argument)\n"
    "\n"
    "Bruchstücke (NAME.1, NAME.2, ...) und Info-Dateien (NAME.inf) entstehen im aktuellen\n"
    "Verzeichnis; sind alle Blöcke einer Datei da, wird sie dort wiederhergestellt.\n"
    "Am Bildschirm wartet zorbel nach jedem misslungenen Versuch 700 ms; ohne Terminal\n"
    "(umgeleitet in eine Datei oder Pipe) schreibt es ein Protokoll und wartet nie.\n"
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
// on standard error, where a script looks for it.
void fatal_text(zorbel::Console& con, const std::string& text) {
  zorbel::message(con, text);
  if (con.mode == zorbel::ConsoleMode::Batch) std::fprintf(stderr, "zorbel: %s\n", zorbel::cp437_to_utf8(text).c_str());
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
  run.con = zorbel::make_program_console();
  run.store_budget = zorbel::line_store_budget();
  // Images are read side by side on every core there is, unless -j says otherwise.
  run.jobs = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, zorbel::kMaxJobs);
  const std::vector<std::string> args(argv + 1, argv + argc);

  int status = zorbel::kExitFatal;
  try {
    if (zorbel::zorbel_main(run, args, kRecognizer) == 0) status = zorbel::exit_status(run);
  } catch (const zorbel::Fatal& fatal) {
    fatal_text(run.con, fatal.text);
  } catch (const std::bad_alloc&) {
    fatal_text(run.con, zorbel::cp437("Fehler: nicht genug Speicher"));
  } catch (const std::exception&) {
    fatal_text(run.con, zorbel::cp437("SYSTEM-FEHLER"));
  }
  zorbel::terminal_restore(run.con);
  return status;
}
