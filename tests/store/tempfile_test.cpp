// Temporary files of a run: its own is held (flock) as long as it is in use,
// and what killed runs left behind is removed at the start of a later run,
// only where owner, mode, age, lock and content make it certainly ours.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "support/run_fixture.hpp"
#include "steps.hpp"
#include "support/scratch.hpp"
#include "zorbel/format.hpp"
#include "zorbel/recover.hpp"
#include "zorbel/run.hpp"

namespace zorbel::test {
namespace {

using TempFiles = ScratchDir;

// A file as a run (or someone else) left it: its bytes, its mode, and its
// last change `age` seconds ago.
void leave(const std::string& name, const std::string& bytes, mode_t mode, long age = 3600) {
  write_file(name, bytes);
  ASSERT_EQ(chmod(name.c_str(), mode), 0);
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= age;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Whether another process could take the lock on `name` now.
bool lockable(const std::string& name) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << name;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  EXPECT_TRUE(free || errno == EWOULDBLOCK);
  close(fd);
  return free;
}

// A record of a block of 65535 payload bytes: larger than any payload.
std::string large_record() {
  recover::LineRecord r;
  r.kind = 'R';
  r.lines.assign(recover::kMaxRecordLines, recover::Line{});
  r.present.assign(recover::kMaxRecordLines, 1);
  const std::vector<uint8_t> b = recover::encode_record(r);
  return std::string(b.begin(), b.end());
}

TEST_F(TempFiles, WhatKilledRunsLeftGoesOnlyWhenItIsCertainlyOurs) {
  const std::string copy = support::random_bytes(70000, 1);  // a join's copy of J.BIN, cut short by a kill
  char id[9];
  std::snprintf(id, sizeof id, "%08x",
                static_cast<unsigned>(format::crc32_add(0, reinterpret_cast<const uint8_t*>(copy.data()), copy.size())));
  write_file("J.inf", std::string("J J.BIN 70000 2 2 35000 ") + id + "\n");
  ASSERT_GT(large_record().size(), 65535u);
  struct Case {
    const char* what;
    const char* name;
    std::string bytes;
    mode_t mode;
    long age;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"reserved before the first block", "scnAb12Cd", "", 0600, 3600, true},
      {"a block's payload", "scnXy9Zq0", std::string(1800, 'p'), 0600, 3600, true},
      {"an info line", "scn0a0B0c", "J J.BIN 70000 2 2 35000\n", 0600, 60, true},
      {"a record larger than any payload", "scnRRRrrr", large_record(), 0600, 3600, true},
      {"the copy of a join", "scnJoin42", copy, 0600, 3600, true},
      {"large, and nothing says it is ours", "scnBig000", support::random_bytes(70000, 2), 0600, 3600, false},
      {"another mode: the user's", "scnUser01", std::string(100, 'u'), 0644, 3600, false},
      {"changed a moment ago", "scnFresh1", std::string(100, 'f'), 0600, 0, false},
      {"not a name mkstemp makes", "scnAb_2Cd", std::string(100, 'n'), 0600, 3600, false},
      {"too short", "scnAb12C", std::string(100, 'n'), 0600, 3600, false},
      {"too long", "scnAb12Cde", std::string(100, 'n'), 0600, 3600, false},
  };
  for (const Case& c : cases) leave(c.name, c.bytes, c.mode, c.age);
  // Held by a running zorbel, linked twice, or a link: never touched.
  leave("scnLive01", std::string(100, 'l'), 0600);
  const int live = open("scnLive01", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(live, LOCK_EX | LOCK_NB), 0);
  leave("scnHard01", std::string(100, 'h'), 0600);
  ASSERT_EQ(link("scnHard01", "hardlink"), 0);
  leave("target", std::string(100, 't'), 0600);
  ASSERT_EQ(symlink("target", "scnSym001"), 0);

  int want = 0;
  for (const Case& c : cases) want += c.removed ? 1 : 0;
  EXPECT_EQ(remove_stale_temps(run.store), want);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(exists(c.name), !c.removed);
    if (!c.removed) {
      EXPECT_EQ(read_file(c.name), c.bytes);
    }
  }
  for (const char* name : {"scnLive01", "scnHard01", "hardlink", "target", "scnSym001", "J.inf"})
    EXPECT_TRUE(exists(name)) << name;
  close(live);
  EXPECT_NE(transcript.find(std::to_string(want) + " Temporärdateien abgebrochener Läufe entfernt"),
            std::string::npos)
      << transcript;
}

// A run starts by removing what killed runs left: a payload and a temporary
// file reserved before any block; a file of the user's stays.
TEST_F(TempFiles, ARunRemovesWhatAKilledRunLeft) {
  leave("scnKilled", std::string(1800, 'p'), 0600);
  leave("scnEmpty0", "", 0600);
  leave("scnMine00", "the user's own", 0644);
  ScriptedRecognizer none;
  zorbel_main(run, {}, none.fn());
  EXPECT_EQ(list_dir(), std::vector<std::string>{"scnMine00"});
  EXPECT_EQ(read_file("scnMine00"), "the user's own");
}

// The run's temporary file is locked from its making to the end of the run,
// also between the blocks and while a payload waits for its rename: a run
// starting meanwhile leaves it alone. Renamed into a fragment and made anew
// for the next block, the new file is locked too.
TEST_F(TempFiles, TheRunsOwnTemporaryFileIsHeldWhileItIsInUse) {
  make_tempname(run.store);
  const std::string temp = run.store.tmp.tempname;
  EXPECT_FALSE(lockable(temp));
  put_block(run.store, "R", "BIN", 20, 2, 1, "first block");
  EXPECT_FALSE(lockable(temp));  // a complete payload, closed, before its rename
  leave(temp, "first block", 0600);
  EXPECT_EQ(remove_stale_temps(run.store), 0);  // as a run starting now sees it
  EXPECT_EQ(read_file(temp), "first block");
  stored_block_step(run.store, "Warnung: Datei Fehler");
  EXPECT_EQ(read_file("R.1"), "first block");
  put_block(run.store, "R", "BIN", 20, 2, 2, "second");
  EXPECT_FALSE(lockable(temp));
  stored_block_step(run.store, "Warnung: Datei Fehler");
  put_block(run.store, "R", "BIN", 20, 2, 2, "again");
  failed_attempt_step(run.store);
  finish_tempfile(run.store);
  run = zorbel::Run{};  // the run ends
  if (exists(temp)) {
    EXPECT_TRUE(lockable(temp));
  }
}

}  // namespace
}  // namespace zorbel::test
