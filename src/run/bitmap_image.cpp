// An image file in a format that scanners save (PNG, TIFF, JPEG, PNM, BMP,
// PDF): every page through the front end into the line store, then the same
// column search as a PCX. Each page is an image of the run, named in the
// texts as the file alone, or "file.tif[3]" for the third page of several.
#include <string>

#include "steps.hpp"
#include "zorbel/bitmap.hpp"
#include "zorbel/image.hpp"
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

std::string refusal_text(BitmapStatus s, const std::string& label, ImageKind kind) {
  if (s == BitmapStatus::too_large) return format437("Das Bild %s ist zu groß für den Speicher", label.c_str());
  return format437("%s ist kein lesbares %s-Bild", label.c_str(), image_kind_name(kind));
}

// Status row 2, where a PCX shows its plane warning: what the front end made
// of the page, or the warning that its resolution is too low.
std::string page_state(const BitmapPage& page, ImageKind kind) {
  if (page.dpi > 0 && page.dpi < kLowDpi)
    return format437("WARNUNG: nur %d dpi, besser mit 400 dpi scannen", page.dpi);
  std::string s = page.dpi > 0 ? format437("%s-Bild mit %d dpi", image_kind_name(kind), page.dpi)
                               : format437("%s-Bild, Auflösung unbekannt", image_kind_name(kind));
  if (page.straightened) s += format437(", um %.1f Grad gerade gedreht", page.skew);
  return s;
}

}  // namespace

bool bitmap_page_to_store(LineStore& store, const std::string& name, ImageKind kind, int index, int pages,
                          const FrontEndOptions& opt, const Observer& obs, bool* usable) {
  release_store(store);
  // The name as the screen shows it: code page 437 where a glyph exists.
  const std::string label = name437(page_label(name, index, pages));
  pr_File(obs, label);
  BitmapPage page;
  if (const BitmapStatus s = read_bitmap_page(name.c_str(), kind, index, opt, &page); s != BitmapStatus::ok) {
    refuse(obs, label, refusal_text(s, label, kind));
    return false;
  }
  pr_Pixel(obs, page.width, page.height, 1);
  pr_Infon(obs, page_state(page, kind), 2);
  *usable = true;
  if (!store_from_page(store, page)) {
    refuse(obs, label, refusal_text(BitmapStatus::unreadable, label, kind));
    return false;
  }
  return true;
}

void bitmap_image(const std::string& name, ImageKind kind, const ImageOptions& opt, const Observer& obs,
                  const Recognizer& recognizer, const AttemptDone& done, ImageResult* res) {
  int pages = 0;
  if (const BitmapStatus s = bitmap_page_count(name.c_str(), kind, &pages); s != BitmapStatus::ok) {
    refuse(obs, name437(name), refusal_text(s, name437(name), kind));
    res->pages.emplace_back().carry = res->carry;
    return;
  }
  for (int i = 0; i < pages; ++i) {
    if (opt.page >= 0 && i != opt.page) continue;
    PageResult& page = res->pages.emplace_back();
    page.carry = res->carry;
    LineStore store;
    store.lastfree = res->carry.lastfree;
    // -i holds for the images named after it, a PCX's or a page's alike.
    store.xorflag = opt.xorflag;
    if (!bitmap_page_to_store(store, name, kind, i, pages, FrontEndOptions{}, obs, &page.usable)) continue;
    // Every line is in memory: no second handle on the file is needed.
    search_page(store, opt, obs, recognizer, done, &page);
    pr_Info(obs, format437("Ende der Suche in %s", name437(page_label(name, i, pages)).c_str()));
    release_store(store);
    res->carry = page.carry;
  }
}

}  // namespace zorbel
