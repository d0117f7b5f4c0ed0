// The sweep over records made to hold the run (tests/support/hostile.hpp):
// each is told what it lacks and left as it is, its work stops at what its
// bytes allow, and a set named by more than one info file is worked out once
// a run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/run_fixture.hpp"
#include "steps.hpp"
#include "support/hostile.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recover.hpp"
#include "zorbel/run.hpp"

namespace zorbel::test {
namespace {

namespace rc = zorbel::recover;
namespace zp = zorbel::print;
namespace zs = zorbel::support;

using RebuildBound = ScratchDir;

const char kCut[] = "Abgebrochen: zu viel Rechenarbeit";

TEST_F(RebuildBound, SetsMadeToHoldTheRunAreToldAndLeftAsTheyAre) {
  struct Case {
    const char* what;
    zs::HostileSet set;
    bool cut;
  };
  const Case cases[] = {
      {"one recovery block claiming 65535 groups, one block a page", zs::many_groups("G", 1), false},
      {"48 records outvoted in vain", zs::outvote_search("S", 48), true},
      {"4 groups without a line to spare", zs::no_spare("T", 4), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& n : list_dir()) unlink(n.c_str());
    fresh_run();
    ASSERT_TRUE(zs::write_set(c.set));
    const std::string before = dir_snapshot();
    info_sweep(run.store, true);
    EXPECT_EQ(dir_snapshot(), before);
    EXPECT_EQ(count_of(transcript, "Es fehlen leider"), 1) << transcript.substr(0, 2000);
    EXPECT_EQ(count_of(transcript, kCut), c.cut ? 1 : 0) << transcript.substr(0, 2000);
    EXPECT_EQ(exit_status(run), kExitIncomplete);
  }
}

// A file printed with recovery blocks of which only the recovery blocks were
// read (10 data blocks in 4 groups of 2 recovery blocks: short everywhere),
// named by a second info file: the second naming gets no work of its own.
TEST_F(RebuildBound, ASetNamedTwiceIsWorkedOutOnceARun) {
  const std::string bytes = support::random_bytes(3000, 17);
  const std::vector<uint8_t> file(bytes.begin(), bytes.end());
  std::vector<zp::BlockSpec> data = zp::split_file(zp::CarriedName{"DATA", "BIN", false}, file, 300);
  const std::vector<zp::BlockSpec> recovery = zp::add_recovery(data, file, 3, zp::kGroupSize, 2);
  ASSERT_EQ(recovery.size(), 8u);
  for (const zp::BlockSpec& b : recovery) {
    const std::vector<uint8_t> rec = rc::encode_record(zs::hostile::record_of(b, nullptr, 0));
    write_file(recovery_name("DATA", b.number), std::string(rec.begin(), rec.end()));
  }
  char id[9];
  std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(data[0].identity));
  const std::string info = std::string("DATA DATA.BIN 3000 10 1 300 ") + id + "\n";
  for (const char* name : {"DATA.inf", "ZZ.inf"}) write_file(name, info);
  const std::string before = dir_snapshot();
  info_sweep(run.store, true);
  EXPECT_EQ(dir_snapshot(), before);
  EXPECT_EQ(count_of(transcript, "Es fehlen leider"), 2) << transcript;
  // Told once in full, then cut at once: the second analysis comes after the first.
  EXPECT_EQ(count_of(transcript, kCut), 1) << transcript;
  EXPECT_GT(transcript.find(kCut), transcript.find("Analyse von ZZ.inf")) << transcript;
  EXPECT_EQ(run.store.flags.incomplete, 2);
}

}  // namespace
}  // namespace zorbel::test
