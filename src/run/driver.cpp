// The program after the console exists: start-up, the images, the info-file
// sweep of the current directory and the closing text.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "steps.hpp"
#include "zorbel/console.hpp"
#include "zorbel/run.hpp"

namespace zorbel {

namespace {

// The info files of the current directory, taken as a list first: workon
// deletes info files and creates restored files while the list is handled.
std::vector<std::string> list_info_files() {
  std::vector<std::string> names;
  DIR* dir = opendir(".");
  if (dir == nullptr) return names;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.empty() || name[0] == '.' || !is_info_name(name)) continue;
    struct stat st {};
    if (lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(dir);
  // Directory order is arbitrary; name order makes runs repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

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
  const NotStored& ns = run.notstored;
  std::string text = ns.count == 1 ? "1 gelesener Block wurde nicht gespeichert:\n"
                                   : std::to_string(ns.count) + " gelesene Blöcke wurden nicht gespeichert:\n";
  for (const std::string& note : ns.notes) text += lines_utf8(note);
  con_stdout(run.con, text);
}

// The set of info file `name` is restored: a note that advised finishing or
// deleting it says so instead.
void notes_after_restore(Run& run, const std::string& name) {
  NotStored& ns = run.notstored;
  for (const NotStored::UntilRestored& u : ns.until_restored) {
    if (u.set != name) continue;
    for (std::string& note : ns.notes)
      if (note == u.note) note = u.instead;
  }
}

}  // namespace

void info_sweep(Run& run, bool had_arguments) {
  const std::vector<std::string> names = list_info_files();
  if (names.empty()) {
    if (!had_arguments) {
      message(run.con, cp437("Aufruf: zorbel <(-i)> <name1.pcx> <name2.pcx> ... "));
    } else {
      pr_Info(run.con, cp437("*** keine Info-Datei gefunden ***"));
    }
    return;
  }
  int i = 0;
  for (const std::string& name : names) {
    // Another run in this directory may have joined the file since the list
    // was taken: what is gone under the lock was handled there.
    DirLock lock;
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0) continue;
    ++i;
    pr_Info(run.con, cp437("Analysiere alle Info-Datei in diesem Verzeichnis"));
    pr_Infon(run.con, " ", 5);
    pr_Infon(run.con, format437("%d. Analyse von %s ", i, name437(name).c_str()), 3);
    const int result = workon_locked(run, name.c_str(), &lock);
    if (result == 0) {
      ++run.flags.restored;
      notes_after_restore(run, name);
    } else if (result != kWorkonDoubtful) {
      ++run.flags.incomplete;
    }
  }
}

void closing_text(Run& run) {
  con_gotoxy(run.con, 1, 22);
  // Files restored beside a file of the user's, named where they are.
  for (const std::string& r : run.remarks) con_stdout(run.con, lines_utf8(r));
  if (run.notstored.count > 0) {
    not_stored_text(run);
    return;
  }
  const char* text = nullptr;
  if (run.flags.onefound == 0 && run.flags.filefound != 0) {
    text =
        "Leider wurden diesmal keine gültigen Blöcke gefunden.\n"
        "Hinweise für mögliche Fehlerursachen:  \n"
        "Erhöhen der Auflösung: Scannen Sie mit 400 dpi.\n"
        "Achten Sie darauf das auch wirklich der ganze Block \n"
        "gespeichert wurde. Laden sie dazu die Datei probeweise \n"
        "in ein Malprogramm. \n"
        "Vielleicht wurde das Bild invertiert gespeichert.\n"
        "Dazu versuchen Sie einen Aufruf mit zorbel -i <name.pcx>\n";
  } else if (run.flags.filefound == 0) {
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
  if (run.flags.incomplete > 0 || run.notstored.count > 0) return kExitIncomplete;
  if (run.flags.onefound == 0 && run.flags.restored == 0) return kExitNothingFound;
  return kExitComplete;
}

int zorbel_main(Run& run, const std::vector<std::string>& args, const Recognizer& recognizer) {
  con_clrscr(run.con);
  run.flags.xorflag = 0;
  run.flags.onefound = 0;
  run.flags.ignore_switch = 0;
  run.flags.filefound = 0;
  rahmen(run.con, 1, 1, 75, 20, cp437(" VORTALIN r3.1 "));
  pr_Text(run.con);
  run.flags.totalblocks = 0;
  run.flags.restored = 0;
  run.flags.incomplete = 0;
  remove_stale_temps(run);
  if (!args.empty()) main1(run, args, recognizer);
  pr_NeuBlock(run.con);
  info_sweep(run, !args.empty());
  closing_text(run);
  return 0;
}

}  // namespace zorbel
