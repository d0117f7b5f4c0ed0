// A PDF page that is one scanned image is read by taking that image out, not
// by drawing the page: the printer's pages come back bit for bit as printed
// and 1-bit, a gray scan as its gray samples, and either way the reader finds
// the very blocks that drawing the page at the image's resolution gives.
// Pages that are more than one upright image are drawn as before.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/scratch.hpp"
#include "zorbel/bitmap.hpp"
#include "zorbel/block.hpp"
#include "zorbel/print.hpp"
#include "zorbel/read.hpp"

namespace zorbel::test {
namespace {

namespace zp = zorbel::print;

struct Job {
  std::vector<uint8_t> data;
  zp::JobPlan plan;
};

Job job(const zp::JobOptions& o, std::size_t size, uint32_t seed) {
  Job j;
  const std::string bytes = support::random_bytes(size, seed);
  j.data.assign(bytes.begin(), bytes.end());
  j.plan = zp::job_plan(o, j.data);
  return j;
}

// The accepted blocks of a page, as "name#number:payload", in the order found.
std::vector<std::string> blocks_of(const BitmapPage& page) {
  ImageView v{page.image.bits.data(), page.image.width, page.image.height, static_cast<std::ptrdiff_t>(page.image.stride), PixelFormat::bit1, false, page.dpi};
  Error err;
  const PageResult r = read_page(v, {}, &err);
  EXPECT_FALSE(err) << err.text;
  std::vector<std::string> out;
  for (const Attempt& a : r.attempts)
    if (a.result == kBlockAccepted)
      out.push_back(a.blk.filename + "#" + std::to_string(a.blk.block_no) + ":" +
                    std::string(a.blk.payload.begin(), a.blk.payload.end()));
  return out;
}

// Page `index` of a PDF as the program reads it (the scan's own resolution)
// and drawn at `dpi`.
void both_ways(const std::string& pdf, int index, int dpi, BitmapPage* taken, BitmapPage* drawn) {
  FrontEndOptions own;
  ASSERT_EQ(read_bitmap_page(pdf.c_str(), ImageKind::pdf, index, own, taken), BitmapStatus::ok);
  FrontEndOptions at = own;
  at.pdf_dpi = dpi;
  ASSERT_EQ(read_bitmap_page(pdf.c_str(), ImageKind::pdf, index, at, drawn), BitmapStatus::ok);
}

bool printed_bit(const zp::Bitmap& bm, const BitmapPage& p, int x, int y) {
  return p.image.get(x, y) == bm.get(x, y);
}

struct PrinterCase {
  const char* what;
  bool dense;
  int dpi;
  int recovery;
};

// The printer's PDF (labelled: the label is text beside the image) in its
// layouts: each page's image is the page as printed, 1-bit and at its
// resolution, and it reads as the drawn page reads, block for block.
TEST(PdfImage, PrinterPagesAreTakenOutAsPrintedAndReadAsDrawn) {
  const PrinterCase cases[] = {
      {"default layout, 400 dpi", false, 400, -1},
      {"dense, 400 dpi, data blocks alone", true, 400, 0},
      {"default layout, 300 dpi", false, 300, -1},
  };
  for (const PrinterCase& c : cases) {
    SCOPED_TRACE(c.what);
    support::ScratchDir dir;
    zp::JobOptions o;
    o.file = "SCAN.BIN";
    o.format = zp::PageFormat::pdf;
    o.out = "scan";
    o.dpi = c.dpi;
    o.dense = c.dense;
    o.recovery = c.recovery;
    const Job j = job(o, 30000, 11);
    ASSERT_TRUE(j.plan.error.empty()) << j.plan.error;
    ASSERT_EQ(zp::write_job(o, j.plan, j.data, {}), "");
    const std::string pdf = j.plan.names.at(0);
    for (int k = 0; k < std::min(2, j.plan.pages); ++k) {
      BitmapPage taken, drawn;
      both_ways(pdf, k, c.dpi, &taken, &drawn);
      EXPECT_EQ(taken.source_depth, 1) << "page " << k;
      EXPECT_FALSE(taken.binarized) << "page " << k;
      EXPECT_EQ(taken.dpi, c.dpi) << "page " << k;
      // The image without its label: the page as drawn before the label.
      const zp::Bitmap bm = zp::job_page(j.plan, j.data, k);
      ASSERT_EQ(taken.image.width, bm.width);
      ASSERT_EQ(taken.image.height, bm.height);
      long off = 0;
      for (int y = 0; y < bm.height; ++y)
        for (int x = 0; x < bm.width; ++x) off += !printed_bit(bm, taken, x, y);
      EXPECT_EQ(off, 0) << "page " << k << ": pixels not as printed";
      const std::vector<std::string> blocks = blocks_of(taken);
      EXPECT_EQ(blocks.size(), zp::blocks_on_pages(j.plan, k + 1) - zp::blocks_on_pages(j.plan, k)) << "page " << k;
      EXPECT_EQ(blocks, blocks_of(drawn)) << "page " << k;
    }
  }
}

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A gray scan (a printed page turned, blurred, on gray paper) saved as PNG
// and as JPEG, made a PDF by img2pdf as a scanner's software would: the image
// comes out as its gray samples (the page is the very page the PNG or JPEG
// file gives), is binarized and straightened like a scan file, and gives the
// blocks of the drawn page.
TEST(PdfImage, GrayScansInPdfGiveTheBlocksOfTheDrawnPage) {
  if (!have("img2pdf")) GTEST_SKIP() << "img2pdf is not installed (scripts/setup.sh installs it)";
  support::ScratchDir dir;
  zp::JobOptions o;
  o.file = "GRAY.BIN";
  o.label = false;
  const Job j = job(o, 9000, 5);
  ASSERT_TRUE(j.plan.error.empty()) << j.plan.error;
  const zp::Bitmap bm = zp::job_page(j.plan, j.data, 0);
  Pix* gray = pixCreate(bm.width, bm.height, 8);
  for (int y = 0; y < bm.height; ++y)
    for (int x = 0; x < bm.width; ++x) pixSetPixel(gray, x, y, bm.get(x, y) ? 40 : 215);
  Pix* turned = pixRotate(gray, 0.026f, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0);
  Pix* scan = pixBlockconv(turned, 1, 1);
  pixSetResolution(scan, 400, 400);
  ASSERT_EQ(pixWrite("scan.png", scan, IFF_PNG), 0);
  ASSERT_EQ(pixWriteJpeg("scan.jpg", scan, 85, 0), 0);
  pixDestroy(&gray);
  pixDestroy(&turned);
  pixDestroy(&scan);
  for (const char* kind : {"png", "jpg"}) {
    SCOPED_TRACE(kind);
    const std::string pdf = std::string("scan-") + kind + ".pdf";
    ASSERT_EQ(std::system(("img2pdf scan." + std::string(kind) + " -o " + pdf + " 2>/dev/null").c_str()), 0);
    BitmapPage taken, drawn;
    both_ways(pdf, 0, 400, &taken, &drawn);
    EXPECT_EQ(taken.source_depth, 8);
    EXPECT_TRUE(taken.binarized);
    EXPECT_TRUE(taken.straightened);
    EXPECT_EQ(taken.dpi, 400);
    BitmapPage direct;
    const std::string file = std::string("scan.") + kind;
    ASSERT_EQ(read_bitmap_page(file.c_str(), image_kind_of_file(file.c_str()), 0, FrontEndOptions{}, &direct),
              BitmapStatus::ok);
    EXPECT_EQ(taken.image.width, direct.image.width);
    EXPECT_EQ(taken.image.height, direct.image.height);
    EXPECT_TRUE(taken.image == direct.image) << "not the page of the image file";
    const std::vector<std::string> blocks = blocks_of(taken);
    EXPECT_EQ(blocks.size(), zp::blocks_on_pages(j.plan, 1));
    EXPECT_EQ(blocks, blocks_of(drawn));
  }
}

}  // namespace
}  // namespace zorbel::test
