// PDF pages through poppler: rendered in gray at the resolution of the scan
// that the page holds, found from the size of its image, else at 400 dpi.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pix.hpp"

namespace zorbel::bitmap {

namespace {

constexpr int kFallbackDpi = 400;
constexpr int kMinDpi = 72;
constexpr int kMaxDpi = 1200;
// Files past this size are rendered at the fallback resolution without a look
// at their images: the search reads the whole file into memory.
constexpr std::streamoff kMaxSearchBytes = std::streamoff{256} << 20;

struct ImageSize {
  long w = 0, h = 0;
};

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
std::vector<ImageSize> image_sizes(const char* path) {
  std::vector<ImageSize> sizes;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return sizes;
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > kMaxSearchBytes) return sizes;
  std::string s(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(s.data(), size)) return sizes;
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

std::unique_ptr<poppler::document> open_pdf(const char* path) {
  quiet_libraries();
  poppler::set_debug_error_function(no_debug_output, nullptr);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  if (!doc || doc->is_locked()) return nullptr;
  return doc;
}

// The rendered gray rows into an 8-bit Pix: Leptonica keeps the bytes of a
// row in 32-bit words, most significant first, so the rows are swapped into
// that order after the copy.
PixPtr pix_from_gray(const poppler::image& img) {
  PixPtr pix(pixCreate(img.width(), img.height(), 8));
  if (!pix) return nullptr;
  const l_int32 wpl = pixGetWpl(pix.get());
  l_uint32* data = pixGetData(pix.get());
  const auto row = static_cast<std::size_t>(img.width());
  for (int y = 0; y < img.height(); ++y)
    std::memcpy(data + static_cast<std::ptrdiff_t>(y) * wpl,
                img.const_data() + static_cast<std::ptrdiff_t>(y) * img.bytes_per_row(), row);
  pixEndianByteSwap(pix.get());
  return pix;
}

}  // namespace

BitmapStatus pdf_page_count(const char* path, int* pages) {
  *pages = 0;
  const Hush hush;
  const auto doc = open_pdf(path);
  if (!doc || doc->pages() < 1) return BitmapStatus::unreadable;
  *pages = doc->pages();
  return BitmapStatus::ok;
}

BitmapStatus load_pdf(const char* path, int index, int dpi, Decoded* out) {
  const Hush hush;
  const auto doc = open_pdf(path);
  if (!doc || doc->pages() < 1) return BitmapStatus::unreadable;
  if (index < 0 || index >= doc->pages()) return BitmapStatus::no_page;
  const std::unique_ptr<poppler::page> page(doc->create_page(index));
  if (!page) return BitmapStatus::unreadable;
  const poppler::rectf box = page->page_rect(poppler::crop_box);
  double w_pt = box.width(), h_pt = box.height();
  if (page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape)
    std::swap(w_pt, h_pt);
  if (dpi <= 0) dpi = scan_dpi(image_sizes(path), index, doc->pages(), w_pt, h_pt);
  const double w_px = w_pt * dpi / 72.0, h_px = h_pt * dpi / 72.0;
  if (!(w_px >= 1 && h_px >= 1)) return BitmapStatus::unreadable;
  if (w_px * h_px > static_cast<double>(kMaxPagePixels)) return BitmapStatus::too_large;

  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_gray8);
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  const poppler::image img = renderer.render_page(page.get(), dpi, dpi);
  if (!img.is_valid() || img.format() != poppler::image::format_gray8) return BitmapStatus::unreadable;
  PixPtr pix = pix_from_gray(img);
  if (!pix) return BitmapStatus::unreadable;
  pixSetResolution(pix.get(), dpi, dpi);
  out->pix = std::move(pix);
  out->dpi = dpi;
  return BitmapStatus::ok;
}

}  // namespace zorbel::bitmap
