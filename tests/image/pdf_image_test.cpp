// Which PDF pages are taken as their one image and which are drawn: one
// upright image over the page is taken (1-bit stays 1-bit, its set bits as
// the image's Decode says; a stencil mask painted black too, and CCITT group
// 4 as Leptonica writes it), anything else is drawn as before: a turned page,
// an image over part of the page, a path beside it, two images, an image too
// large for a page, a mask in colour. A stream that breaks off keeps its rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bitmap_fixture.hpp"
#include "image_test_util.hpp"

namespace zorbel {
namespace {

using namespace support;

// A PDF of one page, 72 x 48 points, written as text with its offsets
// counted; `content` draws, `images` are the page's XObjects /Im0, /Im1 ...
// (each a dictionary's inside and the stream's bytes), `page_extra` goes
// into the page dictionary and `resources` into its resources.
std::string pdf_of(const std::string& content, const std::vector<std::pair<std::string, std::string>>& images,
                   const std::string& page_extra = "", const std::string& resources = "") {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"};
  std::string xobjects;
  for (std::size_t i = 0; i < images.size(); ++i)
    xobjects += "/Im" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R ";
  objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 48] /Resources << /XObject << " + xobjects +
                 ">> " + resources + ">> /Contents 4 0 R " + page_extra + ">>");
  objs.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  for (const auto& [dict, data] : images)
    objs.push_back("<< /Type /XObject /Subtype /Image " + dict + " /Length " + std::to_string(data.size()) +
                   " >>\nstream\n" + data + "\nendstream");
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < objs.size(); ++i) {
    at.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t a : at) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", a);
    pdf += line;
  }
  return pdf + "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

std::string read_text(const std::string& path) {
  std::string s;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// The pattern's packed rows, a set bit for a box (`ink_is_one`) or for paper.
std::string packed(const Pattern& p, bool ink_is_one, int rows = -1) {
  const int bpl = (p.w + 7) / 8;
  std::string s(static_cast<std::size_t>(bpl) * (rows < 0 ? p.h : rows), '\0');
  for (int y = 0; y < (rows < 0 ? p.h : rows); ++y)
    for (int x = 0; x < p.w; ++x)
      if ((p.at(x, y) != 0) == ink_is_one) s[static_cast<std::size_t>(y * bpl + x / 8)] |= static_cast<char>(0x80 >> (x % 8));
  return s;
}

std::string bw_dict(const Pattern& p, const std::string& extra = "") {
  return "/Width " + std::to_string(p.w) + " /Height " + std::to_string(p.h) +
         " /ColorSpace /DeviceGray /BitsPerComponent 1 " + extra;
}

// The image over the whole page: 72 x 48 points for 144 x 96 pixels, 144 dpi.
const char* const kWhole = "q 72 0 0 48 0 0 cm /Im0 Do Q";

struct Case {
  const char* what;
  std::string pdf;
  bool taken;
};

TEST(PdfImage, OnlyAPageThatIsOneUprightImageIsTakenOut) {
  TempDir dir;
  const Pattern pat(144, 96, 21);
  const std::string ink = packed(pat, true), paper_set = packed(pat, false);
  const std::string decoded = bw_dict(pat, "/Decode [1 0]");
  const Case cases[] = {
      {"upright over the page, set bits ink (/Decode [1 0])", pdf_of(kWhole, {{decoded, ink}}), true},
      {"upright over the page, clear bits ink (DeviceGray's own)", pdf_of(kWhole, {{bw_dict(pat), paper_set}}), true},
      {"with text beside it", pdf_of(std::string(kWhole) + " BT /F1 4 Tf 1 1 Td (label) Tj ET", {{decoded, ink}}),
       true},
      {"a page turned by /Rotate", pdf_of(kWhole, {{decoded, ink}}, "/Rotate 90"), false},
      {"mirrored", pdf_of("q -72 0 0 48 72 0 cm /Im0 Do Q", {{decoded, ink}}), false},
      {"over half the page", pdf_of("q 36 0 0 48 0 0 cm /Im0 Do Q", {{decoded, ink}}), false},
      {"a path beside it", pdf_of(std::string(kWhole) + " 0 0 10 10 re f", {{decoded, ink}}), false},
      {"an inline image beside it",
       pdf_of(std::string(kWhole) + " q 8 0 0 8 0 0 cm BI /W 8 /H 1 /CS /G /BPC 1 ID \xAA EI Q", {{decoded, ink}}),
       false},
      {"text that clips what follows", pdf_of(std::string("BT 7 Tr /F1 4 Tf (x) Tj ET ") + kWhole, {{decoded, ink}}),
       false},
      {"a graphics state of no transparency",
       pdf_of(std::string("/GS0 gs ") + kWhole, {{decoded, ink}}, "", "/ExtGState << /GS0 << /LW 2 >> >>"),
       true},
      {"a graphics state of half transparency",
       pdf_of(std::string("/GS0 gs ") + kWhole, {{decoded, ink}}, "", "/ExtGState << /GS0 << /ca 0.5 >> >>"),
       false},
      {"drawn twice", pdf_of(std::string(kWhole) + " " + kWhole, {{decoded, ink}}), false},
      {"two images", pdf_of(std::string(kWhole) + " q 72 0 0 48 0 0 cm /Im1 Do Q", {{decoded, ink}, {decoded, ink}}),
       false},
      {"a stencil mask painted black, as Leptonica writes a page",
       pdf_of(kWhole, {{"/Width 144 /Height 96 /ImageMask true", paper_set}}), true},
      {"a stencil mask painted in a colour",
       pdf_of(std::string("1 0 0 rg ") + kWhole, {{"/Width 144 /Height 96 /ImageMask true", paper_set}}), false},
      {"an image with a soft mask", pdf_of(kWhole, {{decoded + " /SMask 5 0 R", ink}}), false},
      {"a size no page has (its data never read)",
       pdf_of(kWhole, {{"/Width 40000 /Height 40000 /ColorSpace /DeviceGray /BitsPerComponent 1", ink}}), false},
      {"a filter qpdf does not undo", pdf_of(kWhole, {{bw_dict(pat, "/Filter /CCITTFaxDecode"), ink}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("page.pdf");
    write_bytes(path, Bytes(c.pdf.begin(), c.pdf.end()));
    BitmapPage page;
    ASSERT_EQ(read_bitmap_page(path.c_str(), ImageKind::pdf, 0, support::no_turn(), &page), BitmapStatus::ok);
    if (c.taken) {
      EXPECT_EQ(page.source_depth, 1);
      EXPECT_FALSE(page.binarized);
      EXPECT_EQ(page.dpi, 144);
      EXPECT_EQ(support::mismatches(page, pat), 0);
      EXPECT_FALSE(page.truncated);
    } else {
      // Drawn: in gray, then binarized.
      EXPECT_EQ(page.source_depth, 8);
      EXPECT_TRUE(page.binarized);
    }
  }
}

// A black-and-white page as Leptonica writes it into a PDF: a stencil mask
// in CCITT group 4, taken out through libtiff bit for bit.
TEST(PdfImage, AGroup4PageComesOutBitForBit) {
  TempDir dir;
  const Pattern pat(200, 120, 23);
  const Pixp bw = pat.bw();
  const std::string path = dir.file("g4.pdf");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(pixWriteStreamPdf(f, bw.get(), 100, nullptr), 0);
  std::fclose(f);
  BitmapPage page;
  ASSERT_EQ(read_bitmap_page(path.c_str(), ImageKind::pdf, 0, no_turn(), &page), BitmapStatus::ok);
  EXPECT_EQ(page.source_depth, 1);
  EXPECT_FALSE(page.binarized);
  EXPECT_EQ(page.dpi, 100);
  EXPECT_EQ(mismatches(page, pat), 0);

  // Said to code black as 1 (the same length: the offsets stay), the same
  // data paint the paper: the page comes out turned over, as drawn.
  std::string pdf = read_text(path);
  const std::size_t at = pdf.find("/BlackIs1 false");
  ASSERT_NE(at, std::string::npos);
  pdf.replace(at, 15, "/BlackIs1 true ");
  write_bytes(path, Bytes(pdf.begin(), pdf.end()));
  ASSERT_EQ(read_bitmap_page(path.c_str(), ImageKind::pdf, 0, no_turn(), &page), BitmapStatus::ok);
  EXPECT_EQ(page.source_depth, 1);
  EXPECT_EQ(mismatches(page, pat), static_cast<long>(pat.w) * pat.h);
}

// The rows of an image whose data break off are kept, the rest is paper,
// and the page says it is incomplete, as the other scan formats do.
TEST(PdfImage, AnImageWhoseDataBreakOffKeepsItsRows) {
  TempDir dir;
  const Pattern pat(144, 96, 22);
  const std::string pdf = pdf_of(kWhole, {{bw_dict(pat, "/Decode [1 0]"), packed(pat, true, 50)}});
  const std::string path = dir.file("cut.pdf");
  write_bytes(path, Bytes(pdf.begin(), pdf.end()));
  BitmapPage page;
  ASSERT_EQ(read_bitmap_page(path.c_str(), ImageKind::pdf, 0, support::no_turn(), &page), BitmapStatus::ok);
  EXPECT_TRUE(page.truncated);
  EXPECT_EQ(page.source_depth, 1);
  ASSERT_EQ(page.image.height, pat.h);
  long above = 0, below = 0;
  for (int y = 0; y < pat.h; ++y)
    for (int x = 0; x < pat.w; ++x) {
      if (y < 50) above += support::bit(page, x, y) != pat.at(x, y);
      if (y >= 50) below += support::bit(page, x, y);
    }
  EXPECT_EQ(above, 0);
  EXPECT_EQ(below, 0) << "rows after the cut are paper";
}

}  // namespace
}  // namespace zorbel
