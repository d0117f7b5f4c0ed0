// The driver with the files that scanners save: every page of a file is an
// image of the run with its own name in the texts, -i applies to the pages
// named after it, and a file that cannot be read is refused like a bad PCX
// while the run goes on.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "support/run_fixture.hpp"
#include "zorbel/run.hpp"

namespace zorbel::test {
namespace {

using Bitmaps = ScratchDir;

struct PixDel {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using Pixp = std::unique_ptr<Pix, PixDel>;

// A page of paper with one dark pixel at the top left, as `depth` bits
// (1: black and white, 8: gray), at `dpi`.
Pixp page(int width, int depth, int dpi) {
  Pixp p(pixCreate(width, 8, depth));
  if (depth == 8) pixSetAllArbitrary(p.get(), 230);
  pixSetPixel(p.get(), 0, 0, depth == 1 ? 1 : 20);
  pixSetResolution(p.get(), dpi, dpi);
  return p;
}

// A raw PGM (P5) of `width` x 8, paper 230 and one dark pixel at the top left.
std::string pgm(int width) {
  std::string s = "P5\n" + std::to_string(width) + " 8\n255\n";
  std::string pixels(static_cast<std::size_t>(width) * 8, static_cast<char>(230));
  pixels[0] = 20;
  return s + pixels;
}

TEST_F(Bitmaps, EveryPageIsAnImageOfTheRunAndMinusIAppliesAfterIt) {
  // Two pages: black and white at 400 dpi, then gray at 150 dpi.
  ASSERT_EQ(pixWriteTiff("m.tif", page(64, 1, 400).get(), IFF_TIFF_G4, "w"), 0);
  ASSERT_EQ(pixWriteTiff("m.tif", page(96, 8, 150).get(), IFF_TIFF_LZW, "a"), 0);
  write_file("g.pgm", pgm(128));
  ScriptedRecognizer rec;
  EXPECT_EQ(zorbel_main(run, {"m.tif", "-i", "g.pgm"}, rec.fn()), 0);
  ASSERT_EQ(rec.calls.size(), 3u) << transcript;  // one column each, nothing in it
  EXPECT_EQ(rec.calls[0].picturex, 64);
  EXPECT_EQ(rec.calls[1].picturex, 96);
  EXPECT_EQ(rec.calls[2].picturex, 128);
  // Dark is ink: the dark pixel reads as ink, and inverted after -i.
  EXPECT_EQ(rec.calls[0].ink00, 1);
  EXPECT_EQ(rec.calls[1].ink00, 1);
  EXPECT_EQ(rec.calls[2].xorflag, 1);
  EXPECT_EQ(rec.calls[2].ink00, 0);
  EXPECT_EQ(rec.calls[0].xoff, 16);  // the column search as for a PCX: W / 4
  for (const char* t : {"Scanner Datei: m.tif[1]", "Ende der Suche in m.tif[1]", "Scanner Datei: m.tif[2]",
                        "Ende der Suche in m.tif[2]", "Ende der Suche in g.pgm", "TIFF-Bild mit 400 dpi",
                        "WARNUNG: nur 150 dpi, besser mit 400 dpi scannen", "PNM-Bild, Auflösung unbekannt",
                        "96*8 Pixel"})
    EXPECT_EQ(count_of(transcript, t), 1) << t << "\n" << transcript;
  EXPECT_EQ(run.store.flags.filefound, 1);
  EXPECT_EQ(store.picturey, 0);  // released after the last page
  EXPECT_EQ(exit_status(run), kExitNothingFound);
  EXPECT_EQ(list_dir(), (std::vector<std::string>{"g.pgm", "m.tif"}));  // no temporary file left
}

// A scan's name outside ASCII is shown with its code page 437 glyphs, as a
// PCX's is, not as the bytes of its UTF-8.
TEST_F(Bitmaps, NamesAreShownWithTheirGlyphs) {
  write_file("Seite-\u00e4.pgm", pgm(32));
  ScriptedRecognizer rec;
  EXPECT_EQ(zorbel_main(run, {"Seite-\u00e4.pgm"}, rec.fn()), 0);
  for (const char* t : {"Scanner Datei: Seite-\u00e4.pgm", "Ende der Suche in Seite-\u00e4.pgm"})
    EXPECT_EQ(count_of(transcript, t), 1) << t << "\n" << transcript;
}

TEST_F(Bitmaps, FilesThatCannotBeReadAreRefusedAndTheRunGoesOn) {
  struct Case {
    const char* what;
    std::string name, bytes;
    std::string refusal;  // the first box
  };
  const std::string png_start = "\x89PNG\r\n\x1a\n";
  const std::vector<Case> cases = {
      {"PNG cut after its signature", "cut.png", png_start + "\0\0\0\x0dIHDR", "cut.png ist kein lesbares PNG-Bild"},
      {"TIFF with no directory", "bad.tif", std::string("II*\0\xff\xff\xff\x0f", 8), "bad.tif ist kein lesbares TIFF-Bild"},
      {"JPEG of its first bytes only", "x.jpg", "\xff\xd8\xff\xe0", "x.jpg ist kein lesbares JPEG-Bild"},
      {"PDF that is no PDF", "n.pdf", "%PDF-1.4\nnothing\n", "n.pdf ist kein lesbares PDF-Bild"},
      // 20000 x 20000 pixels: refused from the header, before any decoding.
      {"PGM larger than the limit", "big.pgm", "P5\n20000 20000\n255\n", "Das Bild big.pgm ist größer als A3 bei 1200 dpi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_run();
    write_file(c.name, c.bytes);
    write_file("g.pgm", pgm(64));
    ScriptedRecognizer rec;
    EXPECT_EQ(zorbel_main(run, {c.name, "g.pgm"}, rec.fn()), 0);
    EXPECT_NE(transcript.find("MELDUNG: " + c.refusal), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("Fehler: Die Datei " + c.name + " wird nicht verwendet"), std::string::npos);
    // The next file is read as usual.
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].picturex, 64);
    EXPECT_EQ(count_of(transcript, "Ende der Suche in"), 1);
    EXPECT_EQ(store.picturey, 0);
  }
}

// Named as images, a FIFO (whose open would wait for a writer forever), a
// directory and a text file are each refused with a box that says what they
// are (for the text file no size from its bytes read as a PCX header), and
// the run goes on with the next name.
TEST_F(Bitmaps, WhatIsNoImageFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo("pipe.png", 0600), 0);
  ASSERT_EQ(mkdir("scans", 0700), 0);
  write_file("notes.txt", "not an image, and longer than a PCX header is: " + std::string(200, 'x') + "\n");
  write_file("g.pgm", pgm(64));
  ScriptedRecognizer rec;
  EXPECT_EQ(zorbel_main(run, {"pipe.png", "scans", "notes.txt", "g.pgm"}, rec.fn()), 0);
  for (const char* t : {"MELDUNG: pipe.png ist keine gewöhnliche Datei", "MELDUNG: scans ist ein Verzeichnis, keine Bilddatei",
                        "MELDUNG: notes.txt ist keine Bilddatei", "Fehler: Die Datei pipe.png wird nicht verwendet",
                        "Fehler: Die Datei scans wird nicht verwendet", "Fehler: Die Datei notes.txt wird nicht verwendet"})
    EXPECT_EQ(count_of(transcript, t), 1) << t << "\n" << transcript;
  EXPECT_EQ(count_of(transcript, " Pixel"), 1) << "a size shown for g.pgm alone\n" << transcript;
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].picturex, 64);
}

// A scan cut short is read up to the cut and says so on its status row; a
// multi-page TIFF cut inside a page gives the pages before it, and a box
// that the file breaks off after them.
TEST_F(Bitmaps, ACutFileIsReadUpToTheCut) {
  // Gray with noise, so that the compressed rows spread over the file.
  Pixp noisy(pixCreate(160, 320, 8));
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 160; ++x) pixSetPixel(noisy.get(), x, y, 180 + static_cast<l_uint32>((x * 37 + y * y * 11) % 61));
  pixSetResolution(noisy.get(), 300, 300);
  ASSERT_EQ(pixWrite("whole.png", noisy.get(), IFF_PNG), 0);
  const std::string png = read_file("whole.png");
  write_file("cut.png", png.substr(0, png.size() / 2));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(pixWriteTiff("whole.tif", page(64 + 32 * i, 1, 400).get(), IFF_TIFF_G4, i ? "a" : "w"), 0);
  const std::string tif = read_file("whole.tif");
  write_file("cut.tif", tif.substr(0, tif.size() - 20));  // the third page's directory is cut off
  ScriptedRecognizer rec;
  EXPECT_EQ(zorbel_main(run, {"cut.png", "cut.tif"}, rec.fn()), 0);
  ASSERT_EQ(rec.calls.size(), 3u) << transcript;
  EXPECT_EQ(rec.calls[0].picturex, 160);
  EXPECT_EQ(rec.calls[1].picturex, 64);
  EXPECT_EQ(rec.calls[2].picturex, 96);
  for (const char* t : {"PNG-Bild mit 300 dpi, Datei unvollständig", "Ende der Suche in cut.png",
                        "Ende der Suche in cut.tif[2]", "MELDUNG: Datei unvollständig: cut.tif endet nach Seite 2"})
    EXPECT_EQ(count_of(transcript, t), 1) << t << "\n" << transcript;
  EXPECT_EQ(count_of(transcript, "cut.tif[3]"), 0);
}

// Past its budget of gray bytes a file's remaining pages are not read: a box
// says from which page on, and the next file is read as usual.
TEST_F(Bitmaps, PagesPastTheFilesBudgetAreNotRead) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(pixWriteTiff("m.tif", page(64, 1, 400).get(), IFF_TIFF_G4, i ? "a" : "w"), 0);
  ScriptedRecognizer rec;
  ImageOptions opt;
  opt.file_budget = 2 * 64 * 8;
  const BlockSteps steps = fragment_steps();
  read_image("m.tif", opt, console_observer(run.con), rec.fn(), [&](Attempt& a) { store_attempt(run.store, a, steps); });
  ASSERT_EQ(rec.calls.size(), 2u) << transcript;
  EXPECT_EQ(count_of(transcript, "MELDUNG: Die Seiten ab m.tif[3] werden nicht gelesen: zu viele Bilddaten in einer Datei"), 1)
      << transcript;
  EXPECT_EQ(count_of(transcript, "Fehler: Die Datei"), 0);
}

}  // namespace
}  // namespace zorbel::test
