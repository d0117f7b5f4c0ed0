// Fragments and info files: names, the info line, replacement of an older
// fragment, the guard against mixing two files, and info files that cannot
// be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "steps.hpp"
#include "support/run_fixture.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/run.hpp"

namespace zorbel::test {
namespace {

using Fragments = ScratchDir;

std::string bytes_of(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) & 0xFF);
  return s;
}

TEST_F(Fragments, StoredBlockBecomesFragmentAndInfoLine) {
  const std::string payload = bytes_of(1800, 3);
  put_block(run.store, "REPORT", "TXT", 12345, 7, 3, payload);
  const std::string temp = run.store.tmp.tempname;
  stored_block_step(run.store, "Warnung: Datei Fehler");
  EXPECT_EQ(read_file("REPORT.3"), payload);
  EXPECT_EQ(read_file("REPORT.inf"), "REPORT REPORT.TXT 12345 7 3 1800\n");
  EXPECT_EQ(list_dir(), (std::vector<std::string>{"REPORT.3", "REPORT.inf"}));  // temporary file renamed
  EXPECT_EQ(run.store.flags.onefound, 1);
  EXPECT_EQ(transcript.find("Warnung"), std::string::npos);  // the payload writer had closed the file
  // The info file reads back as written.
  InfoLine info;
  ASSERT_EQ(read_info(Dir{}, "REPORT.inf", &info), 0);
  EXPECT_EQ(info.block_name, "REPORT");
  EXPECT_EQ(info.filename, "REPORT.TXT");
  EXPECT_EQ(info.block_bytes, 12345u);
  EXPECT_EQ(info.block_total, 7u);
  EXPECT_EQ(info.block_no, 3);
  EXPECT_EQ(info.block_ocount, 1800u);
}

TEST_F(Fragments, NameWithoutExtensionKeepsTheDot) {
  for (uint16_t no = 1; no <= 3; ++no) {
    put_block(run.store, "DATA", "", 50, 3, no, bytes_of(no * 10u, no));
    stored_block_step(run.store, "Warnung: Datei Fehler");
  }
  EXPECT_EQ(list_dir(), (std::vector<std::string>{"DATA.1", "DATA.2", "DATA.3", "DATA.inf"}));
  // The set's info file is written with its first block; the block stored
  // last is written into it when the image ends.
  EXPECT_EQ(read_file("DATA.inf"), "DATA DATA. 50 3 1 10\n");
  flush_info(run.store);
  EXPECT_EQ(read_file("DATA.inf"), "DATA DATA. 50 3 3 30\n");
  EXPECT_EQ(read_file("DATA.2"), bytes_of(20, 2));
}

TEST_F(Fragments, BlockReadAgainReplacesTheEarlierFragment) {
  put_block(run.store, "R", "BIN", 40, 2, 1, "first reading, longer than the second");
  stored_block_step(run.store, "Warnung: Datei Fehler");
  put_block(run.store, "R", "BIN", 40, 2, 1, "second");
  stored_block_step(run.store, "Warnung: Datei Fehler");
  flush_info(run.store);
  EXPECT_EQ(read_file("R.1"), "second");
  EXPECT_EQ(read_file("R.inf"), "R R.BIN 40 2 1 6\n");
  EXPECT_EQ(list_dir(), (std::vector<std::string>{"R.1", "R.inf"}));
  // A later run (fresh state, new temporary name) replaces it as well.
  fresh_run();
  put_block(run.store, "R", "BIN", 40, 2, 1, "third");
  stored_block_step(run.store, "Warnung: Datei Fehler");
  EXPECT_EQ(read_file("R.1"), "third");
}

TEST_F(Fragments, OpenTemporaryFileIsClosedWithTheWarningAndStored) {
  put_block(run.store, "R", "BIN", 40, 2, 2, "partial payload", true);
  stored_block_step(run.store, "Warnung: Datei offen");
  EXPECT_FALSE(run.store.tmp.fout);
  EXPECT_EQ(count_of(transcript, "Warnung: Datei offen"), 1);
  EXPECT_EQ(read_file("R.2"), "partial payload");
}

// An info file of the same base name that belongs to another file (or
// another version of it): the block is not stored, the other file's info file
// and fragments stay untouched, and the status names both files. The
// temporary file is emptied (the payload is of no use there, and an empty
// temporary file goes at the end of the run); beside an unusable info file it
// keeps the payload.
TEST_F(Fragments, NeverMixesTwoFilesUnderOneBaseName) {
  struct Case {
    const char* what;
    std::string other_info;  // content of REPORT.inf; empty: a FIFO in its place
    const char* named;       // the other file, as the status names it
    const char* temp_after;  // the temporary file afterwards
  };
  const std::vector<Case> cases = {
      {"other extension", "REPORT REPORT.DOC 12345 7 1 1800\n", "REPORT.DOC", ""},
      {"other size", "REPORT REPORT.TXT 999 7 1 1800\n", "REPORT.TXT", ""},
      {"other block total", "REPORT REPORT.TXT 12345 8 1 1800\n", "REPORT.TXT", ""},
      {"other base name inside", "OTHER OTHER.TXT 12345 7 1 1800\n", "OTHER.TXT", ""},
      {"unusable info file", "REPORT\n", "REPORT.inf", "this block"},
      {"FIFO in its place", "", "REPORT.inf", "this block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& n : list_dir()) {
      rmdir(n.c_str());
      unlink(n.c_str());
    }
    fresh_run();
    if (c.other_info.empty()) {
      ASSERT_EQ(mkfifo("REPORT.inf", 0644), 0);
    } else {
      write_file("REPORT.inf", c.other_info);
    }
    write_file("REPORT.1", "fragment 1 of the other file");
    write_file("REPORT.3", "fragment 3 of the other file");
    put_block(run.store, "REPORT", "TXT", 12345, 7, 3, "this block");
    std::string expected = dir_snapshot();
    const std::string temp_line = run.store.tmp.tempname + "=this block\n";
    expected.replace(expected.find(temp_line), temp_line.size(), run.store.tmp.tempname + "=" + c.temp_after + "\n");
    stored_block_step(run.store, "Warnung: Datei Fehler");
    EXPECT_EQ(dir_snapshot(), expected);
    EXPECT_EQ(read_file(run.store.tmp.tempname), c.temp_after);
    EXPECT_EQ(run.store.flags.onefound, 0);
    EXPECT_EQ(count_of(transcript, "nicht gespeichert"), 1) << transcript;
    EXPECT_NE(transcript.find(c.named), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("(REPORT.TXT)"), std::string::npos) << transcript;
  }
}

// A directory under the info file's name: the info file can never be written,
// which ends the run with the box of an info file that cannot be made. Nothing
// is stored and the temporary file is emptied (the scan still holds the block).
TEST_F(Fragments, InfoFileNameThatIsADirectoryIsFatal) {
  ASSERT_EQ(mkdir("REPORT.inf", 0755), 0);
  write_file("REPORT.1", "fragment 1 of the other file");
  put_block(run.store, "REPORT", "TXT", 12345, 7, 3, "this block");
  std::string text;
  try {
    stored_block_step(run.store, "Warnung: Datei Fehler");
  } catch (const Fatal& f) {
    text = f.text;
  }
  EXPECT_EQ(text, cp437("Fehler: kann benötigte Info-Datei nicht anlegen"));
  EXPECT_EQ(list_dir(), (std::vector<std::string>{"REPORT.1", "REPORT.inf", run.store.tmp.tempname}));
  EXPECT_EQ(read_file(run.store.tmp.tempname), "");
  EXPECT_EQ(read_file("REPORT.1"), "fragment 1 of the other file");
  EXPECT_EQ(run.store.flags.onefound, 0);
}

TEST_F(Fragments, SameFileAddsItsBlocksBesideTheInfoFile) {
  write_file("REPORT.inf", "REPORT REPORT.TXT 12345 7 1 1800\r\n");  // an older run's line, CR LF
  write_file("REPORT.1", "one");
  put_block(run.store, "REPORT", "TXT", 12345, 7, 2, "two");
  stored_block_step(run.store, "Warnung: Datei Fehler");
  EXPECT_EQ(read_file("REPORT.2"), "two");
  EXPECT_EQ(read_file("REPORT.inf"), "REPORT REPORT.TXT 12345 7 2 3\n");
}

// An empty info file names no file (only a crash can leave one): the block is
// stored and its info line replaces it.
TEST_F(Fragments, EmptyInfoFileIsReplaced) {
  write_file("REPORT.inf", "");
  write_file("REPORT.1", "one");
  put_block(run.store, "REPORT", "TXT", 12345, 7, 2, "two");
  stored_block_step(run.store, "Warnung: Datei Fehler");
  EXPECT_EQ(read_file("REPORT.2"), "two");
  EXPECT_EQ(read_file("REPORT.1"), "one");
  EXPECT_EQ(read_file("REPORT.inf"), "REPORT REPORT.TXT 12345 7 2 3\n");
  EXPECT_EQ(run.store.flags.onefound, 1);
}

TEST_F(Fragments, RefusedBlocksLeaveTheTemporaryFile) {
  struct Case {
    const char* what;
    const char* name;
    const char* ext;
    bool write_failed;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"write to the temporary file failed", "A", "TXT", true, "Schreibfehler"},
      {"base name ..", "..", "TXT", false, "unbrauchbarer Dateiname"},
      {"slash in the extension", "A", "/x", false, "unbrauchbarer Dateiname"},
      {"blank in the name", "A B", "TXT", false, "unbrauchbarer Dateiname"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_run();
    put_block(run.store, c.name, c.ext, 10, 1, 1, "payload");
    run.store.tmp.write_failed = c.write_failed;
    stored_block_step(run.store, "Warnung: Datei Fehler");
    EXPECT_EQ(list_dir(), std::vector<std::string>{run.store.tmp.tempname});
    EXPECT_EQ(read_file(run.store.tmp.tempname), "payload");
    EXPECT_EQ(run.store.flags.onefound, 0);
    EXPECT_NE(transcript.find(c.status), std::string::npos) << transcript;
    unlink(run.store.tmp.tempname.c_str());
  }
}

// The fragment is stored before the info file is written; when the info file
// cannot be written, the run ends with the message and no info file (not even
// an empty one) and no temporary file remain.
TEST_F(Fragments, InfoFileThatCannotBeWrittenIsFatalAndLeavesNothing) {
  struct Case {
    const char* what;
    bool directory_in_place;
    unsigned long size_limit;  // 0: none
  };
  const std::vector<Case> cases = {
      {"directory in its place", true, 0},
      {"disk full", false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_run();
    put_block(run.store, "REPORT", "TXT", 12345, 7, 3, "payload");
    ASSERT_EQ(rename(run.store.tmp.tempname.c_str(), "REPORT.3"), 0);
    if (c.directory_in_place) {
      ASSERT_EQ(mkdir("REPORT.inf", 0755), 0);
    }
    std::string text;
    {
      std::optional<FileSizeLimit> full;
      if (c.size_limit != 0) full.emplace(c.size_limit);
      try {
        pfileinfo(run.store);
      } catch (const Fatal& f) {
        text = f.text;
      }
    }
    EXPECT_EQ(text, cp437("Fehler: kann benötigte Info-Datei nicht anlegen"));
    const std::vector<std::string> expected =
        c.directory_in_place ? std::vector<std::string>{"REPORT.3", "REPORT.inf"} : std::vector<std::string>{"REPORT.3"};
    EXPECT_EQ(list_dir(), expected);
    EXPECT_EQ(read_file("REPORT.3"), "payload");
    rmdir("REPORT.inf");
    unlink("REPORT.3");
  }
}

TEST_F(Fragments, InfoFileInReadOnlyDirectoryIsFatal) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories; the other cases cover the failure";
  put_block(run.store, "REPORT", "TXT", 12345, 7, 3, "payload");
  ASSERT_EQ(rename(run.store.tmp.tempname.c_str(), "REPORT.3"), 0);
  ASSERT_EQ(chmod(".", 0555), 0);
  EXPECT_THROW(pfileinfo(run.store), Fatal);
  ASSERT_EQ(chmod(".", 0755), 0);
  EXPECT_EQ(list_dir(), std::vector<std::string>{"REPORT.3"});
}

TEST_F(Fragments, TemporaryNameIsMadeOncePerRunAndLeftOnlyWhenItHoldsData) {
  make_tempname(run.store);
  const std::string name = run.store.tmp.tempname;
  ASSERT_EQ(name.size(), 9u);
  EXPECT_EQ(name.compare(0, 3, "scn"), 0);
  EXPECT_EQ(list_dir(), std::vector<std::string>{name});  // reserved in the directory
  finish_tempfile(run.store);
  EXPECT_TRUE(list_dir().empty());                        // empty: removed at the end
  // Holding a rejected block's payload, it stays.
  make_tempname(run.store);
  write_file(run.store.tmp.tempname, "rejected payload");
  finish_tempfile(run.store);
  EXPECT_EQ(read_file(run.store.tmp.tempname), "rejected payload");
}

}  // namespace
}  // namespace zorbel::test
