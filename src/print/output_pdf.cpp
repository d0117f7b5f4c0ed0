// PDF output: one page per bitmap, each page a 1-bit image that fills a
// MediaBox of the page's true size at `dpi`, so that it prints at that size.
//
// Objects: 1 catalog, 2 page tree, then per page k (from 0) the page 3 + 3k,
// its content stream 4 + 3k and its image 5 + 3k. The page count is known
// before the first page, so every page is written as soon as it is drawn. The image is /DeviceGray
// with one bit per sample and /Decode [1 0], so a set bit (ink) is black; its
// data are packed rows compressed with /RunLengthDecode, which every PDF
// reader has without any library.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "zorbel/print.hpp"

namespace zorbel::print {

namespace {

// The PDF RunLengthDecode encoding: a length byte n < 128 copies the next
// n + 1 bytes; n > 128 repeats the next byte 257 - n times; 128 ends the data.
void run_length(std::string& out, const std::vector<uint8_t>& in) {
  const size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<char>(257 - run));
      out.push_back(static_cast<char>(in[i]));
      i += run;
      continue;
    }
    // Literal bytes up to the next pair of equal bytes.
    size_t lit = 1;
    while (i + lit < n && lit < 128 && !(i + lit + 1 < n && in[i + lit] == in[i + lit + 1])) ++lit;
    out.push_back(static_cast<char>(lit - 1));
    out.append(reinterpret_cast<const char*>(in.data() + i), lit);
    i += lit;
  }
  out.push_back(static_cast<char>(128));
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
  if (w.file != nullptr) std::fclose(w.file);
  w.file = nullptr;
  if (!w.existed) std::remove(w.path.c_str());
  if (err) *err = why;
  return false;
}

}  // namespace

bool pdf_begin(PdfWriter& w, const std::string& path, int dpi, int pages, std::string* err) {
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
  struct stat st;
  w.existed = ::stat(path.c_str(), &st) == 0;
  w.file = std::fopen(path.c_str(), "wb");
  if (w.file == nullptr) {
    if (err) *err = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  put(w, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");  // binary marker line: the file holds binary data
  object(w, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int k = 0; k < pages; ++k) {
    if (k) kids += ' ';
    kids += ref(3 + 3 * static_cast<size_t>(k));
  }
  object(w, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  if (!w.ok) return fail(w, err, "cannot write " + path + ": " + std::strerror(w.error));
  return true;
}

bool pdf_page(PdfWriter& w, const Bitmap& bm, std::string* err) {
  if (w.file == nullptr) return false;
  if (w.written >= w.pages) return fail(w, err, "more pages than announced for " + w.path);
  if (bm.width < 1 || bm.height < 1) return fail(w, err, "PDF page size out of range for " + w.path);
  const size_t k = static_cast<size_t>(w.written);
  const std::string width = points(bm.width, w.dpi), height = points(bm.height, w.dpi);
  object(w, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + width + " " + height +
                "] /Resources << /XObject << /Im0 " + ref(5 + 3 * k) + " >> >> /Contents " + ref(4 + 3 * k) + " >>");
  const std::string content = "q\n" + width + " 0 0 " + height + " 0 0 cm\n/Im0 Do\nQ\n";
  object(w, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  std::string data;
  run_length(data, pack_rows(bm, (bm.width + 7) / 8, false));
  object(w, "<< /Type /XObject /Subtype /Image /Width " + std::to_string(bm.width) + " /Height " +
                std::to_string(bm.height) +
                " /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0] /Filter /RunLengthDecode /Length " +
                std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  if (!w.ok) return fail(w, err, "cannot write " + w.path + ": " + std::strerror(w.error));
  ++w.written;
  return true;
}

bool pdf_end(PdfWriter& w, std::string* err) {
  if (w.file == nullptr) return false;
  if (w.written != w.pages) return fail(w, err, "fewer pages than announced for " + w.path);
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
  const int closed = std::fclose(w.file);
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
