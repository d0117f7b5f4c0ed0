// Images read side by side (-j): the transcript, the files and the status
// are those of reading the images one after the other, also where an image's
// reading depends on the sampling parameters the one before it left, and
// where a reading ends with a fatal error.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "support/run_fixture.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/run.hpp"
#include "zorbel/text.hpp"

namespace zorbel::test {
namespace {

// Images told apart by their width: 64 + 8 * k pixels for image k.
void write_images(int n) {
  for (int k = 0; k < n; ++k) {
    PcxSpec s;
    s.width = 64 + 8 * k;
    write_pcx_file("img" + std::to_string(k) + ".pcx", s);
  }
}

int image_of(const Reader& rd) { return (rd.store.picturex - 64) / 8; }

// What each image's first call finds of the parameters the one before left
// is shown (so it reaches the transcript); image 1 leaves an offset as a line
// read with a retry would, image 3 another, so the images after each depend
// on it. Image `fatal` ends the run as a full disk would. Safe for threads:
// it keeps nothing of its own.
Recognizer depending(int fatal = -1) {
  return [fatal](Reader& rd, int*, int* yoff, int*, int*) {
    const int k = image_of(rd);
    if (*yoff == 1) pr_Info(rd.obs, format437("Bild %d findet xoff=%d level=%d", k, rd.smp.lastxoff, rd.smp.lastlevel));
    if (k == fatal) throw Fatal{cp437("FEHLER: kein Platz mehr vorhanden, muß abgebrochen werden")};
    if (k == 1) rd.smp.lastxoff = 2;
    if (k == 3) rd.smp.lastlevel = 10;
    *yoff = rd.store.picturey;
    return kNothingHere;
  };
}

struct Outcome {
  std::string transcript;
  std::string fatal;
  int status = -1;
  Carried carry;
};

class SideBySide : public ScratchDir {
 protected:
  // A fresh run of the program over `args` with `jobs` images read at once.
  Outcome run_with(int jobs, const std::vector<std::string>& args, const Recognizer& rec) {
    fresh_run();
    run.jobs = jobs;
    Outcome o;
    try {
      zorbel_main(run, args, rec);
      o.status = exit_status(run);
    } catch (const Fatal& f) {
      o.fatal = f.text;
    }
    o.transcript = transcript;
    o.carry = run.carry;
    return o;
  }
};

std::vector<std::string> images(int n) {
  std::vector<std::string> a;
  for (int k = 0; k < n; ++k) a.push_back("img" + std::to_string(k) + ".pcx");
  return a;
}

TEST_F(SideBySide, EachImageReadsFromWhatTheOneBeforeLeft) {
  write_images(8);
  const Outcome one = run_with(1, images(8), depending());
  ASSERT_NE(one.transcript.find("Bild 2 findet xoff=2 level=8"), std::string::npos) << one.transcript;
  ASSERT_NE(one.transcript.find("Bild 7 findet xoff=2 level=10"), std::string::npos) << one.transcript;
  for (int jobs : {2, 3, 8}) {
    SCOPED_TRACE(jobs);
    const Outcome many = run_with(jobs, images(8), depending());
    EXPECT_EQ(many.transcript, one.transcript);
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.carry, one.carry);
  }
}

// Options hold for the images named after them, also read side by side.
TEST_F(SideBySide, OptionsHoldForTheImagesNamedAfterThem) {
  write_images(4);
  const std::vector<std::string> args{"img0.pcx", "-i", "img1.pcx", "img2.pcx", "-e", "img3.pcx"};
  std::mutex m;
  std::vector<std::string> seen;
  const Recognizer noting = [&](Reader& rd, int*, int* yoff, int*, int*) {
    if (*yoff == 1) {
      const std::lock_guard<std::mutex> lk(m);
      seen.push_back(std::to_string(image_of(rd)) + (rd.store.xorflag ? "i" : "") + (rd.ignore_switch ? "e" : ""));
    }
    *yoff = rd.store.picturey;
    return kNothingHere;
  };
  const Outcome many = run_with(4, args, noting);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "1i", "2i", "3ie"}));
  seen.clear();
  EXPECT_EQ(run_with(1, args, noting).transcript, many.transcript);
}

// A fatal error while an image is read ends the run where reading the
// images one after the other ends it: what came before is shown and stored,
// nothing after it.
TEST_F(SideBySide, AFatalErrorEndsTheRunAtItsImage) {
  write_images(6);
  const Outcome one = run_with(1, images(6), depending(3));
  ASSERT_EQ(one.fatal, cp437("FEHLER: kein Platz mehr vorhanden, muß abgebrochen werden"));
  EXPECT_EQ(one.transcript.find("Bild 4"), std::string::npos);
  const Outcome many = run_with(3, images(6), depending(3));
  EXPECT_EQ(many.fatal, one.fatal);
  EXPECT_EQ(many.transcript, one.transcript);
}

TEST_F(SideBySide, AJobsOptionWithoutAUsableNumberIsRefused) {
  write_images(1);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-j", "0", "img0.pcx"}, {"-jx", "img0.pcx"}, {"-j", "65", "img0.pcx"}, {"img0.pcx", "-j"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const Outcome o = run_with(1, args, depending());
    EXPECT_EQ(o.fatal.rfind(cp437("Aufruf: -j braucht eine Zahl von 1 bis 64"), 0), 0u) << o.fatal;
  }
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-j", "3", "img0.pcx"}, {"-j3", "img0.pcx"}}) {
    EXPECT_TRUE(run_with(1, args, depending()).fatal.empty());
    EXPECT_EQ(run.jobs, 3);
  }
}

}  // namespace
}  // namespace zorbel::test
