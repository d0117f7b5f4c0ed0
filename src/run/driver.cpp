// The program after the console exists: start-up, the images, the info-file
// sweep of the directory store and the closing text.
#include <algorithm>
#include <string>
#include <vector>

#include "steps.hpp"
#include "zorbel/console.hpp"
#include "zorbel/run.hpp"

namespace zorbel {

namespace {

// Lines of code page 437 to standard output as UTF-8, each line on its own,
// since the terminal glyph of the line feed byte is no line end.
std::string lines_utf8(const std::string& text) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
    out += cp437_to_utf8(std::string_view(text).substr(from, at - from)) + "\n";
  return out + cp437_to_utf8(std::string_view(text).substr(from)) + "\n";
}

// Blocks that were read but not stored, and what to do about each cause:
// instead of the advice for scans without a readable block.
void not_stored_text(Run& run) {
  const NotStored& ns = run.store.notstored;
  std::string text = ns.count == 1 ? "1 gelesener Block wurde nicht gespeichert:\n"
                                   : std::to_string(ns.count) + " gelesene Blöcke wurden nicht gespeichert:\n";
  for (const std::string& note : ns.notes) text += lines_utf8(note);
  con_stdout(run.con, text);
}

}  // namespace

void closing_text(Run& run) {
  con_gotoxy(run.con, 1, 22);
  // Files restored beside a file of the user's, named where they are.
  for (const std::string& r : run.store.remarks) con_stdout(run.con, lines_utf8(r));
  if (run.store.notstored.count > 0) {
    not_stored_text(run);
    return;
  }
  const char* text = nullptr;
  if (run.store.flags.onefound == 0 && run.store.flags.filefound != 0) {
    text =
        "Leider wurden diesmal keine gültigen Blöcke gefunden.\n"
        "Hinweise für mögliche Fehlerursachen:  \n"
        "Erhöhen der Auflösung: Scannen Sie mit 400 dpi.\n"
        "Achten Sie darauf das auch wirklich der ganze Block \n"
        "gespeichert wurde. Laden sie dazu die Datei probeweise \n"
        "in ein Malprogramm. \n"
        "Vielleicht wurde das Bild invertiert gespeichert.\n"
        "Dazu versuchen Sie einen Aufruf mit zorbel -i <name.pcx>\n";
  } else if (run.store.flags.filefound == 0) {
    text =
        "Leider wurde keine gültige PCX-Datei gefunden.\n"
        "Aufrufbeispiel:  zorbel beispiel.pcx\n"
        "oder          :  zorbel -i beispiel.pcx\n"
        "Mit der Option -i werden invertierte Scanner-Dateien gelesen.\n"
        "Es können auch mehrere Dateien angegeben werden.\n"
        "Mit -e können Fehler ignoriert werden, nur für Notfälle!\n";
  }
  if (text == nullptr) return;
  con_stdout(run.con, text);
}

int exit_status(const Run& run) {
  // Blocks read and refused were found: what is in their way is to be moved.
  if (run.store.flags.incomplete > 0 || run.store.notstored.count > 0) return kExitIncomplete;
  if (run.store.flags.onefound == 0 && run.store.flags.restored == 0) return kExitNothingFound;
  return kExitComplete;
}

int zorbel_main(Run& run, const std::vector<std::string>& args, const Recognizer& recognizer) {
  // The store says what it does on the run's console.
  run.store.obs = console_observer(run.con);
  con_clrscr(run.con);
  run.store.flags.xorflag = 0;
  run.store.flags.onefound = 0;
  run.store.flags.ignore_switch = 0;
  run.store.flags.filefound = 0;
  rahmen(run.con, 1, 1, 75, 20, cp437(" VORTALIN r3.1 "));
  pr_Text(run.con);
  run.store.flags.totalblocks = 0;
  run.store.flags.restored = 0;
  run.store.flags.incomplete = 0;
  remove_stale_temps(run.store);
  if (!args.empty()) main1(run, args, recognizer);
  pr_NeuBlock(run.con);
  info_sweep(run.store, !args.empty());
  closing_text(run);
  return 0;
}

}  // namespace zorbel
