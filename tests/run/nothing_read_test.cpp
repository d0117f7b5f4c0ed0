// A page that reads nothing gets one status line with the most likely cause
// its look shows, on status row 2, before the search's end is said; a page
// on which a block is read gets none, and its transcript is what it was.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/run_fixture.hpp"
#include "support/small_page.hpp"
#include "zorbel/block.hpp"
#include "zorbel/print.hpp"
#include "zorbel/run.hpp"
#include "zorbel/sim.hpp"

namespace zorbel::test {
namespace {

namespace zp = zorbel::print;
namespace zs = zorbel::sim;

// The small page of two blocks (support/small_page.hpp).
const zp::Bitmap& clean_page() {
  static const zp::Bitmap page = support::two_block_page(zp::recovery_layout(400), "SEEN", 11);
  return page;
}

void write_scan(const std::string& name, const zs::ScanChannel& ch) {
  std::string err;
  ASSERT_TRUE(zp::write_pcx(zs::simulate(clean_page(), ch), name, 400, false, 1, &err)) << err;
}

// A gray scan as a PGM (the front end reads it as a scanner's file).
void write_gray(const std::string& name, const zs::ScanChannel& ch) {
  const zs::GrayScan g = zs::simulate_gray(clean_page(), ch);
  write_file(name, "P5\n" + std::to_string(g.width) + " " + std::to_string(g.height) + "\n255\n" +
                       std::string(g.px.begin(), g.px.end()));
}

// The transcript line just before "Ende der Suche in NAME".
std::string line_before_end(const std::string& transcript, const std::string& name) {
  const std::size_t end = transcript.find("\nEnde der Suche in " + name + "\n");
  if (end == std::string::npos) return "(no end of the search)";
  const std::size_t start = transcript.rfind('\n', end - 1);
  return transcript.substr(start + 1, end - start - 1);
}

const char* const kHints[] = {"Grad gedreht", "auf dem Kopf", "Bild wohl invertiert", "Kontrast zu schwach",
                              "Ungleiches Licht", "Auflösung zu gering", "unscharf"};

int hints_in(const std::string& transcript) {
  int n = 0;
  for (const char* h : kHints) n += count_of(transcript, h);
  return n;
}

using NothingRead = ScratchDir;

TEST_F(NothingRead, EachPageThatReadsNothingSaysWhatItLooksLike) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string line;  // the line before the end of the search; "" for a page that read
    std::string shows = "";  // a status line the transcript holds besides
  };
  zs::ScanChannel turned, upside_down, inverted;
  turned.rotate_deg = 7;
  upside_down.rotate_deg = 180;
  inverted.invert = true;
  write_scan("clean.pcx", zs::ScanChannel{});
  write_scan("turned.pcx", turned);
  write_scan("upside-down.pcx", upside_down);
  write_scan("inverted.pcx", inverted);
  zs::ScanChannel scanner;  // a gray scanner's own noise
  scanner.noise = 2;
  zs::ScanChannel blurred = scanner;
  blurred.blur = 3.5;
  write_gray("blurred.pgm", blurred);
  write_gray("clean.pgm", scanner);
  zs::ScanChannel faint = scanner;
  faint.ink_level = 136;
  faint.paper = 147;
  faint.noise = 5;
  write_gray("faint.pgm", faint);
  const std::vector<Case> cases = {
      {"clean", {"clean.pcx"}, ""},
      {"clean, gray", {"clean.pgm"}, ""},
      {"turned", {"turned.pcx"}, "Seite um etwa 7 Grad gedreht: gerade auflegen und neu scannen"},
      // Read turned back when no block was found upright: a page that read, no cause.
      {"upside down", {"upside-down.pcx"}, "", "Kein Block gefunden: Bild um 180 Grad zurückgedreht gelesen"},
      {"inverted", {"inverted.pcx"}, "Bild wohl invertiert (mehr Schwarz als Weiß): mit zorbel -i versuchen"},
      {"inverted, read with -i", {"-i", "inverted.pcx"}, ""},
      {"blurred, gray", {"blurred.pgm"}, "Bild unscharf"},
      {"faint, gray", {"faint.pgm"}, "Kontrast zu schwach (Tinte 13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_run();
    EXPECT_EQ(zorbel_main(run, c.args, dorecog), 0);
    const std::string& name = c.args.back();
    const std::string before = line_before_end(transcript, name);
    if (!c.shows.empty()) {
      EXPECT_NE(transcript.find(c.shows), std::string::npos) << transcript;
    }
    if (c.line.empty()) {
      EXPECT_EQ(hints_in(transcript), 0) << transcript;
      EXPECT_EQ(before, "keine Datenfelder mehr in diesem Bildabschnitt");
      EXPECT_NE(exit_status(run), kExitNothingFound);
    } else {
      EXPECT_EQ(before.rfind(c.line, 0), 0u) << before;
      EXPECT_EQ(hints_in(transcript), 1) << transcript;
      EXPECT_EQ(exit_status(run), kExitNothingFound);
      // Row 2 keeps it after the run, where the image's header state stands.
      EXPECT_EQ(row_at(run, 2, 3, cp437(c.line).size()), cp437(c.line));
    }
  }
}

// Of two pages, the one that read nothing says why; the other says nothing,
// and read side by side they say the same in the same order.
TEST_F(NothingRead, OnlyThePageThatReadNothingSaysItAlsoSideBySide) {
  zs::ScanChannel turned;
  turned.rotate_deg = -20;
  write_scan("clean.pcx", zs::ScanChannel{});
  write_scan("turned.pcx", turned);
  EXPECT_EQ(zorbel_main(run, {"turned.pcx", "clean.pcx"}, dorecog), 0);
  const std::string one_by_one = transcript;
  EXPECT_EQ(line_before_end(one_by_one, "turned.pcx"), "Seite um etwa 20 Grad gedreht: gerade auflegen und neu scannen");
  EXPECT_EQ(line_before_end(one_by_one, "clean.pcx"), "keine Datenfelder mehr in diesem Bildabschnitt");
  EXPECT_EQ(hints_in(one_by_one), 1);
  for (const std::string& f : list_dir())
    if (f != "turned.pcx" && f != "clean.pcx") std::remove(f.c_str());
  fresh_run();
  EXPECT_EQ(zorbel_main(run, {"-j", "2", "turned.pcx", "clean.pcx"}, dorecog), 0);
  EXPECT_EQ(transcript, one_by_one);
}

// A gray page as a Leptonica image, for a TIFF of several pages.
Pix* gray_pix(const zs::GrayScan& g) {
  Pix* p = pixCreate(g.width, g.height, 8);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) pixSetPixel(p, x, y, g.px[static_cast<std::size_t>(y) * g.width + x]);
  pixSetResolution(p, 400, 400);
  return p;
}

// The page that read nothing is decoded once more to be measured in gray;
// the file's next page is read after it as ever.
TEST_F(NothingRead, APageOfAFileIsMeasuredAgainAndTheNextPageReads) {
  zs::ScanChannel scanner;  // a gray scanner's own noise
  scanner.noise = 2;
  zs::ScanChannel blurred = scanner;
  blurred.blur = 3.5;
  for (const zs::ScanChannel& ch : {blurred, scanner}) {
    Pix* p = gray_pix(zs::simulate_gray(clean_page(), ch));
    ASSERT_EQ(pixWriteTiff("two.tif", p, IFF_TIFF_LZW, ch.blur > 0 ? "w" : "a"), 0);
    pixDestroy(&p);
  }
  EXPECT_EQ(zorbel_main(run, {"two.tif"}, dorecog), 0);
  EXPECT_EQ(line_before_end(transcript, "two.tif[1]").rfind("Bild unscharf (Kanten ", 0), 0u) << transcript;
  EXPECT_EQ(line_before_end(transcript, "two.tif[2]"), "keine Datenfelder mehr in diesem Bildabschnitt");
  EXPECT_EQ(hints_in(transcript), 1);
  EXPECT_EQ(count_of(transcript, "Block gelesen und ok") + count_of(transcript, "Blöcke gelesen und ok"), 2);
}

}  // namespace
}  // namespace zorbel::test
