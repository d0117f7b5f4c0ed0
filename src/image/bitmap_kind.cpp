// Which image format a file holds, from its first bytes: the name says
// nothing, since scanners and converters name files as they like.
#include <cstdio>
#include <cstring>

#include "zorbel/bitmap.hpp"

namespace zorbel {

namespace {

// Bytes looked at: enough for every signature below, and for a PDF header
// that follows a little leading junk, which readers of PDF accept.
constexpr std::size_t kHeadBytes = 1024;

bool starts(const uint8_t* head, std::size_t n, const char* sig, std::size_t len) {
  return n >= len && std::memcmp(head, sig, len) == 0;
}

bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "BM" alone is two letters a text could start with; the size of the info
// header that follows the 14-byte file header is one of the known ones.
bool is_bmp(const uint8_t* head, std::size_t n) {
  if (!starts(head, n, "BM", 2) || n < 18) return false;
  const unsigned info = head[14] | head[15] << 8 | head[16] << 16 | static_cast<unsigned>(head[17]) << 24;
  return info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124;
}

bool is_pdf(const uint8_t* head, std::size_t n) {
  for (std::size_t i = 0; i + 5 <= n && i < kHeadBytes; ++i)
    if (std::memcmp(head + i, "%PDF-", 5) == 0) return true;
  return false;
}

}  // namespace

ImageKind image_kind(const uint8_t* head, std::size_t n) {
  if (starts(head, n, "\x89PNG\r\n\x1a\n", 8)) return ImageKind::png;
  // Classic TIFF (42) and BigTIFF (43), in both byte orders.
  if (starts(head, n, "II*\0", 4) || starts(head, n, "MM\0*", 4) || starts(head, n, "II+\0", 4) ||
      starts(head, n, "MM\0+", 4))
    return ImageKind::tiff;
  if (starts(head, n, "\xFF\xD8\xFF", 3)) return ImageKind::jpeg;
  // P1..P6 (plain and raw PBM, PGM, PPM) and P7 (PAM), then white space.
  if (n >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' && is_space(head[2])) return ImageKind::pnm;
  if (is_bmp(head, n)) return ImageKind::bmp;
  if (is_pdf(head, n)) return ImageKind::pdf;
  return ImageKind::pcx;
}

ImageKind image_kind_of_file(const char* path) {
  FileOpen why = FileOpen::ok;
  std::FILE* f = fopen_image_file(path, &why);
  if (f == nullptr) return ImageKind::pcx;
  uint8_t head[kHeadBytes];
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return image_kind(head, n);
}

const char* image_kind_name(ImageKind kind) {
  switch (kind) {
    case ImageKind::pcx: return "PCX";
    case ImageKind::png: return "PNG";
    case ImageKind::tiff: return "TIFF";
    case ImageKind::jpeg: return "JPEG";
    case ImageKind::pnm: return "PNM";
    case ImageKind::bmp: return "BMP";
    case ImageKind::pdf: return "PDF";
  }
  return "PCX";
}

}  // namespace zorbel
