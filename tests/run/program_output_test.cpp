// How a run talks to people and scripts: the run-wide options, the store's
// files in another directory, a scan from standard input, the progress line,
// and what standard error gets at the end (the blocks and pages still to
// scan, in full; one line a file under -q).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "steps.hpp"
#include "support/run_fixture.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/format.hpp"
#include "zorbel/report.hpp"
#include "zorbel/run.hpp"
#include "zorbel/text.hpp"

namespace zorbel::test {
namespace {

using ProgramOutput = ScratchDir;

TEST(ProgramOptions, RunWideOptionsAreTakenOutWhereverTheyStand) {
  struct Case {
    std::vector<std::string> args;
    bool quiet, verbose;
    std::string outdir;
    std::vector<std::string> rest;
    bool error;
  };
  const std::vector<Case> cases = {
      {{"-q", "a.png"}, true, false, "", {"a.png"}, false},
      {{"a.png", "--batch"}, true, false, "", {"a.png"}, false},
      {{"a.png", "-v", "-i", "b.png"}, false, true, "", {"a.png", "-i", "b.png"}, false},
      {{"-o", "out", "-e", "a.png", "-j", "2"}, false, false, "out", {"-e", "a.png", "-j", "2"}, false},
      {{"-C", "one", "a.png", "-o", "two"}, false, false, "two", {"a.png"}, false},
      {{"-q", "-v"}, true, true, "", {}, false},
      // Exact words only: anything else is a scan's name, as -I always was.
      {{"-Q", "-vv", "-oout", "--quiet", "-"}, false, false, "", {"-Q", "-vv", "-oout", "--quiet", "-"}, false},
      {{"a.png", "-o"}, false, false, "", {"a.png"}, true},
      {{"-C", "", "a.png"}, false, false, "", {}, true},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += "'" + a + "' ";
    SCOPED_TRACE(joined);
    const ProgramOptions o = program_options(c.args);
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.verbose, c.verbose);
    EXPECT_EQ(o.outdir, c.outdir);
    EXPECT_EQ(!o.error.empty(), c.error);
    if (!c.error) {
      EXPECT_EQ(o.rest, c.rest);
    }
  }
  EXPECT_EQ(program_options({"-C"}).error, cp437("Aufruf: -C braucht ein Verzeichnis (dort entstehen die Dateien)"));
}

TEST(ClosingReport, NumbersInRanges) {
  struct Case {
    std::vector<unsigned> numbers;
    const char* text;
    const char* tight;
  };
  const std::vector<Case> cases = {
      {{}, "", ""},
      {{7}, "7", "7"},
      {{3, 4, 5, 9}, "3-5, 9", "3-5,9"},
      {{1, 2}, "1-2", "1-2"},
      {{1, 3, 5}, "1, 3, 5", "1,3,5"},
      {{9, 10, 11, 12, 13, 14, 15, 16, 17}, "9-17", "9-17"},
      {{2, 4, 5, 6, 65534, 65535}, "2, 4-6, 65534-65535", "2,4-6,65534-65535"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ranges_text(c.numbers), c.text);
    EXPECT_EQ(ranges_text(c.numbers, ","), c.tight);
  }
}

RestoredFile outcome(const std::string& name, RestoredFile::State state, std::vector<unsigned> missing = {},
                     std::vector<int> pages = {}, const std::string& path = "") {
  RestoredFile f;
  f.filename = name;
  f.state = state;
  f.missing = std::move(missing);
  f.pages = std::move(pages);
  f.path = path;
  return f;
}

using State = RestoredFile::State;

// Names are code page 437 bytes, as the blocks carry them: UTF-8 on standard error.
const std::string kUmlaut = "M\x9A" "LLER.TXT";  // MÜLLER.TXT

TEST(ClosingReport, NamesEveryIncompleteFileWithItsBlocksAndPages) {
  const std::vector<RestoredFile> files = {
      outcome("DONE.TXT", State::restored, {}, {}, "DONE.TXT"),
      outcome("REPORT.DAT", State::incomplete, {9, 10, 11, 12, 33}, {2, 3, 5}),
      outcome(kUmlaut, State::incomplete, {4}),
      outcome("WRONG.BIN", State::wrong),
      outcome("ONE.BIN", State::incomplete, {1, 2}, {1}),
  };
  EXPECT_EQ(rescan_text(files),
            "zorbel: Noch nicht wiederhergestellt:\n"
            "zorbel:   REPORT.DAT: es fehlen die Blöcke 9-12, 33\n"
            "zorbel:     bitte neu einscannen: Seiten 2-3, 5\n"
            "zorbel:   MÜLLER.TXT: es fehlt Block 4\n"
            "zorbel:   ONE.BIN: es fehlen die Blöcke 1-2\n"
            "zorbel:     bitte neu einscannen: Seite 1\n");
  EXPECT_EQ(rescan_text({files[0], files[3]}), "");
  EXPECT_EQ(rescan_text({}), "");
}

// Every block and page of a huge list, on lines the terminal's width, cut nowhere.
TEST(ClosingReport, LongListsAreWrappedNeverCut) {
  std::vector<unsigned> missing;
  std::vector<int> pages;
  std::vector<unsigned> page_numbers;
  for (unsigned b = 1; b <= 4000; b += 2) missing.push_back(b);
  for (int p = 1; p <= 500; p += 2) {
    pages.push_back(p);
    page_numbers.push_back(static_cast<unsigned>(p));
  }
  const std::string text = rescan_text({outcome("HUGE.BIN", State::incomplete, missing, pages)});
  // The lines put together again: a line breaks only where a blank was.
  std::string joined;
  int lines = 0;
  for (std::size_t from = 0, at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
    const std::string l = text.substr(from, at - from);
    ++lines;
    std::size_t chars = 0;
    for (unsigned char c : l) chars += (c & 0xC0) != 0x80 ? 1 : 0;
    EXPECT_LE(chars, 79u) << l;
    ASSERT_EQ(l.rfind("zorbel: ", 0), 0u) << l;
    if (lines == 1) continue;
    const std::size_t body = l.find_first_not_of(' ', 8);
    joined += (joined.empty() ? "" : " ") + l.substr(body);
  }
  EXPECT_GT(lines, 20);
  EXPECT_EQ(joined, "HUGE.BIN: es fehlen die Blöcke " + ranges_text(missing) +
                        " bitte neu einscannen: Seiten " + ranges_text(page_numbers));
}

TEST(ClosingReport, OneLineAFileForScripts) {
  const std::vector<RestoredFile> files = {
      outcome("DONE.TXT", State::restored, {}, {}, "DONE~1.TXT"),
      outcome("LOST.BIN", State::rebuilt, {}, {}, "LOST.BIN"),
      outcome("REPORT.DAT", State::incomplete, {9, 10, 11, 33}, {2, 3, 5}),
      outcome(kUmlaut, State::incomplete, {4}),
      outcome("WRONG.BIN", State::wrong),
      outcome("ODD.X", State::doubtful),
      outcome("BAD.inf", State::unreadable),
  };
  EXPECT_EQ(summary_lines(files),
            "DONE.TXT\trestored\t-\t-\tDONE~1.TXT\n"
            "LOST.BIN\trebuilt\t-\t-\tLOST.BIN\n"
            "REPORT.DAT\tincomplete\t9-11,33\t2-3,5\t-\n"
            "MÜLLER.TXT\tincomplete\t4\t-\t-\n"
            "WRONG.BIN\twrong\t-\t-\t-\n"
            "ODD.X\tdoubtful\t-\t-\t-\n"
            "BAD.inf\tunreadable\t-\t-\t-\n");
  // A byte of a name that is a control code in ASCII is its glyph: no tab or
  // line end of a name ever splits a line or a field.
  const std::string line = summary_lines({outcome("A\tB\nC.TXT", State::restored, {}, {}, "A\tB\nC.TXT")});
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 4);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

// The progress line from its counts and a clock the test turns.
struct Clock {
  double t = 0;
};

Progress progress_with(Clock* clock, std::string* shown) {
  Progress p;
  p.on = true;
  p.now = [clock] { return clock->t; };
  p.out = [shown](std::string_view s) { shown->append(s); };
  return p;
}

Event event(Show what, int a = 0) {
  Event e;
  e.what = what;
  e.a = a;
  return e;
}

Block data_block_of(const std::string& name, uint16_t total, uint16_t no, uint32_t identity = 7) {
  Block b;
  read_block_as(b, name, "BIN", 100, total, no, "x");
  b.block_mark = format::kMarkIdentity;
  b.block_identity = identity;
  return b;
}

TEST(ProgressLine, CountsPagesBlocksFilesAndTheTimeLeft) {
  Clock clock;
  std::string shown;
  Progress p = progress_with(&clock, &shown);
  progress_begin(p, 3);  // a PCX, a PDF of 109 pages, a PNG
  progress_event(p, event(Show::Pages, 1));
  progress_event(p, event(Show::File));
  EXPECT_EQ(progress_text(p, 0), "zorbel: Seite 1 von 3, 0 Blöcke gelesen, 0 Dateien vollständig");
  progress_attempt(p, data_block_of("A", 2, 1), true, 1);
  EXPECT_EQ(progress_text(p, 1), "zorbel: Seite 1 von 3, 1 Block gelesen, 0 Dateien vollständig");
  // The PDF's pages count once it is begun; the page done sets the pace: 10 s
  // a page for the 110 pages after it, rounded up.
  clock.t = 10;
  progress_event(p, event(Show::Pages, 109));
  progress_event(p, event(Show::File));
  EXPECT_EQ(progress_text(p, 10), "zorbel: Seite 2 von 111, 1 Block gelesen, 0 Dateien vollständig, noch 18 min 20 s");
  // A block read again does not complete its file; its last block does. Another
  // printing of the same name (another identity) is a file of its own.
  progress_attempt(p, data_block_of("A", 2, 1), true, 2);
  EXPECT_EQ(p.complete, 0);
  progress_attempt(p, data_block_of("A", 2, 2, 8), true, 3);
  EXPECT_EQ(p.complete, 0);
  progress_attempt(p, data_block_of("A", 2, 2), true, 4);
  EXPECT_EQ(p.complete, 1);
  progress_attempt(p, data_block_of("A", 2, 2), false, 4);  // a failed attempt names no block read
  progress_attempt(p, data_block_of("A", 2, 2), true, 5);
  EXPECT_EQ(p.complete, 1);
  EXPECT_EQ(progress_text(p, 10), "zorbel: Seite 2 von 111, 5 Blöcke gelesen, 1 Datei vollständig, noch 18 min 20 s");
  // Pages of a file that were never begun (the rest of the PDF past its
  // budget, a PNG that does not open) leave the count.
  for (int k = 3; k <= 12; ++k) progress_event(p, event(Show::File));
  progress_event(p, event(Show::Pages, 0));
  EXPECT_EQ(progress_text(p, 110), "zorbel: Seite 12 von 12, 5 Blöcke gelesen, 1 Datei vollständig, noch 10 s");
  // Drawn in place, and cleared once at the end.
  EXPECT_EQ(shown.rfind("\rzorbel: Seite 1 von 3, 0 Blöcke gelesen, 0 Dateien vollständig\x1b[K", 0), 0u);
  shown.clear();
  progress_clear(p);
  EXPECT_EQ(shown, "\r\x1b[K");
  progress_clear(p);
  EXPECT_EQ(shown, "\r\x1b[K");
}

TEST(ProgressLine, RedrawnNowAndThenBetweenPagesAndNeverWhenOff) {
  Clock clock;
  std::string shown;
  Progress p = progress_with(&clock, &shown);
  progress_begin(p, 1);
  progress_event(p, event(Show::Pages, 1));
  progress_event(p, event(Show::File));
  const auto draws = [&shown] { return std::count(shown.begin(), shown.end(), '\r'); };
  EXPECT_EQ(draws(), 1);
  for (int i = 0; i < 10; ++i) progress_attempt(p, Block{}, false, 0);  // within the same instant
  EXPECT_EQ(draws(), 1);
  clock.t = 1;
  progress_attempt(p, Block{}, false, 0);
  EXPECT_EQ(draws(), 2);

  Progress off = progress_with(&clock, &shown);
  off.on = false;
  shown.clear();
  progress_begin(off, 1);
  progress_event(off, event(Show::Pages, 1));
  progress_event(off, event(Show::File));
  progress_attempt(off, Block{}, false, 0);
  progress_clear(off);
  EXPECT_EQ(shown, "");
}

TEST_F(ProgramOutput, TheOutputDirectoryIsOpenedOnceAndRefusedWithAReason) {
  ASSERT_EQ(mkdir("out", 0755), 0);
  write_file("plain", "x");
  const int fd = open_out_dir("out");
  ASSERT_GE(fd, 0);
  struct stat st {};
  EXPECT_EQ(fstat(fd, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  close(fd);
  struct Case {
    const char* dir;
    const char* text;
  };
  for (const Case& c : {Case{"missing", "Fehler: Das Verzeichnis missing gibt es nicht"},
                        Case{"plain", "Fehler: plain ist kein Verzeichnis"},
                        Case{"plain/sub", "Fehler: plain/sub ist kein Verzeichnis"}}) {
    try {
      close(open_out_dir(c.dir));
      ADD_FAILURE() << c.dir << " was taken";
    } catch (const Fatal& f) {
      EXPECT_EQ(f.text, cp437(c.text));
    }
  }
}

TEST_F(ProgramOutput, AnOutputDirectoryThatTakesNoFileIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any directory";
  ASSERT_EQ(mkdir("locked", 0555), 0);
  try {
    close(open_out_dir("locked"));
    ADD_FAILURE() << "a directory without write permission was taken";
  } catch (const Fatal& f) {
    EXPECT_EQ(f.text, cp437("Fehler: In das Verzeichnis locked kann nicht geschrieben werden"));
  }
}

// A page of nothing: one column, nothing in it.
PcxSpec blank_page() {
  PcxSpec s;
  s.width = 400;
  s.height = 16;
  return s;
}

// Blocks 1 and 2 of a file of three: the file stays incomplete.
ScriptedRecognizer two_of_three() {
  return ScriptedRecognizer{{
      {kBlockAccepted, 6, 100, 300, [](Reader& r) { read_block_as(r.blk, "A", "TXT", 9, 3, 1, "one"); }},
      {kBlockAccepted, 12, 100, 300, [](Reader& r) { read_block_as(r.blk, "A", "TXT", 9, 3, 3, "six"); }},
  }};
}

TEST_F(ProgramOutput, TheStoresFilesGoToTheOutputDirectoryScansAreReadWhereTheyAre) {
  ASSERT_EQ(mkdir("out", 0755), 0);
  write_pcx_file("page.pcx", blank_page());
  std::string err;
  run.err = [&err](std::string_view s) { err.append(s); };
  run.outdir = "out";
  ScriptedRecognizer rec = two_of_three();
  EXPECT_EQ(zorbel_main(run, {"page.pcx"}, rec.fn()), 0);
  EXPECT_EQ(exit_status(run), kExitIncomplete);
  EXPECT_EQ(list_dir(), (std::vector<std::string>{"out", "page.pcx"})) << "nothing beside the scan";
  ASSERT_EQ(chdir("out"), 0);
  EXPECT_EQ(list_dir(), (std::vector<std::string>{"A.1", "A.3", "A.inf"}));
  EXPECT_EQ(read_file("A.3"), "six");
  ASSERT_EQ(chdir(".."), 0);
  // The list in full after the transcript, on standard error.
  EXPECT_EQ(err, "zorbel: Noch nicht wiederhergestellt:\nzorbel:   A.TXT: es fehlt Block 2\n");
  // The next run in that directory goes on from there and restores the file.
  fresh_run();
  run.outdir = "out";
  ScriptedRecognizer last{{{kBlockAccepted, 6, 100, 300, [](Reader& r) { read_block_as(r.blk, "A", "TXT", 9, 3, 2, "two"); }}}};
  EXPECT_EQ(zorbel_main(run, {"page.pcx"}, last.fn()), 0);
  EXPECT_EQ(exit_status(run), kExitComplete);
  EXPECT_EQ(read_file("out/A.TXT"), "onetwosix");
  EXPECT_EQ(list_dir(), (std::vector<std::string>{"out", "page.pcx"}));
  EXPECT_EQ(run.store.dir.fd, AT_FDCWD) << "the directory is closed at the run's end";
}

TEST_F(ProgramOutput, AMissingOutputDirectoryEndsTheRunBeforeAnyScan) {
  write_pcx_file("page.pcx", blank_page());
  run.outdir = "nowhere";
  ScriptedRecognizer rec = two_of_three();
  EXPECT_THROW(zorbel_main(run, {"page.pcx"}, rec.fn()), Fatal);
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_EQ(list_dir(), std::vector<std::string>{"page.pcx"});
}

TEST_F(ProgramOutput, QuietRunsSayEverythingOnStandardErrorAsLinesOfTheirOwn) {
  write_pcx_file("page.pcx", blank_page());
  std::string err;
  const auto quiet = [&] {
    fresh_run();
    run.con = make_test_console(nullptr);  // -q: the transcript goes nowhere
    run.quiet = true;
    run.err = [&err](std::string_view s) { err.append(s); };
    err.clear();
  };
  quiet();
  ScriptedRecognizer rec = two_of_three();
  EXPECT_EQ(zorbel_main(run, {"page.pcx"}, rec.fn()), 0);
  EXPECT_EQ(err, "A.TXT\tincomplete\t2\t-\t-\n");
  // A run without a block: the closing advice, each line as "zorbel: ", and
  // the file still incomplete from the run before.
  quiet();
  ScriptedRecognizer none;
  EXPECT_EQ(zorbel_main(run, {"page.pcx"}, none.fn()), 0);
  EXPECT_EQ(err,
            "zorbel: Leider wurden diesmal keine gültigen Blöcke gefunden.\n"
            "zorbel: Hinweise für mögliche Fehlerursachen:\n"
            "zorbel: Erhöhen der Auflösung: Scannen Sie mit 400 dpi.\n"
            "zorbel: Achten Sie darauf das auch wirklich der ganze Block\n"
            "zorbel: gespeichert wurde. Laden sie dazu die Datei probeweise\n"
            "zorbel: in ein Malprogramm.\n"
            "zorbel: Vielleicht wurde das Bild invertiert gespeichert.\n"
            "zorbel: Dazu versuchen Sie einen Aufruf mit zorbel -i <name.pcx>\n"
            "A.TXT\tincomplete\t2\t-\t-\n");
  // -q with -v: the transcript and closing texts where batch mode puts them.
  fresh_run();
  run.quiet = true;
  run.verbose = true;
  run.err = [&err](std::string_view s) { err.append(s); };
  err.clear();
  EXPECT_EQ(zorbel_main(run, {"page.pcx"}, none.fn()), 0);
  EXPECT_NE(transcript.find("Leider wurden diesmal keine gültigen Blöcke gefunden.\n"), std::string::npos);
  EXPECT_EQ(err, "A.TXT\tincomplete\t2\t-\t-\n");
}

// Standard input is a pipe here: the test's own standard input is put back after.
struct PipedStdin {
  int saved = dup(STDIN_FILENO);
  explicit PipedStdin(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Small enough for the pipe's buffer: written before anyone reads.
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fds[1]);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
  }
  ~PipedStdin() {
    dup2(saved, STDIN_FILENO);
    close(saved);
  }
};

TEST_F(ProgramOutput, AScanFromAPipeIsReadFromACopyThatNoNameLeadsTo) {
  const std::string scan = pcx_bytes(blank_page());
  // The copy is made here: no name of it may stay.
  const char* tmpdir = getenv("TMPDIR");
  const std::string saved = tmpdir != nullptr ? tmpdir : "";
  setenv("TMPDIR", dir.c_str(), 1);
  {
    const PipedStdin in(scan);
    Recording shown;
    EXPECT_EQ(stdin_scan(recording(&shown), 1 << 20), "/dev/stdin");
    EXPECT_EQ(read_file("/dev/stdin"), scan);
    EXPECT_TRUE(shown.events.empty());
    EXPECT_TRUE(list_dir().empty()) << "the copy has no name";
  }
  {
    // Beyond the budget nothing is read; a box says so.
    const PipedStdin in(scan);
    Recording shown;
    EXPECT_EQ(stdin_scan(recording(&shown), 100), "/dev/stdin");
    EXPECT_EQ(read_file("/dev/stdin"), scan.substr(0, 100));
    ASSERT_EQ(shown.events.size(), 1u);
    EXPECT_EQ(shown.events[0].what, Show::Box);
    EXPECT_EQ(shown.events[0].text, cp437("Die Standardeingabe hat mehr als 0 GiB: gelesen wird nur, was davor steht"));
  }
  EXPECT_TRUE(list_dir().empty());
  if (tmpdir != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST_F(ProgramOutput, StandardInputIsReadOncePerRun) {
  write_pcx_file("page.pcx", blank_page());
  const PipedStdin in(pcx_bytes(blank_page()));
  ScriptedRecognizer rec;
  try {
    zorbel_main(run, {"-", "page.pcx", "-"}, rec.fn());
    ADD_FAILURE() << "standard input named twice was taken";
  } catch (const Fatal& f) {
    EXPECT_EQ(f.text, cp437("Aufruf: - (die Standardeingabe) kann nur einmal gelesen werden"));
  }
  EXPECT_TRUE(rec.calls.empty());
}

TEST_F(ProgramOutput, AScanFromStandardInputIsReadAsAnyOther) {
  const PipedStdin in(pcx_bytes(blank_page()));
  ScriptedRecognizer rec = two_of_three();
  EXPECT_EQ(zorbel_main(run, {"-i", "-"}, rec.fn()), 0);
  ASSERT_EQ(rec.calls.size(), 3u);
  EXPECT_EQ(rec.calls[0].picturex, 400);
  EXPECT_EQ(rec.calls[0].xorflag, 1);
  EXPECT_EQ(count_of(transcript, "Ende der Suche in /dev/stdin"), 1) << transcript;
  EXPECT_EQ(read_file("A.1"), "one");
}

}  // namespace
}  // namespace zorbel::test
