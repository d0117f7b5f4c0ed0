// The debug view's reading: zorbel's own image loop over one scan (one page
// of a multi-page file), with a trace attached and the payloads kept in memory.
#include "zorbel/inspect.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "zorbel/bitmap.hpp"
#include "zorbel/block.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/run.hpp"
#include "zorbel/store.hpp"
#include "zorbel/state.hpp"

namespace zorbel::inspect {

bool scan_pages(const std::string& scan, ScanInfo* info, std::string* err) {
  info->kind = image_kind_of_file(scan.c_str());
  info->pages = 1;
  if (info->kind == ImageKind::pcx) return true;
  if (bitmap_page_count(scan.c_str(), info->kind, &info->pages) != BitmapStatus::ok) {
    *err = std::string("not a readable ") + image_kind_name(info->kind) + " file";
    return false;
  }
  return true;
}

bool read_scan(const std::string& scan, int page, bool inverted, std::size_t budget, Reading* out, std::string* err) {
  Console con = make_test_console(&out->transcript);
  Store store;
  store.obs = console_observer(con);
  ImageOptions opt;
  opt.xorflag = inverted ? 1 : 0;
  opt.store_budget = budget;
  opt.trace = &out->trace;
  opt.page = page;
  // The payloads stay in memory: the debug view writes no fragment, info or
  // temporary file.
  MemoryBlocks mem;
  const BlockSteps steps = keep_in_memory(&mem);
  const AttemptDone done = [&](Attempt& a) { store_attempt(store, a, steps); };
  bool ok = true;
  try {
    const ImageKind kind = image_kind_of_file(scan.c_str());
    int pages = 1;
    if (kind == ImageKind::pcx ||
        (bitmap_page_count(scan.c_str(), kind, &pages) == BitmapStatus::ok && page >= 0 && page < pages)) {
      const ImageResult res = read_image(scan, opt, store.obs, dorecog, done);
      for (const PageResult& p : res.pages) out->usable = out->usable || p.usable;
    }
  } catch (const Fatal& fatal) {
    *err = cp437_to_utf8(fatal.text);
    ok = false;
  } catch (const std::bad_alloc&) {
    *err = "not enough memory";
    ok = false;
  }
  return ok;
}

namespace {

bool load_pcx(const std::string& scan, std::size_t budget, LineStore* store, ScanInfo* info, std::string* err) {
  if (PCXRead(Observer{}, *store, scan.c_str(), budget) != 0) {
    release_store(*store);
    *err = "not a usable PCX file";
    return false;
  }
  info->pcx_bits = store->PCXInfo.pixbits;
  info->pcx_planes = store->PCXInfo.pixPlanes;
  // The resolution field of a PCX is not trusted: writers fill it with the
  // image size (netpbm) or nothing, and the reader never looks at it.
  info->dpi = 0;
  // The second handle serves lines that did not fit into memory.
  store->virtfd = std::fopen(scan.c_str(), "rb");
  if (store->virtfd == nullptr) {
    *err = std::string("cannot read it again: ") + std::strerror(errno);
    release_store(*store);
    return false;
  }
  return true;
}

bool load_page(const std::string& scan, int page, LineStore* store, ScanInfo* info, std::string* err) {
  BitmapPage p;
  FrontEndOptions opt;
  opt.look = true;
  if (read_bitmap_page(scan.c_str(), info->kind, page, opt, &p) != BitmapStatus::ok ||
      !store_from_page(*store, p)) {
    *err = std::string("page ") + std::to_string(page + 1) + " is not a readable " + image_kind_name(info->kind) +
           " image";
    return false;
  }
  info->dpi = p.dpi;
  info->source_depth = p.source_depth;
  info->straightened = p.straightened;
  info->skew = p.skew;
  info->gray = p.look;
  return true;
}

}  // namespace

bool load_scan(const std::string& scan, int page, bool inverted, std::size_t budget, LineStore* store,
               ScanInfo* info, std::string* err) {
  release_store(*store);
  store->xorflag = inverted ? 1 : 0;
  if (!scan_pages(scan, info, err)) return false;
  if (page < 0 || page >= info->pages) {
    *err = "has " + std::to_string(info->pages) + (info->pages == 1 ? " page" : " pages");
    return false;
  }
  return info->kind == ImageKind::pcx ? load_pcx(scan, budget, store, info, err)
                                      : load_page(scan, page, store, info, err);
}

}  // namespace zorbel::inspect
