// PDF output: one page per bitmap, each page a 1-bit image that fills a
// MediaBox of the page's true size at `dpi`, so that it prints at that size.
//
// Objects: 1 catalog, 2 page tree, then per page k (from 0) the page 3 + 3k,
// its content stream 4 + 3k and its image 5 + 3k. The image is /DeviceGray
// with one bit per sample and /Decode [1 0], so a set bit (ink) is black; its
// data are packed rows compressed with /RunLengthDecode, which every PDF
// reader has without any library.
#include <cstdint>
#include <string>

#include "write_file.hpp"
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

}  // namespace

bool write_pdf(const std::vector<Bitmap>& pages, const std::string& path, int dpi, std::string* err) {
  auto fail = [&](const std::string& why) {
    if (err) *err = why;
    return false;
  };
  if (pages.empty()) return fail("no pages to write to " + path);
  if (dpi < 1) return fail("PDF resolution out of range for " + path);
  for (const Bitmap& bm : pages)
    if (bm.width < 1 || bm.height < 1) return fail("PDF page size out of range for " + path);

  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";  // binary marker line: the file holds binary data
  std::vector<size_t> offsets;                       // of objects 1, 2, ...
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };

  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t k = 0; k < pages.size(); ++k) {
    if (k) kids += ' ';
    kids += ref(3 + 3 * k);
  }
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");

  for (size_t k = 0; k < pages.size(); ++k) {
    const Bitmap& bm = pages[k];
    const std::string w = points(bm.width, dpi), h = points(bm.height, dpi);
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Resources << /XObject << /Im0 " +
           ref(5 + 3 * k) + " >> >> /Contents " + ref(4 + 3 * k) + " >>");
    const std::string content = "q\n" + w + " 0 0 " + h + " 0 0 cm\n/Im0 Do\nQ\n";
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    std::string data;
    run_length(data, pack_rows(bm, (bm.width + 7) / 8, false));
    object("<< /Type /XObject /Subtype /Image /Width " + std::to_string(bm.width) + " /Height " +
           std::to_string(bm.height) +
           " /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0] /Filter /RunLengthDecode /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }

  // Cross-reference table: entries of exactly 20 bytes each.
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    std::string o = std::to_string(off);
    out += std::string(10 - o.size(), '0') + o + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return write_file(path, out, err);
}

}  // namespace zorbel::print
