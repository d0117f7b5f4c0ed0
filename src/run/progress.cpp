// The progress line of a long run, as people know it from long copies and
// downloads: on standard error, redrawn in place, for runs without the
// screen. The text comes from the counts and a clock the caller gives, so
// that it can be tested without a terminal.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "zorbel/format.hpp"
#include "zorbel/run.hpp"

namespace zorbel {

namespace {

// Redrawn at most this often between pages: an attempt takes milliseconds.
constexpr double kRedrawSeconds = 0.25;

// "45 s", "1 min 20 s", "2 h 5 min": whole seconds, rounded up, so that the
// line never promises less than is left.
std::string duration(double seconds) {
  const long s = static_cast<long>(std::ceil(seconds));
  char buf[48];
  if (s < 60)
    std::snprintf(buf, sizeof buf, "%ld s", s);
  else if (s < 3600)
    std::snprintf(buf, sizeof buf, "%ld min %ld s", s / 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld h %ld min", s / 3600, s % 3600 / 60);
  return buf;
}

int page_now(const Progress& p) { return p.pages_before + p.file_begun; }

int pages_known(const Progress& p) {
  return p.pages_before + std::max(p.file_pages, p.file_begun) + std::max(p.files_left, 0);
}

void draw(Progress& p, double now) {
  if (!p.on || !p.out) return;
  // Back to the line's start, the text, the rest of the line cleared.
  p.out("\r" + progress_text(p, now) + "\x1b[K");
  p.drawn_at = now;
}

// A file's name, size, total and identity: its blocks from other printings never mix.
std::string file_key(const Block& b) {
  char tail[48];
  std::snprintf(tail, sizeof tail, "\n%lu\n%u\n%08x", static_cast<unsigned long>(b.block_bytes),
                static_cast<unsigned>(b.block_total), static_cast<unsigned>(b.block_identity));
  return b.filename + tail;
}

}  // namespace

void progress_begin(Progress& p, int files) {
  p.files_left = files;
  p.pages_before = 0;
  p.file_pages = 0;
  p.file_begun = 0;
  p.blocks = 0;
  p.complete = 0;
  p.seen.clear();
  p.start = p.now ? p.now() : 0;
  p.drawn_at = -1;
}

void progress_event(Progress& p, const Event& e) {
  if (e.what == Show::Pages) {
    p.pages_before += p.file_begun;
    p.file_pages = e.a;
    p.file_begun = 0;
    --p.files_left;
  } else if (e.what == Show::File) {
    ++p.file_begun;
    if (p.now) draw(p, p.now());
  }
}

void progress_attempt(Progress& p, const Block& blk, bool accepted, int blocks) {
  p.blocks = blocks;
  if (accepted && blk.block_type == format::kTypeData && blk.block_no >= 1 && blk.block_no <= blk.block_total) {
    std::set<unsigned>& got = p.seen[file_key(blk)];
    const std::size_t before = got.size();
    got.insert(blk.block_no);
    if (got.size() > before && got.size() == blk.block_total) ++p.complete;
  }
  if (!p.now) return;
  const double now = p.now();
  if (p.drawn_at < 0 || now - p.drawn_at >= kRedrawSeconds) draw(p, now);
}

std::string progress_text(const Progress& p, double now) {
  const int page = page_now(p);
  const int pages = std::max(pages_known(p), page);
  std::string line = "zorbel: Seite " + std::to_string(page) + " von " + std::to_string(pages) + ", " +
                     std::to_string(p.blocks) + (p.blocks == 1 ? " Block" : " Blöcke") + " gelesen, " +
                     std::to_string(p.complete) + (p.complete == 1 ? " Datei" : " Dateien") + " vollständig";
  // The pages done so far set the pace for those still to come, the page
  // being read among them.
  const int done = page - 1;
  const double spent = now - p.start;
  if (done >= 1 && spent > 0) line += ", noch " + duration(spent / done * (pages - done));
  return line;
}

void progress_clear(Progress& p) {
  if (p.drawn_at < 0 || !p.out) return;
  p.out("\r\x1b[K");
  p.drawn_at = -1;
}

}  // namespace zorbel
