// Drawing PDF pages, or taking out their images, where a drawing that never
// ends cannot hold up the run (bitmap_render.cpp).
#pragma once

#include <poppler-document.h>
#include <sys/types.h>

#include <memory>

#include "pix.hpp"

namespace zorbel::bitmap {

// The PDF's document, loaded from the descriptor already open (the same
// file, whatever its name points to now) where the system shows it, else
// by name; nullptr when poppler cannot load it or it is locked.
std::unique_ptr<poppler::document> load_pdf_document(int fd, const char* path);

// The process that draws a file's pages, started with the first page drawn
// and kept for the next ones.
struct RenderWorker {
  pid_t pid = -1;
  int sock = -1;  // requests out, rows back
};

// Page `index` drawn in 8-bit gray at `dpi` by the worker, which may take
// `seconds` of processor time and `memory` bytes beside what it has mapped:
// too_slow when it took longer (the worker is killed, the next page starts a
// new one), unreadable when drawing failed or the page came back larger than
// max_w x max_h. The parent waits by the clock at most twice the time and
// half a minute more.
BitmapStatus render_page(RenderWorker& w, int fd, const char* path, int index, int dpi, int seconds, long long memory,
                         int max_w, int max_h, PixPtr* out);
// Page `index`'s one image taken out by the worker when the page is one
// scanned image (pdf_image.hpp), under the same limits: *taken and *out
// filled (1-bit or gray, its resolution, its depth in the file); too_slow
// when the worker ran out of time; otherwise ok with nothing taken, and the
// page is to be drawn.
// `pages`: the file's page count as poppler found it (a file that qpdf reads
// otherwise is drawn).
BitmapStatus take_page(RenderWorker& w, int fd, const char* path, int index, int pages, int seconds,
                       long long file_left, bool* taken, Decoded* out);
// Ends the worker and reaps it; its wait status (0 when there was none).
int stop_worker(RenderWorker& w);

}  // namespace zorbel::bitmap
