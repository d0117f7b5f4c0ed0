// One image from check to release, as values: a PCX by its header check,
// line store and column search; a scanner's file page by page.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "steps.hpp"
#include "zorbel/bitmap.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/image.hpp"
#include "zorbel/look.hpp"
#include "zorbel/run.hpp"
#include "zorbel/text.hpp"

namespace zorbel {

namespace {

// The line store's file handles and buffers go whatever way the search ends.
struct Release {
  LineStore& store;
  ~Release() {
    if (store.virtfd != nullptr) std::fclose(store.virtfd);
    store.virtfd = nullptr;
    release_store(store);
  }
};

void pcx_image(const std::string& name, const ImageOptions& opt, const Observer& obs, const Recognizer& recognizer,
               const AttemptDone& done, ImageResult* res) {
  file_pages(obs, 1);
  PageResult& page = res->pages.emplace_back();
  page.carry = res->carry;
  LineStore store;
  store.lastfree = res->carry.lastfree;
  const Release release{store};
  int filefound = 0;
  const int valid = Valid_PCX(obs, &filefound, name.c_str());
  page.usable = filefound != 0;
  if (valid != 0) {
    message(obs, format437("Fehler: Die Datei %s wird nicht verwendet", name437(name).c_str()));
    return;
  }
  pr_File(obs, name437(name));
  // -i holds for the images named after it.
  store.xorflag = opt.xorflag;
  if (PCXRead(obs, store, name.c_str(), opt.store_budget) != 0) {
    message(obs, format437("Fehler: PCX-Format von %s nicht verwendbar", name437(name).c_str()));
    return;
  }
  // The second handle serves lines that did not fit into memory.
  FileOpen why = FileOpen::ok;
  store.virtfd = fopen_image_file(name.c_str(), &why);
  if (store.virtfd == nullptr) throw Fatal{cp437("SYSTEM-FEHLER")};
  search_page(store, opt, obs, recognizer, done, &page);
  read_turned(store, true, opt, obs, recognizer, done, &page);
  if (nothing_read(page)) page.cause = say_cause(look_of_page(store, PageLook{}), obs);
  pr_Info(obs, format437("Ende der Suche in %s", name437(name).c_str()));
  res->carry = page.carry;
}

}  // namespace

bool nothing_read(const PageResult& page) {
  return std::none_of(page.attempts.begin(), page.attempts.end(),
                      [](const Attempt& a) { return a.result == kBlockAccepted; });
}

PageLook look_of_page(LineStore& store, const PageLook& seen) {
  PageLook look = look_at_page(store);
  look.gray = seen.gray;
  look.dpi = seen.dpi;
  look.turned = seen.turned;
  return look;
}

std::string say_cause(const PageLook& look, const Observer& obs) {
  const std::vector<Cause> found = causes(look, true);
  if (found.empty()) return {};
  std::string text = cause_text(found.front(), look);
  pr_Infon(obs, text, 2);
  return text;
}

void search_page(LineStore& store, const ImageOptions& opt, const Observer& obs, const Recognizer& recognizer,
                 const AttemptDone& done, PageResult* page) {
  Reader rd(store, obs);
  rd.ignore_switch = opt.ignore_switch;
  rd.trace = opt.trace;
  static_cast<Carry&>(rd.smp) = page->carry.smp;
  column_search(rd, recognizer, page, done);
  page->carry.smp = rd.smp;
  page->carry.lastfree = store.lastfree;
}

ImageResult read_image(const std::string& name, const ImageOptions& opt, const Observer& obs,
                       const Recognizer& recognizer, const AttemptDone& done) {
  ImageResult res;
  res.carry = opt.carry;
  // What scanners save goes through the front end; a PCX (and whatever is no
  // known format at all) the PCX way, which says what is wrong with it.
  if (const ImageKind kind = image_kind_of_file(name.c_str()); kind != ImageKind::pcx) {
    bitmap_image(name, kind, opt, obs, recognizer, done, &res);
  } else {
    pcx_image(name, opt, obs, recognizer, done, &res);
  }
  return res;
}

}  // namespace zorbel
