// Pages printed as PBM and turned into PCX by other programs: netpbm stores
// ink as a clear bit (read with -i); ImageMagick writes a three-plane 24-bit
// file by default (the reader warns and finds nothing) and a 1-bit file with
// ink as a set bit when the page is mapped onto two colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_fixture.hpp"
#include "support/scratch.hpp"

namespace zorbel::e2e {
namespace {

// The transcript is searched for these texts byte for byte, so they must match the program's
// wording, umlaut encoding included.
const char* const kNoBlocks = "Leider wurden diesmal keine gültigen Blöcke gefunden.";
const char* const kPlanes = "WARNUNG: PCX mit 3-Ebenen, besser Monochrom abspeichern";

class Converters : public EndToEnd {
 protected:
  // Calls run_program directly because the fixture's print collects only .pcx names, and these
  // tests need PBM. A failed ASSERT here keeps the test body from running. The 5000 bytes have to
  // fit on one page, since the tests convert and read page-1.pbm alone.
  void SetUp() override {
    original = support::random_bytes(5000, 11);
    support::write_file("conv.dat", original);
    const int rc = run_program({built("zorbel-print"), "--format", "pbm", "--out", "page", "conv.dat"},
                               scratch.path(), scratch.path() + "/print.log");
    ASSERT_EQ(rc, 0) << support::read_file("print.log");
    ASSERT_TRUE(support::file_exists("page-1.pbm"));
  }
  std::string original;
};

// The conversion goes through a shell because run_program sends standard output to the log. The
// redirection puts the image in netpbm.pcx, leaving only error messages for conv.log.
TEST_F(Converters, NetpbmPageIsReadInverted) {
  const std::string ppmtopcx = find_program("ppmtopcx");
  if (ppmtopcx.empty()) GTEST_SKIP() << "netpbm's ppmtopcx is not installed";
  // ppmtopcx writes to standard output.
  ASSERT_EQ(run_program({"/bin/sh", "-c", "'" + ppmtopcx + "' page-1.pbm > netpbm.pcx"}, scratch.path(),
                        scratch.path() + "/conv.log"),
            0)
      << support::read_file("conv.log");
  // The plain and the inverted run get directories of their own, so neither transcript nor
  // restored file of one can satisfy the checks on the other.
  EXPECT_EQ(zorbel("plain", here({"netpbm.pcx"})), kNothingFound);
  EXPECT_NE(transcript("plain").find(kNoBlocks), std::string::npos) << transcript("plain");
  EXPECT_EQ(zorbel("inverted", {"-i", here({"netpbm.pcx"})[0]}), 0);
  expect_restored("inverted", "conv.dat", original);
}

// A page of data blocks alone, as the plain reader reads it: the blocks of a
// file with recovery blocks get a second try, which at pitch 11 reads the
// blocks the planes stretch across the page.
TEST_F(Converters, ImageMagickDefaultIsThreePlanesAndFindsNothing) {
  const std::string convert = find_program("convert");
  if (convert.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  ASSERT_EQ(run_program({built("zorbel-print"), "--format", "pbm", "--recovery", "0", "--out", "plain", "conv.dat"},
                        scratch.path(), scratch.path() + "/print.log"),
            0)
      << support::read_file("print.log");
  ASSERT_EQ(run_program({convert, "plain-1.pbm", "im24.pcx"}, scratch.path(), scratch.path() + "/conv.log"), 0)
      << support::read_file("conv.log");
  for (const std::vector<std::string>& args : {here({"im24.pcx"}), {"-i", here({"im24.pcx"})[0]}}) {
    const std::string dir = args.size() == 1 ? "plain" : "inverted";
    SCOPED_TRACE(dir);
    EXPECT_EQ(zorbel(dir, args), kNothingFound);
    EXPECT_NE(transcript(dir).find(kPlanes), std::string::npos) << transcript(dir);
    EXPECT_NE(transcript(dir).find(kNoBlocks), std::string::npos) << transcript(dir);
    EXPECT_EQ(support::names_in(dir), std::vector<std::string>{"transcript.txt"});
  }
}

TEST_F(Converters, ImageMagickTwoColourPageIsRead) {
  const std::string convert = find_program("convert");
  if (convert.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const std::string log = scratch.path() + "/conv.log";
  // Joins a black and a white pixel into a 2x1 image whose only use is as the palette for -remap
  // below.
  ASSERT_EQ(run_program({convert, "-size", "1x1", "xc:black", "xc:white", "+append", "two-colours.gif"},
                        scratch.path(), log),
            0)
      << support::read_file("conv.log");
  // With +dither each pixel takes the nearer palette colour, and no error is spread to its
  // neighbours as stray dots.
  ASSERT_EQ(run_program({convert, "page-1.pbm", "-colorspace", "sRGB", "+dither", "-remap", "two-colours.gif",
                         "im1.pcx"},
                        scratch.path(), log),
            0)
      << support::read_file("conv.log");
  EXPECT_EQ(zorbel("plain", here({"im1.pcx"})), 0);
  EXPECT_EQ(transcript("plain").find(kPlanes), std::string::npos);
  expect_restored("plain", "conv.dat", original);
}

}  // namespace
}  // namespace zorbel::e2e
