// What the front end refuses before it reads or decodes: anything that is
// not a regular file (a FIFO would block forever), pages beyond A3 at 1200
// dpi however small the file that claims them, decoding that would take more
// than a page's bytes, the pages past a file's budget, and a PDF page that
// does not draw within its time (the child drawing it killed and reaped).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "format_writers.hpp"
#include "image_test_util.hpp"
#include "pix.hpp"
#include "zorbel/print.hpp"

namespace zorbel {
namespace {

using namespace support;

TEST(OpenImageFile, OnlyARegularFileIsOpened) {
  TempDir dir;
  write_bytes(dir.file("scan.png"), Bytes{1, 2, 3});
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    FileOpen why;
  };
  const std::vector<Case> cases = {
      {dir.file("scan.png"), FileOpen::ok},
      {dir.file("missing.png"), FileOpen::missing},
      {dir.file("folder"), FileOpen::directory},
      // Opened for reading without O_NONBLOCK, a FIFO with no writer waits forever.
      {dir.file("fifo"), FileOpen::special},
      {"/dev/null", FileOpen::special},
  };
  const int fds = open_fds();
  for (const Case& c : cases) {
    FileOpen why = FileOpen::missing;
    const int fd = open_image_file(c.path.c_str(), &why);
    EXPECT_EQ(why, c.why) << c.path;
    EXPECT_EQ(fd >= 0, c.why == FileOpen::ok) << c.path;
    if (fd >= 0) {
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "a regular file is read blocking, as any";
      EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
      char b[3];
      EXPECT_EQ(read(fd, b, 3), 3);
      close(fd);
    }
    // The front end and the kind check refuse the same way, and never wait.
    ScanFile file;
    EXPECT_EQ(open_scan(c.path.c_str(), ImageKind::png, &file) == BitmapStatus::ok, c.why == FileOpen::ok) << c.path;
    EXPECT_EQ(image_kind_of_file(c.path.c_str()), ImageKind::pcx) << c.path;
  }
  EXPECT_EQ(open_fds(), fds);
  EXPECT_EQ(not_a_file_text("scan", FileOpen::directory), cp437("scan ist ein Verzeichnis, keine Bilddatei"));
  EXPECT_EQ(not_a_file_text("fifo", FileOpen::special), cp437("fifo ist keine gewöhnliche Datei"));
}

// The limits every reader applies from the header: A3 at 1200 dpi either
// way up, a page's bytes while decoding, the file's bytes left.
TEST(BitmapBounds, PageAllowedByItsHeader) {
  struct Case {
    long long w, h, work, left;
    BitmapStatus status;
  };
  const long long big = 1LL << 40;
  const std::vector<Case> cases = {
      {14031, 19843, 0, big, BitmapStatus::ok},  // A3 at 1200 dpi, upright
      {19843, 14031, 0, big, BitmapStatus::ok},  // and lying
      {kMaxPageShortSide, kMaxPageLongSide, 0, big, BitmapStatus::ok},
      {kMaxPageShortSide + 1, kMaxPageLongSide, 0, big, BitmapStatus::too_large},
      {kMaxPageShortSide, kMaxPageLongSide + 1, 0, big, BitmapStatus::too_large},
      {19000, 100, 0, big, BitmapStatus::ok},  // a long strip: neither side too long
      {16383, 16383, 0, big, BitmapStatus::too_large},
      {1, kMaxPageLongSide + 1, 0, big, BitmapStatus::too_large},
      {0, 10, 0, big, BitmapStatus::unreadable},
      {10, -1, 0, big, BitmapStatus::unreadable},
      {1000, 1000, kMaxPageBytes, big, BitmapStatus::ok},
      {1000, 1000, kMaxPageBytes + 1, big, BitmapStatus::over_budget},
      {1000, 1000, 0, 1000 * 1000, BitmapStatus::ok},
      {1000, 1000, 0, 1000 * 1000 - 1, BitmapStatus::file_spent},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bitmap::page_allowed(c.w, c.h, c.work, c.left), c.status) << c.w << " x " << c.h << ", " << c.work;
}

// Small files that claim huge pages (the 2 MB PNG of 16383 x 16383 RGBA at
// 16 bits, JPEG frames of that size, ...) are refused from their headers:
// nothing is decoded, nothing allocated for the claim.
TEST(BitmapBounds, HugeClaimsAreRefusedFromTheHeader) {
  TempDir dir;
  const Pattern small(16, 16, 1);
  auto jpeg_of = [&](JpegKind kind) {
    const std::string p = dir.file("small.jpg");
    write_jpeg(p, small, kind);
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
  };
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  auto bmp = [](int32_t w, int32_t h, uint16_t bpp) {
    Bytes b(54, 0);
    b[0] = 'B', b[1] = 'M', b[14] = 40, b[26] = 1, b[28] = static_cast<uint8_t>(bpp);
    for (int i = 0; i < 4; ++i) b[18 + i] = static_cast<uint8_t>(w >> (8 * i)), b[22 + i] = static_cast<uint8_t>(h >> (8 * i));
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    BitmapStatus status;
  };
  const std::vector<Case> cases = {
      {"PNG 16383 x 16383 RGBA 16 bits", png_claiming(16383, 16383, 16, 6), BitmapStatus::too_large},
      {"PNG 20000 x 100 gray", png_claiming(20000, 100, 8, 0), BitmapStatus::too_large},
      {"progressive JPEG 16383 x 16383", jpeg_claiming(jpeg_of(JpegKind::progressive), 16383, 16383),
       BitmapStatus::too_large},
      {"CMYK JPEG 16383 x 16383", jpeg_claiming(jpeg_of(JpegKind::cmyk), 16383, 16383), BitmapStatus::too_large},
      // Within A3, but its coefficients would take three gray pages beside the page itself.
      {"progressive JPEG 13000 x 19000", jpeg_claiming(jpeg_of(JpegKind::progressive), 13000, 19000),
       BitmapStatus::over_budget},
      {"TIFF 16383 x 16383 RGBA 16 bits", tiff_by_hand(16383, 16383, 16, 4, PHOTOMETRIC_RGB, nullptr, 16383),
       BitmapStatus::too_large},
      {"PAM 16383 x 16383 RGB_ALPHA 16 bits",
       text("P7\nWIDTH 16383\nHEIGHT 16383\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n"),
       BitmapStatus::too_large},
      {"BMP 16383 x 16383 at 32 bits", bmp(16383, 16383, 32), BitmapStatus::too_large},
      // Leptonica would hold it at 32 bits a pixel, and its gray beside.
      {"BMP 12000 x 14000 at 24 bits", bmp(12000, 14000, 24), BitmapStatus::over_budget},
      {"BMP top-down 16383 rows", bmp(100, -16383, 8), BitmapStatus::ok},
      {"PDF page of 1000 x 1000 inches", text("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                              "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                                              "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 72000 72000] >> endobj\n"
                                              "trailer << /Root 1 0 R >>\n%%EOF\n"),
       BitmapStatus::too_large},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("claim");
    write_bytes(path, c.bytes);
    BitmapPage page;
    const BitmapStatus s = read_bitmap_page(path.c_str(), image_kind_of_file(path.c_str()), 0, FrontEndOptions{}, &page);
    // The top-down BMP's rows are missing: its claim passes, the decoding fails.
    EXPECT_EQ(s, c.status == BitmapStatus::ok ? BitmapStatus::unreadable : c.status) << c.what;
    EXPECT_TRUE(page.image.bits.empty()) << c.what;
  }
}

// The pages of one file share its budget of gray bytes: a file of many
// pages is read up to it, the rest refused, each page counted once.
TEST(BitmapBounds, AFilesPagesShareItsBudget) {
  TempDir dir;
  const std::vector<Pattern> pats = {Pattern(64, 40, 1), Pattern(64, 40, 2), Pattern(64, 40, 3)};
  const std::string path = dir.file("three.tif");
  write_tiff(path, pats, TiffKind::g4);
  ScanFile file;
  ASSERT_EQ(open_scan(path.c_str(), ImageKind::tiff, &file), BitmapStatus::ok);
  ASSERT_EQ(file.pages, 3);
  file.budget = 2 * 64 * 40;
  BitmapPage page;
  EXPECT_EQ(read_scan_page(file, 0, no_turn(), &page), BitmapStatus::ok);
  EXPECT_EQ(read_scan_page(file, 1, no_turn(), &page), BitmapStatus::ok);
  EXPECT_EQ(mismatches(page, pats[1]), 0);
  EXPECT_EQ(file.spent, 2 * 64 * 40);
  EXPECT_EQ(read_scan_page(file, 2, no_turn(), &page), BitmapStatus::file_spent);
  EXPECT_TRUE(page.image.bits.empty());
  EXPECT_EQ(file.spent, 2 * 64 * 40);
  EXPECT_EQ(kMaxFileBytes, 32LL << 30);
}

// Many pages in one file, walked in order and looked up out of order: each
// page is its own (the walk neither skips nor repeats one).
TEST(BitmapBounds, PagesOfAManyPageFileInAnyOrder) {
  TempDir dir;
  std::vector<Pattern> pats;
  for (unsigned i = 0; i < 150; ++i) pats.emplace_back(64, 40 + 8 * static_cast<int>(i % 3), 100 + i);
  const std::string tif = dir.file("many.tif");
  write_tiff(tif, pats, TiffKind::g4);
  std::vector<print::Bitmap> bitmaps;
  for (const Pattern& p : pats) {
    print::Bitmap bm(p.w, p.h);
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) bm.set(x, y, static_cast<uint8_t>(p.at(x, y)));
    bitmaps.push_back(std::move(bm));
  }
  const std::string pdf = dir.file("many.pdf");
  std::string err;
  ASSERT_TRUE(print::write_pdf(bitmaps, pdf, 72, &err)) << err;
  for (const std::string& path : {tif, pdf}) {
    const int fds = open_fds();
    ScanFile file;
    ASSERT_EQ(open_scan(path.c_str(), image_kind_of_file(path.c_str()), &file), BitmapStatus::ok) << path;
    ASSERT_EQ(file.pages, 150) << path;
    std::vector<int> order;
    for (int i = 0; i < 150; ++i) order.push_back(i);
    for (int i : {149, 3, 77, 77, 0, 148}) order.push_back(i);
    for (int i : order) {
      BitmapPage page;
      FrontEndOptions opt = no_turn();
      opt.pdf_dpi = 72;
      ASSERT_EQ(read_scan_page(file, i, opt, &page), BitmapStatus::ok) << path << " page " << i;
      const Pattern& mine = pats[static_cast<std::size_t>(i)];
      if (path == tif) {
        EXPECT_EQ(mismatches(page, mine), 0) << path << " page " << i;
      } else {
        // The renderer places an image's edges with its own rounding; the
        // page is still nearer its own pattern than that of the next page
        // of its size.
        const long off = mismatches(page, mine);
        EXPECT_GE(off, 0) << "page " << i;
        EXPECT_LT(off, mine.w * mine.h / 8) << "page " << i;
        EXPECT_LT(off, mismatches(page, pats[static_cast<std::size_t>((i + 3) % 150)])) << "page " << i;
      }
    }
    BitmapPage page;
    EXPECT_EQ(read_scan_page(file, 150, no_turn(), &page), BitmapStatus::no_page);
    // Closed, the file leaves no descriptor and no process behind (a PDF's
    // pages are drawn by one child for all of them).
    file = ScanFile{};
    EXPECT_EQ(open_fds(), fds) << path;
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << path;
    EXPECT_EQ(errno, ECHILD) << path;
  }
}

// A page that poppler draws for longer than its time: refused as too slow
// within about that time, the child that drew it killed and reaped, no
// descriptor left; the next page of the same file draws as usual (in a new
// child, reaped when the file is closed).
TEST(BitmapBounds, APdfPageThatDrawsTooLongIsStopped) {
  TempDir dir;
  // Page 1: 300,000 fills of the whole page, some twenty seconds of drawing;
  // page 2: nothing. Uncompressed, offsets counted as written.
  std::string content;
  for (int i = 0; i < 300000; ++i) content += "0 0 72 72 re f\n";
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < objs.size(); ++i) {
    at.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 6\n0000000000 65535 f \n";
  for (std::size_t a : at) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", a);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  const std::string path = dir.file("slow.pdf");
  write_bytes(path, Bytes(pdf.begin(), pdf.end()));

  ScanFile file;
  ASSERT_EQ(open_scan(path.c_str(), ImageKind::pdf, &file), BitmapStatus::ok);
  ASSERT_EQ(file.pages, 2);
  FrontEndOptions opt = no_turn();
  opt.pdf_seconds = 1;
  const int fds = open_fds();
  BitmapPage page;
  EXPECT_EQ(read_scan_page(file, 0, opt, &page), BitmapStatus::too_slow);
  EXPECT_TRUE(page.image.bits.empty());
  EXPECT_EQ(open_fds(), fds);
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child is left";
  EXPECT_EQ(errno, ECHILD);
  ASSERT_EQ(read_scan_page(file, 1, opt, &page), BitmapStatus::ok);
  EXPECT_EQ(page.image.width, 400);  // one inch at the fallback 400 dpi
  EXPECT_EQ(page.image.bits, std::vector<uint8_t>(page.image.bits.size(), 0)) << "a blank page";
  file = ScanFile{};
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "the drawing child is left";
}

// The child that draws a file's pages lives as long as the file is open;
// it keeps none of the parent's descriptors, so a lock that the run drops
// by closing its descriptor (its temporary file's) is dropped indeed.
TEST(BitmapBounds, TheDrawingChildHoldsNoLockOfTheRun) {
  TempDir dir;
  const Pattern pat(64, 48, 7);
  print::Bitmap bm(pat.w, pat.h);
  const std::string pdf = dir.file("scan.pdf");
  std::string err;
  ASSERT_TRUE(print::write_pdf({bm, bm}, pdf, 72, &err)) << err;
  const std::string held = dir.file("scn-held");
  const int lock = open(held.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  ScanFile file;
  ASSERT_EQ(open_scan(pdf.c_str(), ImageKind::pdf, &file), BitmapStatus::ok);
  BitmapPage page;
  ASSERT_EQ(read_scan_page(file, 0, no_turn(), &page), BitmapStatus::ok);  // the child is there now
  close(lock);
  const int other = open(held.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "the child still holds the lock";
  close(other);
  EXPECT_EQ(read_scan_page(file, 1, no_turn(), &page), BitmapStatus::ok);
}

}  // namespace
}  // namespace zorbel
