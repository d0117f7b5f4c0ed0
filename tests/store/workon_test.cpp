// Reassembly: the missing-block list, the join, and the failures that must
// leave every fragment and the info file in place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "steps.hpp"
#include "support/run_fixture.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/format.hpp"
#include "zorbel/run.hpp"

namespace zorbel::test {
namespace {

using Reassembly = ScratchDir;

std::string bytes_of(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed) * 13) & 0xFF);
  return s;
}

// Writes the info file and the fragments of `sizes` (a negative size: that
// fragment is missing). Returns the concatenation of the present fragments.
std::string make_file(const std::string& base, const std::string& filename, const std::vector<int>& sizes) {
  std::string all;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i] < 0) continue;
    const std::string part = bytes_of(static_cast<std::size_t>(sizes[i]), static_cast<int>(i) + 1);
    write_file(base + "." + std::to_string(i + 1), part);
    all += part;
  }
  write_file(base + ".inf", base + " " + filename + " " + std::to_string(all.size()) + " " +
                                std::to_string(sizes.size()) + " 1 10\r\n");
  return all;
}

// Empties the scratch directory, directories and FIFOs included.
void clear_dir_tree() {
  for (const std::string& n : list_dir()) {
    if (rmdir(n.c_str()) != 0) unlink(n.c_str());
  }
}

std::string fatal_of(Run& run, const char* info) {
  try {
    workon(run.store, info);
  } catch (const Fatal& f) {
    return f.text;
  }
  return "";
}

TEST_F(Reassembly, MissingBlocksAreListedAndNothingChanges) {
  make_file("REP", "REP.TXT", {10, -1, 10, 10, -1, 10});
  const std::string before = dir_snapshot();
  waiting = {'a', 'b'};  // pressed before the prompt: discarded
  typed = {'x'};
  EXPECT_EQ(workon(run.store, "REP.inf"), 1);
  EXPECT_EQ(dir_snapshot(), before);
  const std::string found = cp437("Gefunden Datei REP.TXT Größe: 40 Bytes, Blocks=6");
  EXPECT_EQ(row_at(run, 10, 3, found.size() + 1), found + " ");
  const std::string head = cp437(" Es fehlen leider noch folgende Blöcke, bitte einscannen:");
  EXPECT_EQ(row_at(run, 11, 3, head.size()), head);
  EXPECT_EQ(row_at(run, 12, 3, 6), "2 5   ");
  const std::string prompt = cp437("!!!Bitte Taste drücken für weiter -->");
  EXPECT_EQ(row_at(run, 15, 3, prompt.size()), prompt);
  EXPECT_TRUE(waiting.empty());
  EXPECT_TRUE(typed.empty());  // waited for one key after discarding the others
  EXPECT_EQ(getch_calls, 3);
}

TEST_F(Reassembly, SixtyMissingBlocksFillTwoRowsThenUsw) {
  write_file("BIG.inf", "BIG BIG.DAT 108000 60 1 1800\n");
  EXPECT_EQ(workon(run.store, "BIG.inf"), 1);
  std::string row12, row13;
  for (int i = 1; i <= 26; ++i) row12 += std::to_string(i) + " ";
  for (int i = 27; i <= 46; ++i) row13 += std::to_string(i) + " ";
  EXPECT_EQ(row_at(run, 12, 3, row12.size()), row12);
  EXPECT_EQ(row12.size() - 3, 66u);  // "26 " starts in column 3 + 66 = 69
  EXPECT_EQ(row_at(run, 13, 3, row13.size()), row13);
  EXPECT_EQ(row_at(run, 13, 63, 8), "usw. ...");
  EXPECT_TRUE(exists("BIG.inf"));
}

TEST_F(Reassembly, CompleteFileIsJoinedInBlockOrder) {
  struct Case {
    const char* what;
    std::vector<int> sizes;
  };
  const std::vector<Case> cases = {
      {"several copy buffers, an empty fragment, one byte", {5000, 0, 4096, 1}},
      {"one block", {1800}},
      {"block total 0: an empty file", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_run();
    const std::string all = make_file("OUT", "OUT.BIN", c.sizes);
    EXPECT_EQ(workon(run.store, "OUT.inf"), 0);
    EXPECT_EQ(list_dir(), std::vector<std::string>{"OUT.BIN"});
    EXPECT_EQ(read_file("OUT.BIN"), all);
    const std::string ok = "Ok Datei OUT.BIN wird generiert.";
    EXPECT_EQ(row_at(run, 4, 3, ok.size()), ok);
    struct stat st {};
    ASSERT_EQ(stat("OUT.BIN", &st), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777u, 0666u & ~mask);  // an ordinary new file, not mkstemp's 0600
    unlink("OUT.BIN");
  }
}

// A file under the restored name that is none of the set's own files (the
// user's own notes, another version restored earlier) is never replaced: the
// file is restored beside it under the first free name with "~N" before the
// extension, within 8 + 3 characters where the name is that short, and the
// closing text says where it went.
TEST_F(Reassembly, ExistingOtherFileStaysAndTheFileIsRestoredBesideIt) {
  struct Case {
    const char* base;
    const char* filename;
    std::vector<std::string> present;  // files of the user's, before
    const char* beside;
  };
  const std::vector<Case> cases = {
      {"OUT", "OUT.BIN", {"OUT.BIN"}, "OUT~1.BIN"},
      {"OUT", "OUT.BIN", {"OUT.BIN", "OUT~1.BIN"}, "OUT~2.BIN"},
      {"LONGNAME", "LONGNAME.TXT", {"LONGNAME.TXT"}, "LONGNA~1.TXT"},
      {"DATA", "DATA.", {"DATA."}, "DATA~1."},
      {"notes", "notes.markdown", {"notes.markdown"}, "notes~1.markdown"},  // an older run's long name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    clear_dir_tree();
    fresh_run();
    for (const std::string& p : c.present) write_file(p, "the user's own " + p);
    const std::string all = make_file(c.base, c.filename, {3000, 4});
    EXPECT_EQ(workon(run.store, (std::string(c.base) + ".inf").c_str()), 0);
    for (const std::string& p : c.present) EXPECT_EQ(read_file(p), "the user's own " + p);
    EXPECT_EQ(read_file(c.beside), all);
    std::vector<std::string> want = c.present;
    want.push_back(c.beside);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(list_dir(), want);
    EXPECT_NE(transcript.find(std::string("Ok Datei ") + c.beside + " wird generiert."), std::string::npos)
        << transcript;
    transcript.clear();
    closing_text(run);
    EXPECT_NE(transcript.find(std::string(c.filename) + " gab es schon als andere Datei; sie bleibt unberührt.\n"
                              "  Wiederhergestellt als " + c.beside + "."),
              std::string::npos)
        << transcript;
  }
}

// A join cut short after its rename leaves the restored file beside the
// fragments; for a set without an identity the next join finds the same
// bytes there and restores in place, not a second time beside it.
TEST_F(Reassembly, AFileHoldingTheFragmentsAlreadyIsReplacedInPlace) {
  const std::string all = make_file("OUT", "OUT.BIN", {3000, 4});
  write_file("OUT.BIN", all);
  EXPECT_EQ(workon(run.store, "OUT.inf"), 0);
  EXPECT_EQ(list_dir(), std::vector<std::string>{"OUT.BIN"});
  EXPECT_EQ(read_file("OUT.BIN"), all);
  EXPECT_TRUE(run.store.remarks.empty());
}

// The restored name may be the info file's own name or a fragment's name:
// that file ends up holding the restored data, nothing is lost.
TEST_F(Reassembly, RestoredNameEqualToItsOwnFiles) {
  struct Case {
    const char* filename;
  };
  for (const Case& c : std::vector<Case>{{"A.inf"}, {"A.2"}, {"A.1"}, {"A.3"}}) {
    SCOPED_TRACE(c.filename);
    fresh_run();
    const std::string all = make_file("A", c.filename, {100, 200, 300});
    EXPECT_EQ(workon(run.store, "A.inf"), 0);
    EXPECT_EQ(list_dir(), std::vector<std::string>{c.filename});
    EXPECT_EQ(read_file(c.filename), all);
    unlink(c.filename);
  }
}

// Failures during the join: the run ends with the message, every fragment and
// the info file stay as they were, and no partial restored or temporary file remains.
TEST_F(Reassembly, FailedJoinLeavesEverythingInPlace) {
  {
    // A link under a fragment's name is never followed (it could pull any
    // file's bytes into the restored file): the block counts as missing.
    SCOPED_TRACE("fragment unreadable through a link");
    make_file("A", "A.TXT", {100, -1, 300});
    ASSERT_EQ(symlink("/proc/self/mem", "A.2"), 0);  // followed, it opens as a regular file whose reads fail
    const std::string before = dir_snapshot();
    EXPECT_EQ(fatal_of(run, "A.inf"), "");
    EXPECT_EQ(row_at(run, 12, 3, 2), "2 ");
    EXPECT_EQ(dir_snapshot(), before);
    for (const std::string& n : list_dir()) unlink(n.c_str());
  }
  {
    SCOPED_TRACE("disk full");
    fresh_run();
    make_file("A", "A.TXT", {3000, 3000, 3000});
    const std::string before = dir_snapshot();
    std::string text;
    {
      FileSizeLimit limit(5000);
      text = fatal_of(run, "A.inf");
    }
    EXPECT_EQ(text, cp437("FEHLER: kein Platz mehr vorhanden, muß abgebrochen werden"));
    EXPECT_EQ(dir_snapshot(), before);
    for (const std::string& n : list_dir()) unlink(n.c_str());
  }
  {
    SCOPED_TRACE("restored name is a directory");
    fresh_run();
    make_file("A", "A.TXT", {10, 20});
    ASSERT_EQ(mkdir("A.TXT", 0755), 0);
    const std::string before = dir_snapshot();
    EXPECT_EQ(fatal_of(run, "A.inf"), cp437("FEHLER: kann Zieldatei nicht anlegen"));
    EXPECT_EQ(dir_snapshot(), before);
    // Found before the join says it is making the file.
    EXPECT_EQ(transcript.find("Ok Datei"), std::string::npos) << transcript;
  }
}

TEST_F(Reassembly, FragmentThatVanishesBeforeTheCopyIsFatal) {
  make_file("A", "A.TXT", {10, 20, 30});
  InfoLine info;
  ASSERT_EQ(read_info(Dir{}, "A.inf", &info), 0);
  ASSERT_EQ(check_fragments(run.store, info), 0);
  unlink("A.2");  // gone between the check and the copy
  const std::string before = dir_snapshot();
  std::string text;
  try {
    join_fragments(run.store, info, "A.inf");
  } catch (const Fatal& f) {
    text = f.text;
  }
  EXPECT_EQ(text, cp437("FEHLER: Eingangs-Datei verschwunden, System Fehler. Abbruch."));
  EXPECT_EQ(dir_snapshot(), before);
}

TEST_F(Reassembly, UnusableInfoFilesAreRefusedAndLeftInPlace) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"too few fields", "A A.TXT 10 1 1\n"},
      {"empty file", ""},
      {"name of 200 characters", "A A." + std::string(198, 'x') + " 10 1 1 10\n"},
      {"name leaving the directory", "A ../x 10 1 1 10\n"},
      {"slash in the name", "A A.b/c 10 1 1 10\n"},
      {"slash in the base name", "a/b a/b.TXT 10 1 1 10\n"},
      {"base name ..", ".. ...TXT 10 1 1 10\n"},
      {"restored name outside the base name", "A B.TXT 10 1 1 10\n"},
  };
  for (const auto& [what, line] : cases) {
    SCOPED_TRACE(what);
    fresh_run();
    write_file("A.inf", line);
    write_file("A.1", "fragment");
    const std::string before = dir_snapshot();
    EXPECT_EQ(workon(run.store, "A.inf"), 1);
    EXPECT_EQ(dir_snapshot(), before);
    const std::string refused = cp437("Fehler: Info-Datei A.inf unbrauchbar, bleibt liegen");
    EXPECT_EQ(row_at(run, 4, 3, refused.size()), refused);
    // The closing report names it too (for -q: a line a file).
    ASSERT_EQ(run.store.outcomes.size(), 1u);
    EXPECT_EQ(run.store.outcomes[0].state, RestoredFile::State::unreadable);
    EXPECT_EQ(run.store.outcomes[0].filename, "A.inf");
  }
}

std::string hex8(uint32_t v) {
  char s[9];
  std::snprintf(s, sizeof s, "%08x", static_cast<unsigned>(v));
  return s;
}

uint32_t crc_of(const std::string& s) {
  return format::crc32_add(0, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// A fragment is read only as a plain file of its own: never through a link
// (planted "A.2 -> ../secret" would end the restored file with the secret),
// never a second name of another file. Such a fragment counts as missing, the
// status says which, and nothing is joined or deleted.
TEST_F(Reassembly, FragmentsAreReadOnlyAsPlainFiles) {
  struct Case {
    const char* what;
    std::function<void()> plant;  // puts something under the name A.2
  };
  const std::string outside = dir + ".secret";  // beside the scratch directory
  const std::vector<Case> cases = {
      {"symbolic link to a file outside", [&] { ASSERT_EQ(symlink(outside.c_str(), "A.2"), 0); }},
      {"symbolic link to a file beside it", [] { ASSERT_EQ(symlink("other", "A.2"), 0); }},
      {"hard link to a file beside it", [] { ASSERT_EQ(link("other", "A.2"), 0); }},
      {"directory", [] { ASSERT_EQ(mkdir("A.2", 0755), 0); }},
      {"FIFO", [] { ASSERT_EQ(mkfifo("A.2", 0644), 0); }},
  };
  const std::string secret = std::string(200, 's');
  write_file(outside, secret);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_dir_tree();
    fresh_run();
    write_file("other", secret);
    make_file("A", "A.TXT", {100, -1, 100});
    c.plant();
    const std::string before = dir_snapshot();
    EXPECT_EQ(workon(run.store, "A.inf"), 1);
    EXPECT_EQ(dir_snapshot(), before);
    EXPECT_FALSE(exists("A.TXT"));
    EXPECT_EQ(row_at(run, 12, 3, 2), "2 ");
    const std::string why = cp437("Teildatei A.2 ist keine gewöhnliche Datei, wird nicht gelesen");
    EXPECT_EQ(row_at(run, 14, 3, why.size()), why);
  }
  unlink(outside.c_str());
}

// Before the join every fragment is checked against the size of its block
// (the file split into equal blocks, the last one holding the rest) and the
// fragments together against the file size and the file's identity. On a
// mismatch everything stays, the status names the fragment, and its block is
// listed as missing, to be scanned again.
TEST_F(Reassembly, FragmentSizesAndIdentityAreCheckedBeforeTheJoin) {
  struct Case {
    const char* what;
    std::vector<std::string> parts;  // fragment contents
    std::string info;                // the info line
    std::string listed;              // row 12, from column 3
    std::string why;                 // row 14, from column 3
  };
  std::vector<std::string> twenty(20, std::string(2000, 'd'));
  const std::string whole20 = [&] {
    std::string w;
    for (const auto& p : twenty) w += p;
    return w;
  }();
  std::vector<std::string> crashed = twenty;
  crashed[4].clear();          // D.5 empty after a crash
  crashed[8].assign(100, 'd');  // D.9 cut short
  std::vector<std::string> short_last = twenty;
  short_last[19].assign(1999, 'd');
  std::vector<std::string> changed = twenty;
  changed[6][10] = 'X';  // same size, other bytes
  const std::string counted = "D D.BIN 40000 20 20 2000\n";  // the last block stored: 2000 bytes
  const std::string identified = "D D.BIN 40000 20 3 2000 " + hex8(crc_of(whole20)) + "\n";
  const std::vector<Case> cases = {
      {"an empty and a short fragment", crashed, counted, "5 9 ", "Teildatei D.9 hat 100 statt 2000 Bytes"},
      {"the last fragment short", short_last, counted, "20 ", "Teildatei D.20 hat 1999 statt 2000 Bytes"},
      {"block sizes unknown, total wrong", crashed, "D D.BIN 40000 20 7 10\n", "",
       "Teildateien von D.BIN: 36100 statt 40000 Bytes"},
      {"a changed fragment of the right size", changed, identified, "",
       "Teildateien von D.BIN passen nicht zur Kennung " + hex8(crc_of(whole20))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_dir_tree();
    fresh_run();
    for (std::size_t i = 0; i < c.parts.size(); ++i) write_file("D." + std::to_string(i + 1), c.parts[i]);
    write_file("D.inf", c.info);
    const std::string before = dir_snapshot();
    EXPECT_EQ(workon(run.store, "D.inf"), 1);
    EXPECT_EQ(dir_snapshot(), before);
    EXPECT_FALSE(exists("D.BIN"));
    EXPECT_EQ(row_at(run, 12, 3, c.listed.size() + 1), c.listed + " ");
    EXPECT_EQ(row_at(run, 14, 3, c.why.size()), cp437(c.why));
    EXPECT_EQ(transcript.find("Ok Datei"), std::string::npos);
  }
  // Under -e the user has taken blocks with errors and wants what there is:
  // the same fragments are joined, and the status says so instead of "Ok".
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("-e: ") + c.what);
    clear_dir_tree();
    fresh_run();
    run.store.flags.ignore_switch = 1;
    std::string joined;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      write_file("D." + std::to_string(i + 1), c.parts[i]);
      joined += c.parts[i];
    }
    write_file("D.inf", c.info);
    EXPECT_EQ(workon(run.store, "D.inf"), 0);
    EXPECT_EQ(list_dir(), std::vector<std::string>{"D.BIN"});
    EXPECT_EQ(read_file("D.BIN"), joined);
    const std::string warned = cp437("Achtung: Datei D.BIN wird generiert, enthält aber Fehler (-e)");
    EXPECT_EQ(row_at(run, 4, 3, warned.size()), warned);
    EXPECT_EQ(row_at(run, 14, 3, c.why.size()), cp437(c.why));
    EXPECT_EQ(transcript.find("Ok Datei"), std::string::npos);
  }
  {
    SCOPED_TRACE("sizes and identity right: joined");
    clear_dir_tree();
    fresh_run();
    for (std::size_t i = 0; i < twenty.size(); ++i) write_file("D." + std::to_string(i + 1), twenty[i]);
    write_file("D.inf", identified);
    EXPECT_EQ(workon(run.store, "D.inf"), 0);
    EXPECT_EQ(list_dir(), std::vector<std::string>{"D.BIN"});
    EXPECT_EQ(read_file("D.BIN"), whole20);
  }
}

// A join cut short after the restored file was renamed into place (killed
// while it removed the fragments) leaves the info file and some fragments.
// With the file's identity the next run sees that the restored file is there
// and complete, and clears the record; without it, or when the file differs,
// the blocks are listed as missing as before.
TEST_F(Reassembly, RecordOfAnInterruptedJoinIsClearedByTheIdentity) {
  const std::string whole = bytes_of(5000, 4);
  struct Case {
    const char* what;
    std::string restored;  // D.BIN before
    bool identity;         // the info line carries it
    bool cleared;
  };
  const std::vector<Case> cases = {
      {"restored file complete", whole, true, true},
      {"restored file changed", whole.substr(0, 4999) + "x", true, false},
      {"restored file short", whole.substr(0, 4000), true, false},
      {"info line of an older run", whole, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_dir_tree();
    fresh_run();
    write_file("D.BIN", c.restored);
    // Appended piece by piece: GCC 12 at -O3 reads "literal" + std::string as
    // an overlapping copy (a false -Wrestrict).
    std::string info = "D D.BIN 5000 3 3 1000";
    if (c.identity) {
      info += ' ';
      info += hex8(crc_of(whole));
    }
    info += "\n";
    write_file("D.inf", info);
    write_file("D.3", whole.substr(4000));  // fragments 1 and 2 were already removed
    const std::string before = dir_snapshot();
    EXPECT_EQ(workon(run.store, "D.inf"), c.cleared ? 0 : 1);
    if (c.cleared) {
      EXPECT_EQ(list_dir(), std::vector<std::string>{"D.BIN"});
      EXPECT_EQ(read_file("D.BIN"), whole);
      const std::string done = cp437("Datei D.BIN ist schon vollständig da, Teildateien entfernt");
      EXPECT_EQ(row_at(run, 4, 3, done.size()), done);
    } else {
      EXPECT_EQ(dir_snapshot(), before);
      EXPECT_EQ(row_at(run, 12, 3, 4), "1 2 ");
    }
  }
}

TEST_F(Reassembly, MissingInfoFileIsReportedOnStandardOutput) {
  EXPECT_EQ(workon(run.store, "gone.inf"), 1);
  EXPECT_NE(transcript.find("File gone.inf not found!!!\n"), std::string::npos);
  // A name with control bytes is shown as glyphs.
  EXPECT_EQ(workon(run.store, "e\x1b[2J\x07.inf"), 1);
  EXPECT_NE(transcript.find("File e\xe2\x86\x90[2J\xe2\x80\xa2.inf not found!!!\n"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace zorbel::test
