// The library's face over one page in memory: the view served as the line
// store (1-bit) or through the front end's steps (gray), then the column
// search with the caller's observer.
#include <new>
#include <string>
#include <utility>

#include "steps.hpp"
#include "zorbel/block.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/read.hpp"
#include "zorbel/text.hpp"

namespace zorbel {

namespace {

PageResult failed(Error* err, Error::Kind kind, const std::string& text) {
  if (err != nullptr) *err = Error{kind, text, "read_page"};
  return PageResult{};
}

// The line store over the view: 1-bit rows as they are; gray through the
// front end, whose page the store keeps.
bool load(const ImageView& view, const FrontEndOptions& front, LineStore* store, Error* err) {
  if (view.format == PixelFormat::bit1) {
    const PageView pv{view.data, view.width, view.height, static_cast<std::size_t>(view.stride > 0 ? view.stride : 0)};
    if (view.stride <= 0 || !store_from_view(*store, pv)) {
      failed(err, Error::Kind::caller, "not a usable 1-bit view (size, stride or rows)");
      return false;
    }
    return true;
  }
  BitmapPage page;
  const BitmapStatus s = page_from_gray(view.data, view.width, view.height, view.stride, view.dpi, front, &page);
  if (s != BitmapStatus::ok) {
    failed(err, s == BitmapStatus::too_large ? Error::Kind::image : Error::Kind::caller,
           s == BitmapStatus::too_large ? "the gray page is too large" : "not a usable gray view (size, stride or rows)");
    return false;
  }
  if (!store_from_page(*store, std::move(page))) {
    failed(err, Error::Kind::image, "the gray page gave no usable page");
    return false;
  }
  return true;
}

}  // namespace

PageResult read_page(const ImageView& view, const ReadOptions& opt, Error* err) {
  if (err != nullptr) *err = Error{};
  LineStore store;
  store.lastfree = opt.carry.lastfree;
  if (!load(view, opt.front, &store, err)) return PageResult{};
  store.xorflag = view.inverted ? 1 : 0;
  ImageOptions io;
  io.ignore_switch = opt.ask ? 1 : 0;
  io.trace = opt.trace;
  PageResult page;
  page.usable = true;
  page.carry = opt.carry;
  try {
    search_page(store, io, opt.observer, dorecog, AttemptDone{}, &page);
    read_turned(store, view.format == PixelFormat::bit1, io, opt.observer, dorecog, AttemptDone{}, &page);
  } catch (const Fatal& f) {
    return failed(err, Error::Kind::fatal, cp437_to_utf8(f.text));
  } catch (const std::bad_alloc&) {
    return failed(err, Error::Kind::fatal, "not enough memory");
  }
  return page;
}

}  // namespace zorbel
