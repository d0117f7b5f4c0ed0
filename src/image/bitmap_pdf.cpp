// PDF pages: a page that is one scanned image gives that image as the file
// holds it (bitmap_pdf_image.cpp); any other page is drawn by poppler in gray
// at the resolution of the scan that the page holds, found from the size of
// its image, else at 400 dpi (and every page at a resolution asked for).
// The document is opened once and the sizes of its images found once; the
// pages are drawn by a child process under a time limit (bitmap_render.cpp).
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render.hpp"

namespace zorbel::bitmap {

struct ImageSize {
  long w = 0, h = 0;
};

struct PdfFile {
  int fd = -1;  // the ScanFile's, for the worker to load the same file
  std::string path;
  std::unique_ptr<poppler::document> doc;  // the pages' sizes
  std::vector<ImageSize> sizes;            // the file's images, in file order
  int pages = 0;
  RenderWorker worker;
  PdfFile() = default;
  PdfFile(const PdfFile&) = delete;
  PdfFile& operator=(const PdfFile&) = delete;
  ~PdfFile() { stop_worker(worker); }
};

namespace {

constexpr int kFallbackDpi = 400;
constexpr int kMinDpi = 72;
constexpr int kMaxDpi = 1200;
// Files past this size are rendered at the fallback resolution without a look
// at their images: the search reads the whole file into memory.
constexpr off_t kMaxSearchBytes = off_t{256} << 20;

// The number after `key` (a name that is not the start of a longer name) in
// [from, to); 0 when the key is missing or its value is no plain number (an
// indirect reference such as "7 0 R" would need the object table: unknown).
long number_after(const std::string& s, std::size_t from, std::size_t to, const char* key) {
  const std::size_t klen = std::strlen(key);
  for (std::size_t p = s.find(key, from); p != std::string::npos && p + klen < to; p = s.find(key, p + 1)) {
    std::size_t i = p + klen;
    if (std::isalnum(static_cast<unsigned char>(s[i]))) continue;  // "/Widths", another name
    while (i < to && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    long v = 0;
    std::size_t digits = 0;
    while (i < to && std::isdigit(static_cast<unsigned char>(s[i])) && digits < 9) v = v * 10 + (s[i++] - '0'), ++digits;
    std::size_t j = i;
    while (j < to && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    // "N G R" is a reference: its second number and the R follow.
    if (digits == 0 || (j < to && std::isdigit(static_cast<unsigned char>(s[j])))) return 0;
    return v;
  }
  return 0;
}

// The sizes of the image objects of the file, in file order. A stream's
// dictionary is never compressed (streams cannot sit in object streams), so
// every image's /Width and /Height stand in the file as text between the
// "obj" that opens it and its "stream".
std::vector<ImageSize> image_sizes(const std::string& s) {
  std::vector<ImageSize> sizes;
  for (std::size_t p = s.find("/Image"); p != std::string::npos; p = s.find("/Image", p + 1)) {
    if (p + 6 < s.size() && std::isalnum(static_cast<unsigned char>(s[p + 6]))) continue;  // "/ImageB" of ProcSet
    const std::size_t back = p > 4096 ? p - 4096 : 0;
    const std::size_t open = s.rfind(" obj", p);
    const std::size_t from = open == std::string::npos || open < back ? back : open;
    const std::size_t close = s.find("stream", p);
    const std::size_t to = close == std::string::npos || close > p + 4096 ? std::min(s.size(), p + 4096) : close;
    if (s.rfind("/Subtype", p) == std::string::npos || s.rfind("/Subtype", p) < from) continue;
    const ImageSize is{number_after(s, from, to, "/Width"), number_after(s, from, to, "/Height")};
    if (is.w > 0 && is.h > 0) sizes.push_back(is);
  }
  return sizes;
}

// The whole file as text for the search, read from the open descriptor;
// empty past kMaxSearchBytes.
std::string file_text(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > kMaxSearchBytes) return {};
  std::string s(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < s.size()) {
    const ssize_t r = pread(fd, s.data() + got, s.size() - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return {};
    got += static_cast<std::size_t>(r);
  }
  return s;
}

// The page's scan resolution: the image of the page's own index when the file
// has one image per page, else the largest image of the page's proportions
// (a full-page scan); the fallback when none fits.
int scan_dpi(const std::vector<ImageSize>& sizes, int index, int pages, double w_pt, double h_pt) {
  auto dpi_of = [&](const ImageSize& is) -> int {
    if (w_pt <= 0 || h_pt <= 0) return 0;
    const double page_aspect = w_pt / h_pt;
    const double img_aspect = static_cast<double>(is.w) / static_cast<double>(is.h);
    if (std::fabs(img_aspect / page_aspect - 1.0) > 0.03) return 0;
    const long dpi = std::lround(static_cast<double>(is.w) * 72.0 / w_pt);
    return dpi >= kMinDpi && dpi <= kMaxDpi ? static_cast<int>(dpi) : 0;
  };
  if (static_cast<int>(sizes.size()) == pages)
    if (const int d = dpi_of(sizes[static_cast<std::size_t>(index)]); d > 0) return d;
  int best = 0;
  for (const ImageSize& is : sizes) best = std::max(best, dpi_of(is));
  return best > 0 ? best : kFallbackDpi;
}

void no_debug_output(const std::string&, void*) {}

}  // namespace

std::unique_ptr<poppler::document> load_pdf_document(int fd, const char* path) {
  quiet_libraries();
  poppler::set_debug_error_function(no_debug_output, nullptr);
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const std::string name = access(self.c_str(), R_OK) == 0 ? self : std::string(path);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(name));
  if (!doc || doc->is_locked()) return nullptr;
  return doc;
}

BitmapStatus open_pdf(int fd, const char* path, PdfFile** out, int* pages) {
  const Hush hush;
  auto p = std::make_unique<PdfFile>();
  p->fd = fd;
  p->path = path;
  p->doc = load_pdf_document(fd, path);
  if (!p->doc || p->doc->pages() < 1) return BitmapStatus::unreadable;
  p->pages = p->doc->pages();
  p->sizes = image_sizes(file_text(fd));
  *pages = p->pages;
  *out = p.release();
  return BitmapStatus::ok;
}

void free_pdf(PdfFile* p) { delete p; }

BitmapStatus decode_pdf(PdfFile& p, int index, int dpi, int seconds, long long file_left, Decoded* out) {
  if (index < 0 || index >= p.pages) return BitmapStatus::no_page;
  std::unique_ptr<poppler::page> page;
  double w_pt = 0, h_pt = 0;
  {
    const Hush hush;
    page.reset(p.doc->create_page(index));
    if (!page) return BitmapStatus::unreadable;
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    w_pt = box.width(), h_pt = box.height();
    if (page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape)
      std::swap(w_pt, h_pt);
  }
  if (dpi <= 0) {
    // At the scan's own resolution a page that is one scanned image is that image.
    bool taken = false;
    const BitmapStatus s = take_page(p.worker, p.fd, p.path.c_str(), index, p.pages, seconds, file_left,
                                     &taken, out);
    if (s != BitmapStatus::ok || taken) return s;
    dpi = scan_dpi(p.sizes, index, p.pages, w_pt, h_pt);
  }
  const double w_px = std::ceil(w_pt * dpi / 72.0), h_px = std::ceil(h_pt * dpi / 72.0);
  if (!(w_px >= 1 && h_px >= 1 && w_px < 1e9 && h_px < 1e9)) return BitmapStatus::unreadable;
  const auto w = static_cast<long long>(w_px), h = static_cast<long long>(h_px);
  // The page as it comes back; the worker draws it in memory of its own,
  // held to the page drawn twice over and room for poppler itself.
  if (const BitmapStatus s = page_allowed(w, h, w * h, file_left); s != BitmapStatus::ok) return s;
  const long long memory = 3 * w * h + (256LL << 20);
  // The renderer may round a pixel either way.
  const BitmapStatus s = render_page(p.worker, p.fd, p.path.c_str(), index, dpi, seconds, memory,
                                     static_cast<int>(w) + 1, static_cast<int>(h) + 1, &out->pix);
  if (s != BitmapStatus::ok) return s;
  pixSetResolution(out->pix.get(), dpi, dpi);
  out->dpi = dpi;
  out->source_depth = 8;
  return BitmapStatus::ok;
}

}  // namespace zorbel::bitmap
