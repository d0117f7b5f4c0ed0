// The arguments from left to right, and one image from check to release.
#include <cstdio>
#include <string>
#include <vector>

#include "steps.hpp"
#include "zorbel/bitmap.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/image.hpp"
#include "zorbel/run.hpp"

namespace zorbel {

void one_image(Run& run, const std::string& name, const Recognizer& recognizer, const BlockSteps& steps) {
  // What scanners save goes through the front end; a PCX (and whatever is no
  // known format at all) the PCX way, which says what is wrong with it.
  if (const ImageKind kind = image_kind_of_file(name.c_str()); kind != ImageKind::pcx) {
    bitmap_image(run, name, kind, recognizer, steps);
    return;
  }
  LineStore& store = run.store;
  release_store(store);
  if (Valid_PCX(run.con, &run.flags.filefound, name.c_str()) != 0) {
    message(run.con, format437("Fehler: Die Datei %s wird nicht verwendet", name437(name).c_str()));
    return;
  }
  pr_File(run.con, name437(name));
  // -i holds for the images named after it.
  store.xorflag = run.flags.xorflag;
  if (PCXRead(run.con, store, name.c_str(), run.store_budget) != 0) {
    message(run.con, format437("Fehler: PCX-Format von %s nicht verwendbar", name437(name).c_str()));
    release_store(store);
    return;
  }
  // The second handle serves lines that did not fit into memory.
  FileOpen why = FileOpen::ok;
  store.virtfd = fopen_image_file(name.c_str(), &why);
  if (store.virtfd == nullptr) {
    release_store(store);
    throw Fatal{cp437("SYSTEM-FEHLER")};
  }
  try {
    column_search(run, recognizer, steps);
  } catch (...) {
    std::fclose(store.virtfd);
    store.virtfd = nullptr;
    release_store(store);
    throw;
  }
  pr_Info(run.con, format437("Ende der Suche in %s", name437(name).c_str()));
  std::fclose(store.virtfd);
  store.virtfd = nullptr;
  release_store(store);
}

int main1(Run& run, const std::vector<std::string>& args, const Recognizer& recognizer) {
  make_tempname(run);
  run.blk.fout = nullptr;
  KeptLines kept;
  keep_lines(run.sink, &kept);
  const BlockSteps steps = fragment_steps(&kept);
  try {
    for (const std::string& a : args) {
      if (a == "-i") {
        run.flags.xorflag = 1;
      } else if (a == "-e") {
        run.flags.ignore_switch = 1;
      } else {
        one_image(run, a, recognizer, steps);
      }
    }
  } catch (...) {
    finish_tempfile(run);
    throw;
  }
  finish_tempfile(run);
  return 0;
}

}  // namespace zorbel
