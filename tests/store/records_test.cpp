// Storing a block against what the directory records of its file: names of
// fragments that belong to something else, the file identity, another version
// of the file, a record left by an interrupted join, info files of older runs,
// and the mode every fragment gets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_fixture.hpp"
#include "support/scratch.hpp"
#include "steps.hpp"
#include "zorbel/console.hpp"
#include "zorbel/format.hpp"
#include "zorbel/run.hpp"

namespace zorbel::test {
namespace {

using Records = ScratchDir;

uint32_t crc_of(const std::string& s) {
  return format::crc32_add(0, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// A block as put_block leaves it, carrying the file identity `id` (mark 'I').
void put_identified(Run& run, const std::string& name, const std::string& ext, uint32_t bytes, uint16_t total,
                    uint16_t no, const std::string& payload, uint32_t id) {
  put_block(run.store, name, ext, bytes, total, no, payload);
  run.store.blk.block_mark = format::kMarkIdentity;
  run.store.blk.block_identity = id;
}

void clear_dir() {
  for (const std::string& n : list_dir()) {
    rmdir(n.c_str());
    unlink(n.c_str());
  }
}

// A file under one of the names the block's fragments would get is replaced
// only when this directory's records (a matching info file) make it a
// fragment of the same file. A file under the block's own name refuses the
// block, and the status names it; a file under another block's name lets the
// block be stored, and the info file records that block as blocked (its file
// is someone else's and is never read or replaced as a fragment).
TEST_F(Records, FileUnderAFragmentNameIsReplacedOnlyWhenTheRecordsSaySo) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // present before
    uint16_t no;                                             // block number, of 7
    bool stored;
    const char* in_the_way;  // the name the status gives, when refused
    const char* blocked;     // the info file's second line, when stored
  };
  const std::string line = "REPORT REPORT.TXT 12345 7 1 1800\n";
  const std::vector<Case> cases = {
      {"a man page under the block's own name", {{"REPORT.1", "man page"}}, 1, false, "REPORT.1", ""},
      {"a file restored earlier under another block's name", {{"REPORT.1", "restored earlier"}}, 3, true, "",
       "blocked 1\n"},
      {"several under other blocks' names", {{"REPORT.5", "x"}, {"REPORT.2", "y"}}, 3, true, "", "blocked 2 5\n"},
      {"one under its own name, one under another", {{"REPORT.5", "x"}, {"REPORT.3", "y"}}, 3, false, "REPORT.3", ""},
      {"a fragment of this file by its info file", {{"REPORT.inf", line}, {"REPORT.3", "older reading"}}, 3, true, "",
       ""},
      {"the block's own fragment left by a crash before its info file", {{"REPORT.3", "this block"}}, 3, true, "", ""},
      {"a number above the block total is no fragment", {{"REPORT.8", "x"}}, 3, true, "", ""},
      {"a leading zero is no fragment name", {{"REPORT.01", "x"}}, 1, true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_dir();
    fresh_run();
    for (const auto& [name, bytes] : c.files) write_file(name, bytes);
    put_block(run.store, "REPORT", "TXT", 12345, 7, c.no, "this block");
    const std::string fragment = "REPORT." + std::to_string(c.no);
    stored_block_step(run.store, "Warnung: Datei Fehler");
    if (c.stored) {
      EXPECT_EQ(read_file(fragment), "this block");
      EXPECT_EQ(read_file("REPORT.inf"),
                "REPORT REPORT.TXT 12345 7 " + std::to_string(c.no) + " 10\n" + c.blocked);
      EXPECT_EQ(run.store.flags.onefound, 1);
      EXPECT_EQ(exit_status(run), kExitComplete);
    } else {
      for (const auto& [name, bytes] : c.files) EXPECT_EQ(read_file(name), bytes) << name;
      EXPECT_FALSE(exists("REPORT.inf"));
      EXPECT_EQ(run.store.flags.onefound, 0);
      EXPECT_EQ(run.store.notstored.count, 1);
      EXPECT_EQ(read_file(run.store.tmp.tempname), "");
      const std::string status = std::string(c.in_the_way) + " liegt im Weg";
      EXPECT_NE(transcript.find(status), std::string::npos) << transcript;
      ASSERT_EQ(run.store.notstored.notes.size(), 1u);
      EXPECT_NE(run.store.notstored.notes[0].find(c.in_the_way), std::string::npos);
      // Blocks were found: the run says what to move and does not end as if nothing was there.
      EXPECT_EQ(exit_status(run), kExitIncomplete);
    }
    for (const auto& [name, bytes] : c.files) {
      if (name != fragment && name != "REPORT.inf") {
        EXPECT_EQ(read_file(name), bytes) << name;
      }
    }
  }
}

// The identity of the file the blocks carry is kept as the info line's seventh
// field; a block of another identity never joins the set. A set recorded
// without one (an older run) takes blocks with one and records it.
TEST_F(Records, IdentityKeepsTwoVersionsOfOneSizeApart) {
  struct Case {
    const char* what;
    std::string info;  // REPORT.inf before; empty: none
    bool identified;   // the block carries identity 1a2b3c4d
    bool stored;
    std::string info_after;
  };
  const std::string six = "REPORT REPORT.TXT 12345 7 1 1800\n";
  const std::string same = "REPORT REPORT.TXT 12345 7 1 1800 1a2b3c4d\n";
  const std::string other = "REPORT REPORT.TXT 12345 7 1 1800 9f8e7d6c\n";
  const std::vector<Case> cases = {
      {"first block with an identity", "", true, true, "REPORT REPORT.TXT 12345 7 3 10 1a2b3c4d\n"},
      {"first block without one", "", false, true, "REPORT REPORT.TXT 12345 7 3 10\n"},
      {"same identity", same, true, true, "REPORT REPORT.TXT 12345 7 3 10 1a2b3c4d\n"},
      {"other identity, same name and size", other, true, false, other},
      {"block without identity into a set with one", other, false, false, other},
      {"set of an older run takes the identity", six, true, true, "REPORT REPORT.TXT 12345 7 3 10 1a2b3c4d\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_dir();
    fresh_run();
    if (!c.info.empty()) {
      write_file("REPORT.inf", c.info);
      write_file("REPORT.1", "fragment 1");
    }
    if (c.identified) {
      put_identified(run, "REPORT", "TXT", 12345, 7, 3, "this block", 0x1a2b3c4d);
    } else {
      put_block(run.store, "REPORT", "TXT", 12345, 7, 3, "this block");
    }
    stored_block_step(run.store, "Warnung: Datei Fehler");
    EXPECT_EQ(read_file("REPORT.inf"), c.info_after);
    EXPECT_EQ(exists("REPORT.3"), c.stored);
    EXPECT_EQ(run.store.flags.onefound, c.stored ? 1 : 0);
    if (!c.info.empty()) {
      EXPECT_EQ(read_file("REPORT.1"), "fragment 1");
    }
    if (!c.stored) {
      // Both versions named in the detail row, with size and identity.
      const std::string mine = c.identified ? "neu: 12345 Bytes (1a2b3c4d)" : "neu: 12345 Bytes (ohne Kennung)";
      EXPECT_NE(row_at(run, 7, 3, 70).find(mine), std::string::npos) << row_at(run, 7, 1, 80);
      EXPECT_NE(row_at(run, 7, 3, 70).find("vorhanden: 12345 Bytes (9f8e7d6c)"), std::string::npos);
    }
  }
}

// A block of another version of a file whose older version is half read: it
// is refused, counted apart from the good blocks, its payload is not kept,
// and the closing text names both versions with size and identity instead of
// the advice for scans without a readable block.
TEST_F(Records, OtherVersionIsCountedApartAndNamedInTheClosingText) {
  write_file("data.inf", "data data.bin 35000 20 1 1800 9f8e7d6c\n");
  write_file("data.1", std::string(1800, 'a'));
  run.store.flags.filefound = 1;
  for (const uint16_t no : {uint16_t{4}, uint16_t{5}}) {
    put_identified(run, "data", "bin", 40000, 23, no, std::string(1800, 'n'), 0x1a2b3c4d);
    run.store.flags.totalblocks += 1;  // the reading loop counted it as read and ok
    stored_block_step(run.store, "Warnung: Datei Fehler");
    EXPECT_EQ(read_file(run.store.tmp.tempname), "");
  }
  EXPECT_EQ(run.store.flags.totalblocks, 0);
  EXPECT_EQ(run.store.notstored.count, 2);
  EXPECT_EQ(row_at(run, 17, 3, 24), cp437("0 Blöcke gelesen und ok "));
  EXPECT_EQ(row_at(run, 18, 3, 41), cp437("2 Blöcke gelesen und ok, aber abgewiesen "));
  EXPECT_EQ(list_dir(), (std::vector<std::string>{"data.1", "data.inf", run.store.tmp.tempname}));

  transcript.clear();
  closing_text(run);
  EXPECT_EQ(transcript.find("Leider wurden diesmal keine gültigen Blöcke gefunden."), std::string::npos)
      << transcript;
  EXPECT_EQ(transcript,
            "2 gelesene Blöcke wurden nicht gespeichert:\n"
            "Blöcke von data.bin (40000 Bytes, Kennung 1a2b3c4d) wurden nicht gespeichert:\n"
            "  data.inf gehört zu data.bin (35000 Bytes, Kennung 9f8e7d6c), einer anderen Version.\n"
            "  Lesen Sie erst deren Blöcke fertig ein, oder löschen Sie data.inf und data.1 bis data.20;\n"
            "  dann lesen Sie diese Scans noch einmal ein.\n");
}

// A join cut short after the restored file was complete leaves a record
// behind; the file's identity shows that it is stale. A block of a newer
// version then starts a set of its own, and a block of the restored version
// adds nothing.
TEST_F(Records, RecordOfACompleteRestoredFileIsStale) {
  const std::string whole = "the whole restored file";
  const uint32_t id = crc_of(whole);
  const std::string record = "data data.bin " + std::to_string(whole.size()) + " 3 1 10 " + [&] {
    char s[9];
    std::snprintf(s, sizeof s, "%08x", static_cast<unsigned>(id));
    return std::string(s);
  }() + "\n";
  {
    SCOPED_TRACE("a block of a newer version");
    write_file("data.bin", whole);
    write_file("data.inf", record);
    write_file("data.3", "last part");
    put_identified(run, "data", "bin", 40000, 23, 2, "newer block", 0x1a2b3c4d);
    stored_block_step(run.store, "Warnung: Datei Fehler");
    EXPECT_EQ(read_file("data.2"), "newer block");
    EXPECT_EQ(read_file("data.inf"), "data data.bin 40000 23 2 11 1a2b3c4d\n");
    EXPECT_FALSE(exists("data.3"));
    EXPECT_EQ(read_file("data.bin"), whole);
    EXPECT_EQ(run.store.notstored.count, 0);
    clear_dir();
  }
  {
    SCOPED_TRACE("a block of the restored version");
    fresh_run();
    write_file("data.bin", whole);
    write_file("data.inf", record);
    write_file("data.3", "last part");
    put_identified(run, "data", "bin", static_cast<uint32_t>(whole.size()), 3, 2, "part two", id);
    stored_block_step(run.store, "Warnung: Datei Fehler");
    EXPECT_EQ(list_dir(), (std::vector<std::string>{"data.bin", run.store.tmp.tempname}));
    EXPECT_EQ(read_file(run.store.tmp.tempname), "");
    EXPECT_EQ(read_file("data.bin"), whole);
    EXPECT_EQ(run.store.flags.onefound, 1);  // the block's bytes are on disk
    EXPECT_EQ(run.store.notstored.count, 0);
    EXPECT_NE(transcript.find("Datei schon vollständig da"), std::string::npos) << transcript;
  }
  {
    SCOPED_TRACE("a restored file that differs is no proof");
    clear_dir();
    fresh_run();
    write_file("data.bin", "changed since");
    write_file("data.inf", record);
    put_identified(run, "data", "bin", 40000, 23, 2, "newer block", 0x1a2b3c4d);
    stored_block_step(run.store, "Warnung: Datei Fehler");
    EXPECT_FALSE(exists("data.2"));
    EXPECT_EQ(read_file("data.inf"), record);
    EXPECT_EQ(run.store.notstored.count, 1);
  }
}

// The file split as the printer splits it, in blocks of `per` bytes.
std::vector<std::string> split(const std::string& whole, std::size_t per) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < whole.size(); at += per) parts.push_back(whole.substr(at, per));
  return parts;
}

// Pages of an older or an independent printer carry no identity: a block of
// them whose name, size, block total and block size match joins a set that
// blocks with an identity started, as the other order always could; the info
// file keeps the identity, and the join checks the whole file against it.
TEST_F(Records, ABlockWithoutAnIdentityJoinsASetThatHasOne) {
  const std::string whole = support::random_bytes(5000, 3);
  const uint32_t id = crc_of(whole);
  const std::vector<std::string> parts = split(whole, 2000);
  struct Case {
    const char* what;
    std::vector<int> order;          // block numbers in the order read
    std::vector<bool> identified;    // per block in that order
  };
  const std::vector<Case> cases = {
      {"identity first", {1, 2, 3}, {true, false, false}},
      {"identity last", {1, 2, 3}, {false, false, true}},
      {"last block first, without", {3, 1, 2}, {false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_dir();
    fresh_run();
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      const uint16_t no = static_cast<uint16_t>(c.order[i]);
      const std::string& part = parts[no - 1u];
      if (c.identified[i]) {
        put_identified(run, "DOC", "TXT", 5000, 3, no, part, id);
      } else {
        put_block(run.store, "DOC", "TXT", 5000, 3, no, part);
      }
      stored_block_step(run.store, "Warnung: Datei Fehler");
    }
    EXPECT_EQ(run.store.notstored.count, 0) << transcript;
    InfoLine info;
    ASSERT_EQ(read_info(Dir{}, "DOC.inf", &info), 0);
    EXPECT_TRUE(info.has_identity);
    EXPECT_EQ(info.identity, id);
    fresh_run();
    info_sweep(run.store, true);
    EXPECT_EQ(read_file("DOC.TXT"), whole) << transcript;
    EXPECT_EQ(list_dir(), std::vector<std::string>{"DOC.TXT"});
  }
}

// Such a block of another block size is refused; one of another file that
// fits every field is stored, and the join's identity check refuses the whole.
TEST_F(Records, ABlockWithoutAnIdentityIsCheckedByTheSetsIdentity) {
  const std::string whole = support::random_bytes(5000, 4);
  const uint32_t id = crc_of(whole);
  const std::vector<std::string> parts = split(whole, 2000);
  {
    SCOPED_TRACE("another block size");
    put_identified(run, "DOC", "TXT", 5000, 3, 1, parts[0], id);
    stored_block_step(run.store, "Warnung: Datei Fehler");
    put_block(run.store, "DOC", "TXT", 5000, 3, 2, std::string(1500, 'x'));
    stored_block_step(run.store, "Warnung: Datei Fehler");
    EXPECT_FALSE(exists("DOC.2"));
    EXPECT_EQ(run.store.notstored.count, 1);
  }
  {
    SCOPED_TRACE("another file of the same size");
    clear_dir();
    fresh_run();
    put_identified(run, "DOC", "TXT", 5000, 3, 1, parts[0], id);
    stored_block_step(run.store, "Warnung: Datei Fehler");
    put_block(run.store, "DOC", "TXT", 5000, 3, 2, std::string(2000, 'x'));
    stored_block_step(run.store, "Warnung: Datei Fehler");
    put_identified(run, "DOC", "TXT", 5000, 3, 3, parts[2], id);
    stored_block_step(run.store, "Warnung: Datei Fehler");
    EXPECT_EQ(run.store.notstored.count, 0);
    const std::string before = dir_snapshot();
    fresh_run();
    info_sweep(run.store, true);
    EXPECT_EQ(dir_snapshot(), before);
    EXPECT_NE(transcript.find("passen nicht zur Kennung"), std::string::npos) << transcript;
    EXPECT_EQ(exit_status(run), kExitIncomplete);
  }
}

// Blocks of the same file printed in another layout (another block total,
// the same identity) are named as what they are; when the sweep of the same
// run restores the file from the set there, the closing text says so instead
// of advising to delete that set's info file. So for another version too.
TEST_F(Records, RefusedBlocksOfAFileRestoredMeanwhileSaySo) {
  const std::string whole = support::random_bytes(4000, 5);
  const uint32_t id = crc_of(whole);
  const std::string idtext = [&] {
    char t[9];
    std::snprintf(t, sizeof t, "%08x", static_cast<unsigned>(id));
    return std::string(t);
  }();
  struct Case {
    const char* what;
    uint32_t bytes;  // of the refused blocks
    uint32_t identity;
    std::string before;  // the note before the sweep
    std::string after;   // and after it
  };
  const std::vector<Case> cases = {
      {"the same file, another layout", 4000, id,
       "Blöcke von data.bin (4000 Bytes, Kennung " + idtext + ") wurden nicht gespeichert:\n"
       "  data.inf gehört zu derselben Datei, in anderer Aufteilung gedruckt (dort 2 Blöcke, hier 4).\n"
       "  Lesen Sie erst deren Blöcke fertig ein, oder löschen Sie data.inf und data.1 bis data.2;\n"
       "  dann lesen Sie diese Scans noch einmal ein.\n",
       "Blöcke von data.bin (4000 Bytes, Kennung " + idtext + ") wurden nicht gespeichert:\n"
       "  data.bin ist aus den Blöcken der anderen Aufteilung wiederhergestellt;\n"
       "  diese Blöcke werden nicht mehr gebraucht.\n"},
      {"another version", 3000, 0x1a2b3c4d,
       "Blöcke von data.bin (3000 Bytes, Kennung 1a2b3c4d) wurden nicht gespeichert:\n"
       "  data.inf gehört zu data.bin (4000 Bytes, Kennung " + idtext + "), einer anderen Version.\n"
       "  Lesen Sie erst deren Blöcke fertig ein, oder löschen Sie data.inf und data.1 bis data.2;\n"
       "  dann lesen Sie diese Scans noch einmal ein.\n",
       "Blöcke von data.bin (3000 Bytes, Kennung 1a2b3c4d) wurden nicht gespeichert:\n"
       "  data.bin (4000 Bytes, Kennung " + idtext + "), eine andere Version, ist inzwischen wiederhergestellt.\n"
       "  Lesen Sie diese Scans noch einmal ein, wenn Sie auch diese Version brauchen.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_dir();
    fresh_run();
    put_identified(run, "data", "bin", 4000, 2, 1, whole.substr(0, 2000), id);
    stored_block_step(run.store, "Warnung: Datei Fehler");
    put_identified(run, "data", "bin", c.bytes, 4, 3, std::string(1000, 'n'), c.identity);
    stored_block_step(run.store, "Warnung: Datei Fehler");
    transcript.clear();
    closing_text(run);
    EXPECT_EQ(transcript, "1 gelesener Block wurde nicht gespeichert:\n" + c.before);
    put_identified(run, "data", "bin", 4000, 2, 2, whole.substr(2000), id);
    stored_block_step(run.store, "Warnung: Datei Fehler");
    info_sweep(run.store, true);
    EXPECT_EQ(read_file("data.bin"), whole);
    transcript.clear();
    closing_text(run);
    EXPECT_EQ(transcript, "1 gelesener Block wurde nicht gespeichert:\n" + c.after);
    EXPECT_EQ(exit_status(run), kExitIncomplete);  // its blocks were refused all the same
  }
}

// A stray file under the name of one block's fragment (big.2, the user's)
// refuses that block alone: the others are stored, and the info file records
// the block as blocked, so that the file is never read, replaced or removed
// as a fragment. The sweep lists the block and says what is in the way. Once
// the file is moved away, the block is stored and the file joined.
TEST_F(Records, AStrayFileBlocksOnlyItsOwnBlock) {
  const std::string whole = support::random_bytes(9000, 6);
  const uint32_t id = crc_of(whole);
  const std::vector<std::string> parts = split(whole, 2000);  // 5 blocks
  write_file("big.2", "the user's own big.2");
  for (uint16_t no = 1; no <= 5; ++no) {
    put_identified(run, "big", "txt", 9000, 5, no, parts[no - 1u], id);
    run.store.flags.totalblocks += 1;
    stored_block_step(run.store, "Warnung: Datei Fehler");
  }
  EXPECT_EQ(run.store.flags.totalblocks, 4);
  EXPECT_EQ(run.store.notstored.count, 1);
  EXPECT_EQ(list_dir(), (std::vector<std::string>{"big.1", "big.2", "big.3", "big.4", "big.5", "big.inf"}));
  InfoLine info;
  ASSERT_EQ(read_info(Dir{}, "big.inf", &info), 0);
  EXPECT_EQ(info.blocked, std::vector<unsigned>{2});
  ASSERT_EQ(run.store.notstored.notes.size(), 1u);
  EXPECT_EQ(run.store.notstored.notes[0],
            cp437("big.2 liegt im Weg: keine Teildatei von big.txt.\n"
                  "  Die Datei bleibt unberührt; Block 2 von big.txt wurde nicht gespeichert.\n"
                  "  Benennen Sie big.2 um oder verschieben Sie sie, dann lesen Sie diesen Block noch einmal ein."));

  // The sweep: block 2 listed, what is in its way said, the user's file untouched.
  fresh_run();
  info_sweep(run.store, true);
  EXPECT_EQ(read_file("big.2"), "the user's own big.2");
  EXPECT_EQ(row_at(run, 12, 3, 2), "2 ");
  EXPECT_NE(transcript.find("big.2 liegt im Weg (keine Teildatei), Block 2 fehlt"), std::string::npos) << transcript;
  EXPECT_EQ(exit_status(run), kExitIncomplete);

  // Block 2 read again while the file is still there: still refused.
  fresh_run();
  put_identified(run, "big", "txt", 9000, 5, 2, parts[1], id);
  stored_block_step(run.store, "Warnung: Datei Fehler");
  EXPECT_EQ(read_file("big.2"), "the user's own big.2");
  EXPECT_EQ(run.store.notstored.count, 1);
  finish_tempfile(run.store);

  // Moved away: the block is stored, no longer blocked, and the file joined.
  ASSERT_EQ(rename("big.2", "mine.2"), 0);
  fresh_run();
  put_identified(run, "big", "txt", 9000, 5, 2, parts[1], id);
  stored_block_step(run.store, "Warnung: Datei Fehler");
  ASSERT_EQ(read_info(Dir{}, "big.inf", &info), 0);
  EXPECT_TRUE(info.blocked.empty());
  info_sweep(run.store, true);
  EXPECT_EQ(read_file("big.txt"), whole);
  EXPECT_EQ(list_dir(), (std::vector<std::string>{"big.txt", "mine.2"}));
}

// Info files of older runs may be named in capitals: the block's set is the
// one recorded there, and no second info file is made beside it.
TEST_F(Records, InfoFileInCapitalsIsTheSetsRecord) {
  write_file("UP.INF", "UP UP.TXT 6 2 1 3\r\n");
  write_file("UP.1", "abc");
  put_block(run.store, "UP", "TXT", 6, 2, 2, "def");
  stored_block_step(run.store, "Warnung: Datei Fehler");
  EXPECT_EQ(list_dir(), (std::vector<std::string>{"UP.1", "UP.2", "UP.INF"}));
  EXPECT_EQ(read_file("UP.INF"), "UP UP.TXT 6 2 2 3\n");
  // The sweep finds it in any case and joins the file.
  fresh_run();
  info_sweep(run.store, true);
  EXPECT_EQ(list_dir(), std::vector<std::string>{"UP.TXT"});
  EXPECT_EQ(read_file("UP.TXT"), "abcdef");
}

// Every fragment gets the mode of an ordinary new file under the umask, the
// first of a run and every later one alike.
TEST_F(Records, EveryFragmentGetsTheOrdinaryMode) {
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    clear_dir();
    // The process's umask as the run finds it when it starts.
    const mode_t old = umask(mask);
    fresh_run();
    for (uint16_t no = 1; no <= 3; ++no) {
      put_block(run.store, "M", "BIN", 30, 3, no, std::string(10, static_cast<char>('a' + no)));
      stored_block_step(run.store, "Warnung: Datei Fehler");
    }
    umask(old);
    for (uint16_t no = 1; no <= 3; ++no) {
      struct stat st {};
      ASSERT_EQ(stat(("M." + std::to_string(no)).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777u, 0666u & ~mask) << "fragment " << no;
    }
  }
}

}  // namespace
}  // namespace zorbel::test
