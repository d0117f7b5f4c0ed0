// An image file in a format that scanners save (PNG, TIFF, JPEG, PNM, BMP,
// PDF): every page through the front end into the line store, then the same
// column search as a PCX. Each page is an image of the run, named in the
// texts as the file alone, or "file.tif[3]" for the third page of several.
// The file is opened once and its pages read in order.
#include <string>

#include "steps.hpp"
#include "zorbel/bitmap.hpp"
#include "zorbel/image.hpp"
#include "zorbel/look.hpp"
#include "zorbel/run.hpp"
#include "zorbel/text.hpp"

namespace zorbel {

namespace {

// Below this the default layout's marks come out smaller than the reader
// takes reliably; the texts ask for 400 dpi, as the closing advice does.
constexpr int kLowDpi = 300;

void refuse(const Observer& obs, const std::string& label, const std::string& why) {
  message(obs, why);
  message(obs, format437("Fehler: Die Datei %s wird nicht verwendet", label.c_str()));
}

std::string refusal_text(BitmapStatus s, const std::string& label, ImageKind kind, const FrontEndOptions& opt) {
  switch (s) {
    case BitmapStatus::too_large: return format437("Das Bild %s ist größer als A3 bei 1200 dpi", label.c_str());
    case BitmapStatus::over_budget: return format437("Das Bild %s ist zu groß für den Speicher", label.c_str());
    case BitmapStatus::too_slow:
      return format437("Die Seite %s braucht zum Zeichnen länger als %d s", label.c_str(), opt.pdf_seconds);
    default: return format437("%s ist kein lesbares %s-Bild", label.c_str(), image_kind_name(kind));
  }
}

// The quarter turns and the skew the front end undid, as one turn of
// -180..180 degrees.
double front_turn(const BitmapPage& page) {
  double turn = 90.0 * page.quarter + (page.straightened || page.rectified > 0 ? page.skew : 0.0);
  if (turn > 180) turn -= 360;
  return turn;
}

// How the front end brought the page upright: the quarter turns it was found
// turned by, the skew it was turned straight by, or the turn of a page whose
// blocks were straightened each on its own (their angles differ a little).
std::string turn_state(const BitmapPage& page) {
  if (page.rectified > 0)
    return format437(", um %.0f Grad gedreht, %d Blöcke entzerrt", front_turn(page), page.rectified);
  std::string s;
  if (page.quarter != 0) s += format437(", um %d Grad zurückgedreht", 90 * page.quarter);
  if (page.straightened) s += format437(", um %.1f Grad gerade gedreht", page.skew);
  return s;
}

// Status row 2, where a PCX shows its plane warning: what the front end made
// of the page, or the warning that its resolution is too low; and that the
// file broke off inside the page.
std::string page_state(const BitmapPage& page, ImageKind kind) {
  std::string s;
  if (page.dpi > 0 && page.dpi < kLowDpi) {
    s = format437("WARNUNG: nur %d dpi, besser mit 400 dpi scannen", page.dpi);
  } else {
    s = page.dpi > 0 ? format437("%s-Bild mit %d dpi", image_kind_name(kind), page.dpi)
                     : format437("%s-Bild, Auflösung unbekannt", image_kind_name(kind));
    s += turn_state(page);
  }
  if (page.truncated) s += format437(", Datei unvollständig");
  return s;
}

// The page through the front end into the store; the status of the reading.
// *usable when the page decoded; *seen the page's resolution and turn, for
// a page that then reads nothing, and *gray whether it came from gray.
BitmapStatus page_to_store(LineStore& store, ScanFile& file, const std::string& name, int index,
                           const FrontEndOptions& opt, const Observer& obs, bool* usable, PageLook* seen = nullptr,
                           bool* gray = nullptr) {
  release_store(store);
  // The name as the screen shows it: code page 437 where a glyph exists.
  const std::string label = name437(page_label(name, index, file.pages));
  pr_File(obs, label);
  BitmapPage page;
  const BitmapStatus s = read_scan_page(file, index, opt, &page);
  // The file's budget is a matter of the file, not of this page: the caller says so.
  if (s == BitmapStatus::file_spent) return s;
  if (s != BitmapStatus::ok) {
    refuse(obs, label, refusal_text(s, label, file.kind, opt));
    return s;
  }
  pr_Pixel(obs, page.image.width, page.image.height, 1);
  pr_Infon(obs, page_state(page, file.kind), 2);
  *usable = true;
  if (seen != nullptr) {
    seen->dpi = page.dpi;
    seen->turned = front_turn(page);
  }
  if (gray != nullptr) *gray = page.binarized;
  if (!store_from_page(store, std::move(page))) {
    refuse(obs, label, refusal_text(BitmapStatus::unreadable, label, file.kind, opt));
    return BitmapStatus::unreadable;
  }
  return BitmapStatus::ok;
}

// The look of a page that read nothing. The gray page is gone by then: a
// page from gray with print on it is decoded once more from the open file
// and measured in gray, only here (its black and white alone can mislead:
// specks of a faint page look like cells too small, a shadow like a page
// saved inverted); what that costs of the file's budget is given back.
PageLook look_with_gray(LineStore& store, ScanFile& file, int index, const FrontEndOptions& opt, bool gray,
                        const PageLook& seen) {
  PageLook look = look_of_page(store, seen);
  if (!gray || !look.measured || look.ink_share < kSomeInk) return look;
  FrontEndOptions measure = opt;
  measure.look = true;
  measure.straighten = false;
  const long long spent = file.spent;
  BitmapPage again;
  if (read_scan_page(file, index, measure, &again) == BitmapStatus::ok) look.gray = again.look;
  file.spent = spent;
  return look;
}

}  // namespace

bool bitmap_page_to_store(LineStore& store, const std::string& name, ImageKind kind, int index, int /*pages*/,
                          const FrontEndOptions& opt, const Observer& obs, bool* usable) {
  ScanFile file;
  if (const BitmapStatus s = open_scan(name.c_str(), kind, &file); s != BitmapStatus::ok) {
    refuse(obs, name437(name), refusal_text(s, name437(name), kind, opt));
    return false;
  }
  return page_to_store(store, file, name, index, opt, obs, usable) == BitmapStatus::ok;
}

void bitmap_image(const std::string& name, ImageKind kind, const ImageOptions& opt, const Observer& obs,
                  const Recognizer& recognizer, const AttemptDone& done, ImageResult* res) {
  ScanFile file;
  if (const BitmapStatus s = open_scan(name.c_str(), kind, &file); s != BitmapStatus::ok) {
    file_pages(obs, 0);
    refuse(obs, name437(name), refusal_text(s, name437(name), kind, opt.front));
    res->pages.emplace_back().carry = res->carry;
    return;
  }
  file_pages(obs, opt.page >= 0 ? 1 : file.pages);
  file.budget = opt.file_budget;
  for (int i = 0; i < file.pages; ++i) {
    if (opt.page >= 0 && i != opt.page) continue;
    PageResult& page = res->pages.emplace_back();
    page.carry = res->carry;
    LineStore store;
    store.lastfree = res->carry.lastfree;
    // -i holds for the images named after it, a PCX's or a page's alike.
    store.xorflag = opt.xorflag;
    PageLook seen;
    bool gray = false;
    const BitmapStatus s = page_to_store(store, file, name, i, opt.front, obs, &page.usable, &seen, &gray);
    if (s == BitmapStatus::file_spent) {
      message(obs, format437("Die Seiten ab %s werden nicht gelesen: zu viele Bilddaten in einer Datei",
                             name437(page_label(name, i, file.pages)).c_str()));
      return;
    }
    if (s != BitmapStatus::ok) continue;
    // Every line is in memory: no second handle on the file is needed.
    search_page(store, opt, obs, recognizer, done, &page);
    read_turned(store, false, opt, obs, recognizer, done, &page);
    if (nothing_read(page)) page.cause = say_cause(look_with_gray(store, file, i, opt.front, gray, seen), obs);
    pr_Info(obs, format437("Ende der Suche in %s", name437(page_label(name, i, file.pages)).c_str()));
    release_store(store);
    res->carry = page.carry;
  }
  if (file.cut)
    message(obs, format437("Datei unvollständig: %s endet nach Seite %d", name437(name).c_str(), file.pages));
}

}  // namespace zorbel
