// The reader as a library: a page in memory in, what it holds out, as values.
// No terminal, no current directory, no process umask: what happens goes to
// the observer of the options (or nowhere), every block found comes back.
//
//   zorbel::ImageView view{rows, width, height, stride, zorbel::PixelFormat::gray8};
//   zorbel::Error err;
//   const zorbel::PageResult page = zorbel::read_page(view, {}, &err);
//   for (const zorbel::Attempt& a : page.attempts)
//     if (a.result == zorbel::kBlockAccepted) use(a.blk.filename, a.blk.block_no, a.blk.payload);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zorbel/bitmap.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/report.hpp"
#include "zorbel/run.hpp"

namespace zorbel {

enum class PixelFormat {
  bit1,   // packed, most significant bit leftmost, a set bit is ink
  gray8,  // a byte a pixel, 0 black, 255 white: dark is ink
};

// A page that someone else owns, not copied for 1-bit pages (gray ones go
// through the front end's steps: binarized, straightened).
struct ImageView {
  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;  // bytes from one row to the next
  PixelFormat format = PixelFormat::bit1;
  bool inverted = false;      // printed light on dark (as -i): ink is a clear bit, or light gray
  int dpi = 0;                // its resolution when known, else 0
};

struct ReadOptions {
  Observer observer;      // what the reader shows (empty: nothing) and asks
  bool ask = false;       // as -e: failed lines and blocks are put to observer.ask
  Trace* trace = nullptr; // what the reader saw, when wanted
  Carried carry;          // the sampling parameters a page before left (a run of pages); a fresh start by default
  FrontEndOptions front;  // gray pages: how they become black and white
};

// The one error value of the library's calls.
struct Error {
  enum class Kind {
    none,
    caller,  // the call's arguments (an empty view, rows too short)
    image,   // the page cannot be read (a gray page too large, or unusable)
    fatal,   // the reader ended as a run ends on a fatal error (no memory for the lines)
  };
  Kind kind = Kind::none;
  std::string text;   // UTF-8
  std::string where;  // the call, and the page's name when there is one
  explicit operator bool() const { return kind != Kind::none; }
};

// Every block on the page, in the order the column search meets them, with
// the status of every attempt (PageResult, zorbel/run.hpp). An empty result
// and *err set (when given) for a page that cannot be read.
PageResult read_page(const ImageView& view, const ReadOptions& opt = {}, Error* err = nullptr);

}  // namespace zorbel
