// Captures that are no flat, upright scan: pages saved sideways or upside
// down, scanned through the back of the sheet, turned far, photographed at a
// slant. Each is read back byte for byte, and the transcript says how the
// page was brought upright.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_fixture.hpp"
#include "support/scratch.hpp"

namespace zorbel::e2e {
namespace {

struct Capture {
  const char* what;
  const char* ext;  // pcx: black and white, as the Parts read it; pgm: a gray capture
  std::vector<std::string> channel;
  const char* says;  // in the transcript
};

TEST_F(EndToEnd, EveryCaptureIsReadUpright) {
  const std::vector<Capture> cases = {
      {"PCX saved sideways", "pcx", {"--quarter", "1"}, "Kein Block gefunden: Bild um 90 Grad zurückgedreht gelesen"},
      {"PCX upside down", "pcx", {"--quarter", "2"}, "Kein Block gefunden: Bild um 180 Grad zurückgedreht gelesen"},
      {"PCX scanned through the back", "pcx", {"--mirror"}, "Kein Block gefunden: Bild gespiegelt gelesen"},
      {"PCX through the back, sideways", "pcx", {"--mirror", "--quarter", "3", "--rotate", "2"},
       "Kein Block gefunden: Bild um 270 Grad zurückgedreht und gespiegelt"},
      {"gray, sideways", "pgm", {"--quarter", "3"}, "um 270 Grad zurückgedreht"},
      {"gray, through the back", "pgm", {"--mirror"}, "Kein Block gefunden: Bild gespiegelt gelesen"},
      {"gray, turned 40 degrees", "pgm", {"--rotate", "40", "--whole"}, "um 40 Grad gedreht"},
      {"gray, turned 100 degrees", "pgm", {"--rotate", "100", "--whole"},
       "um 90 Grad zurückgedreht, um 10.0 Grad gerade gedreht"},
      {"gray, keystone 30 %", "pgm", {"--keystone", "0.3", "--whole"}, "Blöcke entzerrt"},
      // The capture set's photo (docs/capture.md), turned 6 degrees. With more
      // blur and noise (0.6 and 5) the default's pitch 11 loses some of this
      // small file's blocks, whose groups hold one data block each.
      {"photographed",
       "pgm",
       {"--to-dpi", "200", "--keystone", "0.2", "--whole", "--rotate", "-6", "--vignette", "0.3", "--uneven", "0.3",
        "--motion", "1", "--blur", "0.5", "--noise", "3"},
       "Blöcke entzerrt"},
  };
  const std::string original = support::random_bytes(quick() ? 6000 : 16000, 77);
  support::write_file("capture.dat", original);
  const std::vector<std::string> pages = print("capture.dat", "cap");
  ASSERT_FALSE(pages.empty());
  int n = 0;
  for (const Capture& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    std::vector<std::string> scans;
    for (const std::string& page : pages) {
      scans.push_back("scan-" + std::to_string(n) + "-" + page + "." + c.ext);
      std::vector<std::string> channel = c.channel;
      if (std::string(c.ext) == "pgm") {
        channel.push_back("--gray");
        // Gray pages at 300 dpi, as a gray scanner or a camera gives them.
        if (std::find(channel.begin(), channel.end(), "--to-dpi") == channel.end())
          channel.insert(channel.end(), {"--to-dpi", "300"});
      }
      scan(page, scans.back(), channel);
    }
    const std::string dir = "read-" + std::to_string(n);
    EXPECT_EQ(zorbel(dir, here(scans)), 0);
    expect_restored(dir, "capture.dat", original);
    EXPECT_NE(transcript(dir).find(c.says), std::string::npos) << transcript(dir);
  }
}

// A PCX that holds no block's frame is not read again another way: its
// transcript has no word of turning or mirroring.
TEST_F(EndToEnd, APageWithoutFramesIsReadOnce) {
  support::write_file("blank.dat", support::random_bytes(3000, 5));
  const std::vector<std::string> pages = print("blank.dat", "blank");
  ASSERT_FALSE(pages.empty());
  // Every ink pixel flipped: the frames are paper now, the page reads nothing.
  scan(pages[0], "inverted.pcx", {"--invert"});
  EXPECT_EQ(zorbel("read", here({"inverted.pcx"})), kNothingFound);
  EXPECT_EQ(transcript("read").find("Kein Block gefunden"), std::string::npos);
}

}  // namespace
}  // namespace zorbel::e2e
