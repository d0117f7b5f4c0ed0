// PDF output: one page per bitmap, each page a 1-bit image that fills a
// MediaBox of the page's true size at `dpi`, so that it prints at that size.
//
// Objects: 1 catalog, 2 page tree, then per page k (from 0) the page 3 + 3k,
// its content stream 4 + 3k and its image 5 + 3k. The page count is known
// before the first page, so every page is written as soon as it is drawn. The image is /DeviceGray
// with one bit per sample and /Decode [1 0], so a set bit (ink) is black; its
// data are packed rows compressed with zlib (/FlateDecode).
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "write_file.hpp"
#include "zorbel/print.hpp"

namespace zorbel::print {

namespace {

// The packed rows deflated (/FlateDecode). Measured on full pages of the
// default and the dense layout at 400 dpi: 64 and 158 KB a page at the best
// compression, against 223 and 743 KB for CCITT G4, whose run codes suit
// text rather than a field of random cells, and about a megabyte for the
// run-length encoding every reader has as well. False when zlib has no memory.
bool deflated(std::string& out, const std::vector<uint8_t>& in) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  out.assign(n, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &n, in.data(), static_cast<uLong>(in.size()),
                Z_BEST_COMPRESSION) != Z_OK)
    return false;
  out.resize(n);
  return true;
}

// pixels * 72 / dpi as a decimal with at most four places, rounded; integer
// arithmetic keeps the number the same on every machine and locale.
std::string points(int pixels, int dpi) {
  const int64_t scaled = (int64_t{pixels} * 72 * 10000 + dpi / 2) / dpi;
  std::string s = std::to_string(scaled / 10000);
  int64_t frac = scaled % 10000;
  if (frac) {
    std::string f = std::to_string(frac);
    f.insert(0, 4 - f.size(), '0');
    while (f.back() == '0') f.pop_back();
    s += "." + f;
  }
  return s;
}

std::string ref(size_t obj) { return std::to_string(obj) + " 0 R"; }

// The label's font: Helvetica, one of the fonts every PDF reader has, so
// nothing is embedded. It is the object after the last page's.
size_t font_object(const PdfWriter& w) { return 3 + 3 * static_cast<size_t>(w.pages); }

// A PDF string in WinAnsiEncoding: UTF-8 letters of Latin-1 as their byte,
// anything else as '?'; parentheses and backslashes escaped.
std::string pdf_text(const std::string& utf8) {
  std::string out = "(";
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    unsigned code = c;
    if (c >= 0x80) {
      std::size_t more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      code = c & (0x3F >> more);
      for (; more > 0 && i + 1 < utf8.size(); --more) code = code << 6 | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
      if (code < 0xA0 || code > 0xFF) code = '?';
    } else if (c < 0x20 || c == 0x7F) {
      code = '?';
    }
    if (code == '(' || code == ')' || code == '\\') out += '\\';
    out += static_cast<char>(code);
  }
  return out + ")";
}

// The label's lines as text, turned a quarter to the left (text matrix
// 0 1 -1 0: the lines run upwards and their tops face the paper's edge),
// the first line nearest the edge, starting at the bottom of the strip.
std::string label_text(const PageLabel& label, int page_height, int dpi) {
  auto pt = [dpi](double px) { return px * 72.0 / dpi; };
  char buf[160];
  std::string s = "BT\n";
  std::snprintf(buf, sizeof buf, "/F1 %.2f Tf\n", label.points);
  s += buf;
  for (std::size_t i = 0; i < label.lines.size(); ++i) {
    const double x = pt(label.left) + label.points * (0.8 + 1.25 * static_cast<double>(i));
    const double y = pt(page_height - label.bottom);
    std::snprintf(buf, sizeof buf, "0 1 -1 0 %.2f %.2f Tm\n", x, y);
    s += buf;
    s += pdf_text(label.lines[i]) + " Tj\n";
  }
  return s + "ET\n";
}

// Everything goes through here: the byte count is the offset of the next
// object, and the first failure is kept.
bool put(PdfWriter& w, const std::string& bytes) {
  if (!w.ok) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), w.file) != bytes.size()) {
    w.ok = false;
    w.error = errno ? errno : EIO;
    return false;
  }
  w.at += bytes.size();
  return true;
}

bool object(PdfWriter& w, const std::string& body) {
  w.offsets.push_back(w.at);
  return put(w, std::to_string(w.offsets.size()) + " 0 obj\n" + body + "\nendobj\n");
}

bool fail(PdfWriter& w, std::string* err, const std::string& why) {
  if (w.file != nullptr && !w.borrowed) std::fclose(w.file);
  w.file = nullptr;
  if (!w.existed && !w.borrowed) std::remove(w.path.c_str());
  if (err) *err = why;
  return false;
}

// The same for both beginnings: the file's head and the page tree.
bool pdf_head(PdfWriter& w, std::string* err) {
  put(w, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");  // binary marker line: the file holds binary data
  object(w, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int k = 0; k < w.pages; ++k) {
    if (k) kids += ' ';
    kids += ref(3 + 3 * static_cast<size_t>(k));
  }
  object(w, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(w.pages) + " >>");
  if (!w.ok) return fail(w, err, "cannot write " + w.path + ": " + std::strerror(w.error));
  return true;
}

// Checks what both beginnings are given.
bool pdf_start(PdfWriter& w, const std::string& path, int dpi, int pages, std::string* err) {
  w = PdfWriter{};
  w.path = path;
  w.dpi = dpi;
  w.pages = pages;
  if (pages < 1) {
    if (err) *err = "no pages to write to " + path;
    return false;
  }
  if (dpi < 1) {
    if (err) *err = "PDF resolution out of range for " + path;
    return false;
  }
  return true;
}

}  // namespace

bool pdf_begin(PdfWriter& w, const std::string& path, int dpi, int pages, std::string* err, Existing existing) {
  if (!pdf_start(w, path, dpi, pages, err)) return false;
  bool created = false;
  const int fd = open_output(path, existing, &created);
  if (fd < 0) {
    if (err) *err = open_failure(path, errno, existing);
    return false;
  }
  w.existed = !created;
  w.file = ::fdopen(fd, "wb");
  if (w.file == nullptr) {
    const int e = errno;
    ::close(fd);
    return fail(w, err, "cannot write " + path + ": " + std::strerror(e));
  }
  return pdf_head(w, err);
}

bool pdf_begin_stream(PdfWriter& w, std::FILE* stream, const std::string& what, int dpi, int pages,
                      std::string* err) {
  if (!pdf_start(w, what, dpi, pages, err)) return false;
  w.file = stream;
  w.borrowed = true;
  return pdf_head(w, err);
}

PdfImage pdf_image(const Bitmap& bm) {
  PdfImage img;
  img.width = bm.width;
  img.height = bm.height;
  img.ok = bm.width >= 1 && bm.height >= 1 && deflated(img.data, pack_rows(bm, (bm.width + 7) / 8, false));
  return img;
}

bool pdf_put(PdfWriter& w, const PdfImage& img, std::string* err, const PageLabel* label) {
  if (w.file == nullptr) return false;
  if (w.written >= w.pages) return fail(w, err, "more pages than announced for " + w.path);
  if (img.width < 1 || img.height < 1) return fail(w, err, "PDF page size out of range for " + w.path);
  if (!img.ok) return fail(w, err, "not enough memory for " + w.path);
  const size_t k = static_cast<size_t>(w.written);
  const std::string width = points(img.width, w.dpi), height = points(img.height, w.dpi);
  const bool labelled = label != nullptr && !label->lines.empty();
  w.font = w.font || labelled;
  const std::string font = labelled ? " /Font << /F1 " + ref(font_object(w)) + " >>" : "";
  object(w, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + width + " " + height +
                "] /Resources << /XObject << /Im0 " + ref(5 + 3 * k) + " >>" + font + " >> /Contents " +
                ref(4 + 3 * k) + " >>");
  std::string content = "q\n" + width + " 0 0 " + height + " 0 0 cm\n/Im0 Do\nQ\n";
  if (labelled) content += label_text(*label, img.height, w.dpi);
  object(w, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  object(w, "<< /Type /XObject /Subtype /Image /Width " + std::to_string(img.width) + " /Height " +
                std::to_string(img.height) +
                " /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0] /Filter /FlateDecode /Length " +
                std::to_string(img.data.size()) + " >>\nstream\n" + img.data + "\nendstream");
  if (!w.ok) return fail(w, err, "cannot write " + w.path + ": " + std::strerror(w.error));
  ++w.written;
  return true;
}

bool pdf_page(PdfWriter& w, const Bitmap& bm, std::string* err, const PageLabel* label) {
  if (w.file == nullptr) return false;
  if (w.written >= w.pages) return fail(w, err, "more pages than announced for " + w.path);
  if (bm.width < 1 || bm.height < 1) return fail(w, err, "PDF page size out of range for " + w.path);
  return pdf_put(w, pdf_image(bm), err, label);
}

bool pdf_end(PdfWriter& w, std::string* err) {
  if (w.file == nullptr) return false;
  if (w.written != w.pages) return fail(w, err, "fewer pages than announced for " + w.path);
  if (w.font) object(w, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // Cross-reference table: entries of exactly 20 bytes each.
  const size_t xref = w.at;
  std::string tail = "xref\n0 " + std::to_string(w.offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : w.offsets) {
    std::string o = std::to_string(off);
    tail += std::string(10 - o.size(), '0') + o + " 00000 n \n";
  }
  tail += "trailer\n<< /Size " + std::to_string(w.offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  put(w, tail);
  if (w.ok && std::fflush(w.file) != 0) {
    w.ok = false;
    w.error = errno;
  }
  // A stream that is not ours is flushed (above), never closed.
  const int closed = w.borrowed ? 0 : std::fclose(w.file);
  w.file = nullptr;
  if (w.ok && closed != 0) {
    w.ok = false;
    w.error = errno;
  }
  if (!w.ok) return fail(w, err, "cannot write " + w.path + ": " + std::strerror(w.error ? w.error : EIO));
  return true;
}

bool write_pdf(const std::vector<Bitmap>& pages, const std::string& path, int dpi, std::string* err) {
  for (const Bitmap& bm : pages)
    if (bm.width < 1 || bm.height < 1) {
      if (err) *err = "PDF page size out of range for " + path;
      return false;
    }
  PdfWriter w;
  if (!pdf_begin(w, path, dpi, static_cast<int>(pages.size()), err)) return false;
  for (const Bitmap& bm : pages)
    if (!pdf_page(w, bm, err)) return false;
  return pdf_end(w, err);
}

}  // namespace zorbel::print
