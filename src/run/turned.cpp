// A page that gave no block at all, read again as it may stand: turned back
// by the quarter turns its blocks' frames show (a PCX saved sideways; the
// front end turns a scanner's page so before it is read), or mirrored (a
// scan through the back of the sheet, whose frames look upright). Each way
// is first read quietly; only a way that gives a block is read for real,
// after one status line that says how. A page whose reading found a block,
// or that holds no frame, is left as it was read.
#include <string>

#include "steps.hpp"
#include "zorbel/bitmap.hpp"
#include "zorbel/text.hpp"

namespace zorbel {

namespace {

std::string how(int quarter, bool mirror) {
  if (quarter == 0) return cp437("Kein Block gefunden: Bild gespiegelt gelesen");
  return format437(mirror ? "Kein Block gefunden: Bild um %d Grad zurückgedreht und gespiegelt"
                          : "Kein Block gefunden: Bild um %d Grad zurückgedreht gelesen",
                   90 * quarter);
}

}  // namespace

void read_turned(LineStore& store, bool turn, const ImageOptions& opt, const Observer& obs,
                 const Recognizer& recognizer, const AttemptDone& done, PageResult* page) {
  if (!nothing_read(*page)) return;
  const Bitmap seen = page_of_store(store);
  int quarter = 0;
  if (!frames_turn(seen, &quarter)) return;
  if (!turn) quarter = 0;
  for (const bool mirror : {false, true}) {
    if (quarter == 0 && !mirror) continue;
    LineStore turned;
    turned.lastfree = store.lastfree;
    if (!store_from_page(turned, turned_back(seen, quarter, mirror))) continue;
    PageResult look;
    look.carry = page->carry;
    ImageOptions quiet = opt;
    quiet.trace = nullptr;
    quiet.ignore_switch = 0;
    search_page(turned, quiet, Observer{}, recognizer, AttemptDone{}, &look);
    if (nothing_read(look)) continue;
    pr_Info(obs, how(quarter, mirror));
    search_page(turned, opt, obs, recognizer, done, page);
    store.lastfree = turned.lastfree;
    return;
  }
}

}  // namespace zorbel
