// The program after the console exists: start-up, the images, the info-file
// sweep of the directory store and the closing text.
#include <fcntl.h>
#include <unistd.h>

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

// UTF-8 text for standard error; at the terminal the screen holds it in raw
// mode, where a bare line feed would not return the carriage.
void to_err(Run& run, const std::string& utf8) {
  if (!run.err || utf8.empty()) return;
  if (run.con.mode != ConsoleMode::Terminal) {
    run.err(utf8);
    return;
  }
  // Below the frame, where the cursor stands for the closing texts.
  con_flush(run.con);
  std::string text;
  for (char c : utf8) {
    if (c == '\n') text += '\r';
    text += c;
  }
  run.err(text);
}

// A closing text (UTF-8) for standard output. Under -q without -v standard
// output gets nothing: the text goes to standard error then, each line as
// "zorbel: line", as the fatal errors do.
void closing_out(Run& run, const std::string& utf8) {
  if (!run.quiet || run.verbose) {
    con_stdout(run.con, utf8);
    return;
  }
  std::string text;
  std::size_t from = 0;
  while (from < utf8.size()) {
    std::size_t at = utf8.find('\n', from);
    if (at == std::string::npos) at = utf8.size();
    std::string line = utf8.substr(from, at - from);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) text += "zorbel: " + line + "\n";
    from = at + 1;
  }
  to_err(run, text);
}

// Blocks that were read but not stored, and what to do about each cause:
// instead of the advice for scans without a readable block.
void not_stored_text(Run& run) {
  const NotStored& ns = run.store.notstored;
  std::string text = ns.count == 1 ? "1 gelesener Block wurde nicht gespeichert:\n"
                                   : std::to_string(ns.count) + " gelesene Blöcke wurden nicht gespeichert:\n";
  for (const std::string& note : ns.notes) text += lines_utf8(note);
  closing_out(run, text);
}

// The directory of -o, open for the run: closed whichever way it ends.
struct OutDir {
  Store& store;
  int fd = -1;
  OutDir(Store& s, const std::string& dir) : store(s) {
    if (dir.empty()) return;
    fd = open_out_dir(dir);
    store.dir = dir_of(fd);
  }
  ~OutDir() {
    if (fd < 0) return;
    store.dir = dir_of(AT_FDCWD);
    ::close(fd);
  }
  OutDir(const OutDir&) = delete;
  OutDir& operator=(const OutDir&) = delete;
};

// After the screen or the transcript: for people, every page and block still
// to be scanned, in full; for scripts (-q), a line a file.
void closing_report(Run& run) {
  to_err(run, run.quiet ? summary_lines(run.store.outcomes) : rescan_text(run.store.outcomes));
}

}  // namespace

void closing_text(Run& run) {
  con_gotoxy(run.con, 1, 22);
  // Files restored beside a file of the user's, named where they are.
  for (const std::string& r : run.store.remarks) closing_out(run, lines_utf8(r));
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
  closing_out(run, text);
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
  run.store.outcomes.clear();  // what the closing report names is this run's sweep alone
  // Every file of the store goes to -o's directory; the scans are read from where they are.
  const OutDir out(run.store, run.outdir);
  remove_stale_temps(run.store);
  if (!args.empty()) main1(run, args, recognizer);
  pr_NeuBlock(run.con);
  info_sweep(run.store, !args.empty());
  closing_text(run);
  closing_report(run);
  return 0;
}

}  // namespace zorbel
