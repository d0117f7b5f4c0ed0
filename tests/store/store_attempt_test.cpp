// What the run does with each attempt the column search makes: the block
// counted and shown, its payload written to the run's temporary file as the
// reading left it (created or emptied, never through a link, every byte
// checked), and a payload that did not reach the disk never stored.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/run_fixture.hpp"
#include "support/printed.hpp"
#include "zorbel/block.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/format.hpp"
#include "zorbel/run.hpp"
#include "zorbel/sim.hpp"

namespace zorbel::test {
namespace {

using StoreAttempt = ScratchDir;
namespace zp = zorbel::print;

// The temporary file is created or emptied, and never through a symbolic link.
TEST_F(StoreAttempt, TemporaryFileIsEmptiedAndNeverFollowed) {
  make_tempname(run.store);
  const std::string temp = run.store.tmp.tempname;
  write_file(temp, std::string(100, 'Z'));
  read_block_as(run.store.blk, "NEW", "BIN", 1, 1, 1, "a");
  write_temp(run.store);
  EXPECT_FALSE(run.store.tmp.write_failed);
  EXPECT_FALSE(run.store.tmp.fout) << "the payload's end was read: closed";
  EXPECT_EQ(read_file(temp), "a");
  struct stat st {};
  ASSERT_EQ(stat(temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_EQ(unlink(temp.c_str()), 0);
  ASSERT_EQ(symlink("target", temp.c_str()), 0);
  try {
    write_temp(run.store);
    ADD_FAILURE() << "no Fatal";
  } catch (const Fatal& f) {
    EXPECT_EQ(f.text, cp437("Fehler: eine benoetigte Temporärdatei kann nicht angelegt werden"));
  }
  EXPECT_FALSE(run.store.tmp.fout);
  EXPECT_FALSE(exists("target"));
}

TEST_F(StoreAttempt, TemporaryFileThatCannotBeCreatedIsFatal) {
  run.store.tmp.tempname = "missing/scn123456";
  run.store.tmp.sink = tempfile_sink(Dir{}, run.store.tmp.tempname);
  read_block_as(run.store.blk, "NEW", "BIN", 1, 1, 1, "a");
  EXPECT_THROW(write_temp(run.store), Fatal);
  EXPECT_FALSE(run.store.tmp.fout);
}

// An attempt that opened no payload leaves the temporary file alone.
TEST_F(StoreAttempt, NoPayloadLeavesTheTemporaryFileAlone) {
  make_tempname(run.store);
  write_file(run.store.tmp.tempname, "kept");
  run.store.blk = Block{};
  write_temp(run.store);
  EXPECT_EQ(read_file(run.store.tmp.tempname), "kept");
  EXPECT_FALSE(run.store.tmp.fout);
}

// A full disk: the block is marked and said; small payloads fail at the
// close, large ones at a write.
TEST_F(StoreAttempt, WriteFailureMarksTheBlock) {
  for (int size : {16, 17, 65535}) {
    SCOPED_TRACE(size);
    fresh_run();
    run.store.tmp.tempname = "/dev/full";
    run.store.tmp.sink = tempfile_sink(Dir{}, "/dev/full");
    read_block_as(run.store.blk, "FULL", "DAT", static_cast<uint32_t>(size), 1, 1, std::string(static_cast<size_t>(size), '3'));
    write_temp(run.store);
    EXPECT_TRUE(run.store.tmp.write_failed);
    EXPECT_NE(run.store.tmp.write_errno, 0);
    EXPECT_FALSE(run.store.tmp.fout);
    EXPECT_EQ(row_at(run, 6, 3, 61), cp437("Fehler: Temporärdatei nicht geschrieben, Block wird ignoriert"));
    // The next block starts clean.
    run.store.tmp.sink = tempfile_sink(Dir{}, "scn000000");
    write_temp(run.store);
    EXPECT_FALSE(run.store.tmp.write_failed);
  }
}

// Only fragments of files whose identity the blocks carry skip the sync to
// the disk (the join checks the whole file by it); any other is synced.
TEST_F(StoreAttempt, FragmentsWithoutAnIdentityAreSyncedOthersAtTheJoin) {
  for (const uint8_t mark : {uint8_t{0}, uint8_t{'C'}, uint8_t{'I'}, uint8_t{'R'}}) {
    SCOPED_TRACE(mark);
    std::vector<bool> closes;
    std::string written;
    run.store.tmp.sink.open = [&] { return true; };
    run.store.tmp.sink.write = [&](const uint8_t* b, std::size_t n) {
      written.append(reinterpret_cast<const char*>(b), n);
      return true;
    };
    run.store.tmp.sink.close = [&](bool durable) {
      closes.push_back(durable);
      return true;
    };
    read_block_as(run.store.blk, "S", "BIN", 3, 1, 1, "abc");
    run.store.blk.block_mark = mark;
    write_temp(run.store);
    EXPECT_EQ(written, "abc");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0], !format::has_identity(mark));
  }
}

// Accepted blocks add up over the run, each shown as it is counted; a
// rejected one leaves the count alone.
TEST_F(StoreAttempt, AcceptedBlocksAddUpOverTheRun) {
  MemoryBlocks mem;
  const BlockSteps steps = keep_in_memory(&mem);
  Attempt accepted;
  accepted.result = kBlockAccepted;
  read_block_as(accepted.blk, "A", "TXT", 9, 3, 1, "one");
  Attempt again = accepted;
  Attempt rejected;
  rejected.result = kBlockRejected;
  store_attempt(run.store, accepted, steps);
  EXPECT_EQ(run.store.flags.totalblocks, 1);
  EXPECT_EQ(row_at(run, 17, 3, 22), "1 Block gelesen und ok");
  store_attempt(run.store, again, steps);
  EXPECT_EQ(run.store.flags.totalblocks, 2);
  EXPECT_NE(transcript.find(cp437_to_utf8(cp437("2 Blöcke gelesen und ok"))), std::string::npos) << transcript;
  store_attempt(run.store, rejected, steps);
  EXPECT_EQ(run.store.flags.totalblocks, 2);
  EXPECT_EQ(mem.kept.size(), 2u);
}

// A payload that did not reach the disk whole is never stored, whatever the
// user answered under -e: a full disk ends the run, the partial payload goes.
TEST_F(StoreAttempt, WriteFailureIsNeverAccepted) {
  const std::string small = support::random_bytes(200, 21);
  const std::string big = support::random_bytes(9000, 3);  // past the stream buffer: a write fails mid-block
  const auto wrong_check = [](const std::string& payload) {
    std::vector<zp::LineBytes> lines = zp::block_lines(support::data_block(payload));
    lines[2][0] ^= 0x80;
    support::reseal(lines[2]);
    return support::print_alone(lines);
  };
  struct Case {
    const char* what;
    std::function<support::PrintedAlone()> make;
    unsigned long limit;
  };
  const std::vector<Case> cases = {
      {"fails at the close", [&] { return wrong_check(small); }, 20},
      {"fails at a write", [&] { return wrong_check(big); }, 5000},
      {"good block check, fails at the close",
       [&] { return support::print_alone(zp::block_lines(support::data_block(small))); }, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& n : list_dir()) unlink(n.c_str());
    fresh_run();
    make_tempname(run.store);  // a real temporary file, so the disk can be full
    typed = {'j', 'j', 'j'};
    const support::PrintedAlone b = c.make();
    sim::store_from_bitmap(store, b.page);
    const Recognizer asked = [](Reader& r, int* x, int* y, int* dx, int* dy) {
      r.ignore_switch = 1;
      return dorecog(r, x, y, dx, dy);
    };
    std::string text;
    {
      support::FileSizeLimit full(c.limit);
      try {
        search(asked);
      } catch (const Fatal& f) {
        text = f.text;
      }
    }
    EXPECT_EQ(run.store.flags.totalblocks, 1) << "read and accepted (under -e)";
    EXPECT_EQ(text, cp437("FEHLER: kein Platz mehr vorhanden, muß abgebrochen werden")) << transcript;
    EXPECT_NE(transcript.find(cp437_to_utf8(cp437("Fehler: Temporärdatei nicht geschrieben, Block wird ignoriert"))),
              std::string::npos)
        << transcript;
    EXPECT_FALSE(exists("BLOCK.1"));
    EXPECT_FALSE(exists("BLOCK.inf"));
    EXPECT_FALSE(exists(run.store.tmp.tempname)) << "the partial payload is removed";
  }
}

}  // namespace
}  // namespace zorbel::test
