// The info-file sweep of the store's directory: every info file handed to
// workon under the directory lock, in name order.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dir_ops.hpp"
#include "steps.hpp"
#include "zorbel/report.hpp"
#include "zorbel/store.hpp"
#include "zorbel/text.hpp"

namespace zorbel {

namespace {

// The info files of the current directory, taken as a list first: workon
// deletes info files and creates restored files while the list is handled.
std::vector<std::string> list_info_files(const Dir& dir) {
  std::vector<std::string> names;
  for (const std::string& name : dir_list(dir.fd)) {
    if (name.empty() || name[0] == '.' || !is_info_name(name)) continue;
    struct stat st {};
    if (dir_lstat(dir.fd, name, &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  // Directory order is arbitrary; name order makes runs repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// The set of info file `name` is restored: a note that advised finishing or
// deleting it says so instead.
void notes_after_restore(Store& store, const std::string& name) {
  NotStored& ns = store.notstored;
  for (const NotStored::UntilRestored& u : ns.until_restored) {
    if (u.set != name) continue;
    for (std::string& note : ns.notes)
      if (note == u.note) note = u.instead;
  }
}

}  // namespace

void info_sweep(Store& store, bool had_arguments) {
  const Dir& dir = store.dir;
  const std::vector<std::string> names = list_info_files(dir);
  if (names.empty()) {
    if (!had_arguments) {
      message(store.obs, cp437("Aufruf: zorbel <(-i)> <name1.pcx> <name2.pcx> ... "));
    } else {
      pr_Info(store.obs, cp437("*** keine Info-Datei gefunden ***"));
    }
    return;
  }
  int i = 0;
  for (const std::string& name : names) {
    // Another run in this directory may have joined the file since the list
    // was taken: what is gone under the lock was handled there.
    DirLock lock(dir);
    struct stat st {};
    if (dir_lstat(dir.fd, name, &st) != 0) continue;
    ++i;
    pr_Info(store.obs, cp437("Analysiere alle Info-Datei in diesem Verzeichnis"));
    pr_Infon(store.obs, " ", 5);
    pr_Infon(store.obs, format437("%d. Analyse von %s ", i, name437(name).c_str()), 3);
    const int result = workon_locked(store, name.c_str(), &lock);
    if (result == 0) {
      ++store.flags.restored;
      notes_after_restore(store, name);
    } else if (result != kWorkonDoubtful) {
      ++store.flags.incomplete;
    }
  }
}

}  // namespace zorbel
