// The driver: start-up, options, the image loop with bad input, the info-file
// sweep and the closing texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/run_fixture.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/run.hpp"

namespace zorbel::test {
namespace {

using Driver = ScratchDir;

// Closing text of a run in which no image got past opening and the header check. It does not
// depend on info files: a run without arguments that joins a complete set still ends with it.
const char* const kHelp =
    "Leider wurde keine gültige PCX-Datei gefunden.\n"
    "Aufrufbeispiel:  zorbel beispiel.pcx\n"
    "oder          :  zorbel -i beispiel.pcx\n"
    "Mit der Option -i werden invertierte Scanner-Dateien gelesen.\n"
    "Es können auch mehrere Dateien angegeben werden.\n"
    "Mit -e können Fehler ignoriert werden, nur für Notfälle!\n";
// Closing text of a run that took at least one image as a PCX file but stored no block, whether
// the image was searched in vain or refused for its sizes before the search.
const char* const kAdvice =
    "Leider wurden diesmal keine gültigen Blöcke gefunden.\n"
    "Hinweise für mögliche Fehlerursachen:  \n"
    "Erhöhen der Auflösung: Scannen Sie mit 400 dpi.\n"
    "Achten Sie darauf das auch wirklich der ganze Block \n"
    "gespeichert wurde. Laden sie dazu die Datei probeweise \n"
    "in ein Malprogramm. \n"
    "Vielleicht wurde das Bild invertiert gespeichert.\n"
    "Dazu versuchen Sie einen Aufruf mit zorbel -i <name.pcx>\n";
// The transcript leaves out the box text's trailing blank.
const char* const kUsage = "MELDUNG: Aufruf: zorbel <(-i)> <name1.pcx> <name2.pcx> ...";

// A printable image: ink in the top-left pixel, paper elsewhere.
PcxSpec image(int width) {
  // The recognizer is scripted in these tests, so the picture needs no real block. The single ink
  // pixel is there to show, through `ink00`, whether the image was read inverted.
  PcxSpec s;
  s.width = width;
  s.height = 8;
  // One bit a pixel, each row filled up to whole bytes before it is multiplied by the height:
  // width 64 gives 8 bytes a row and 64 in all, width 640 gives 80 a row.
  s.rows.assign(static_cast<std::size_t>((width + 7) / 8 * s.height), 0);
  // The highest bit of a byte is its leftmost pixel, so 0x80 sets pixel (0, 0) alone.
  s.rows[0] = 0x80;
  return s;
}

// No byte below 0x20 other than the line ends: nothing from a name reaches
// the terminal as a control code.
bool only_glyphs(const std::string& s) {
  // The bytes are taken as unsigned: where plain char is signed, the UTF-8 bytes of an umlaut
  // would count as negative and fail the test against 0x20.
  for (unsigned char c : s) {
    if (c < 0x20 && c != '\n') return false;
  }
  return true;
}

// An option alone is enough to start the screen without any image. The screen holds code page 437
// bytes: 0xC9 is the upper left corner of a double frame and 0xBC the lower right one. The 15
// characters of the title fill columns 31 to 45, which leaves 30 on either side of a frame 75
// wide.
TEST_F(Driver, StartUpDrawsTheFrame) {
  ScriptedRecognizer rec;
  EXPECT_EQ(zorbel_main(run, {"-i"}, rec.fn()), 0);
  EXPECT_EQ(row_at(run, 1, 31, 15), cp437(" VORTALIN r3.1 "));
  EXPECT_EQ(row_at(run, 1, 1, 1), "\xC9");
  EXPECT_EQ(row_at(run, 20, 75, 1), "\xBC");
}

// The three widths differ so that `picturex` tells which file a recognizer call belongs to. All
// are narrow enough for a single column: for width 64 the first column is at 16, and the next, at
// 32, is not below 64 - 100.
TEST_F(Driver, OptionsApplyToTheImagesNamedAfterThem) {
  write_pcx_file("a.pcx", image(64));
  write_pcx_file("b.pcx", image(96));
  write_pcx_file("c.pcx", image(128));
  ScriptedRecognizer rec;
  EXPECT_EQ(zorbel_main(run, {"a.pcx", "-i", "b.pcx", "-e", "c.pcx"}, rec.fn()), 0);
  ASSERT_EQ(rec.calls.size(), 3u);  // one column each, nothing in it
  EXPECT_EQ(rec.calls[0].picturex, 64);
  EXPECT_EQ(rec.calls[0].xorflag, 0);
  EXPECT_EQ(rec.calls[0].ink00, 1);
  EXPECT_EQ(rec.calls[1].picturex, 96);
  EXPECT_EQ(rec.calls[1].xorflag, 1);
  EXPECT_EQ(rec.calls[1].ink00, 0);  // read inverted
  EXPECT_EQ(rec.calls[2].xorflag, 1);  // stays in force
  EXPECT_EQ(run.store.flags.ignore_switch, 1);
  EXPECT_EQ(rec.calls[0].xoff, 16);  // W / 4
  for (const char* name : {"a.pcx", "b.pcx", "c.pcx"}) {
    EXPECT_EQ(count_of(transcript, std::string("Ende der Suche in ") + name), 1) << name;
  }
  // The images were usable and searched but held no block, so the run ends with the advice and not
  // with the help.
  EXPECT_NE(transcript.find(kAdvice), std::string::npos);
  EXPECT_EQ(store.picturey, 0);  // released after the last image
  EXPECT_EQ(store.virtfd, nullptr);
  EXPECT_TRUE(list_dir() == (std::vector<std::string>{"a.pcx", "b.pcx", "c.pcx"}));  // no temporary file left
}

// Whatever is not exactly `-i` or `-e` is taken as a file name. Both wrong spellings are refused
// as files, set no flag, and leave the image after them to be read normally.
TEST_F(Driver, OptionsAreExactAndCaseSensitive) {
  write_pcx_file("a.pcx", image(64));
  ScriptedRecognizer rec;
  EXPECT_EQ(zorbel_main(run, {"-I", "-ie", "a.pcx"}, rec.fn()), 0);
  EXPECT_NE(transcript.find("Fehler: Die Datei -I wird nicht verwendet"), std::string::npos);
  EXPECT_NE(transcript.find("Fehler: Die Datei -ie wird nicht verwendet"), std::string::npos);
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].xorflag, 0);
  EXPECT_EQ(run.store.flags.ignore_switch, 0);
}

// The usage box needs both conditions, no argument and no info file; the tests below drop one of
// them at a time and expect the box to be absent.
TEST_F(Driver, NoArgumentsAndNoInfoFileShowsUsageThenHelp) {
  ScriptedRecognizer rec;
  EXPECT_EQ(zorbel_main(run, {}, rec.fn()), 0);
  const auto usage = transcript.find(kUsage);
  const auto help = transcript.find(kHelp);
  ASSERT_NE(usage, std::string::npos) << transcript;
  ASSERT_NE(help, std::string::npos) << transcript;
  EXPECT_LT(usage, help);
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_TRUE(list_dir().empty());  // no temporary file without arguments
}

// Both info files announce 6 bytes in 2 blocks. A has its two fragments of 3 bytes and is joined;
// B lacks block 1.
TEST_F(Driver, NoArgumentsWithInfoFilesJoinsThemAndStillShowsHelp) {
  write_file("A.inf", "A A.TXT 6 2 2 3\n");
  write_file("A.1", "abc");
  write_file("A.2", "def");
  write_file("B.inf", "B B.TXT 6 2 2 3\n");  // incomplete
  write_file("B.2", "xyz");
  ScriptedRecognizer rec;
  EXPECT_EQ(zorbel_main(run, {}, rec.fn()), 0);
  EXPECT_EQ(read_file("A.TXT"), "abcdef");
  // Joining removes A.1, A.2 and A.inf. The incomplete set keeps its fragment and info file, so a
  // later run can still add the missing block. Expected names stand in byte order, capitals before
  // small letters.
  EXPECT_EQ(list_dir(), (std::vector<std::string>{"A.TXT", "B.2", "B.inf"}));
  EXPECT_NE(transcript.find("1. Analyse von A.inf"), std::string::npos);
  EXPECT_NE(transcript.find("2. Analyse von B.inf"), std::string::npos);
  EXPECT_EQ(transcript.find(kUsage), std::string::npos);
  EXPECT_NE(transcript.find(kHelp), std::string::npos);
}

TEST_F(Driver, InfoSweepTakesOnlyRegularInfoFiles) {
  ASSERT_EQ(mkdir("D.inf", 0755), 0);
  write_file("real", "R R.TXT 1 1 1 1\n");
  ASSERT_EQ(symlink("real", "L.inf"), 0);
  write_file(".H.inf", "H H.TXT 1 1 1 1\n");
  write_file("H.1", "h");
  write_file("R.1", "r");
  ScriptedRecognizer rec;
  EXPECT_EQ(zorbel_main(run, {"-i"}, rec.fn()), 0);
  EXPECT_NE(transcript.find("*** keine Info-Datei gefunden ***"), std::string::npos);
  EXPECT_FALSE(exists("R.TXT"));
  EXPECT_FALSE(exists("H.TXT"));
}

TEST_F(Driver, OnlyAnOptionAndNoInfoFile) {
  ScriptedRecognizer rec;
  EXPECT_EQ(zorbel_main(run, {"-i"}, rec.fn()), 0);
  const auto none = transcript.find("*** keine Info-Datei gefunden ***");
  ASSERT_NE(none, std::string::npos);
  EXPECT_LT(none, transcript.find(kHelp));
  EXPECT_EQ(transcript.find(kUsage), std::string::npos);
  EXPECT_TRUE(list_dir().empty());  // the unused temporary file is gone
}

// The one block is the whole file, 5 bytes in 1 block, so the sweep after the search joins it in
// the same run and neither HELLO.1 nor HELLO.inf is left.
TEST_F(Driver, OneStoredBlockGivesNoClosingTextAndIsRestored) {
  write_pcx_file("a.pcx", image(64));
  ScriptedRecognizer rec{{{kBlockAccepted, 5, 20, 30,
                           [](Reader& r) { read_block_as(r.blk, "HELLO", "TXT", 5, 1, 1, "hello"); }}}};
  EXPECT_EQ(zorbel_main(run, {"a.pcx"}, rec.fn()), 0);
  EXPECT_EQ(run.store.flags.onefound, 1);
  EXPECT_EQ(read_file("HELLO.TXT"), "hello");
  EXPECT_EQ(list_dir(), (std::vector<std::string>{"HELLO.TXT", "a.pcx"}));
  EXPECT_EQ(transcript.find("Leider"), std::string::npos);
}

TEST_F(Driver, FatalErrorDuringTheSearchReleasesTheImage) {
  write_pcx_file("a.pcx", image(64));
  // The payload reaches the temporary file (5 bytes); then the disk is full,
  // so the info file cannot be written.
  std::optional<FileSizeLimit> full;
  // The limit has to start inside the recognizer step, after the payload is written and before the
  // block is stored. The payload is exactly 5 bytes and fits; the line of the info file is longer
  // and does not.
  ScriptedRecognizer rec{{{kBlockAccepted, 5, 20, 30, [&full](Reader& r) {
                             read_block_as(r.blk, "HELLO", "TXT", 5, 1, 1, "hello");
                             full.emplace(5);
                           }}}};
  // Stays empty if nothing is thrown, so the comparison below also fails when the fatal error does
  // not come.
  std::string text;
  try {
    zorbel_main(run, {"a.pcx"}, rec.fn());
  } catch (const Fatal& f) {
    text = f.text;
  }
  // The limit is lifted before the checks, so that it covers the run and nothing after it.
  full.reset();
  EXPECT_EQ(text, cp437("Fehler: kann benötigte Info-Datei nicht anlegen"));
  EXPECT_EQ(read_file("HELLO.1"), "hello");  // the fragment stays
  // Neither a partial info file nor the temporary file remains: the payload had already become
  // HELLO.1 when the error came.
  EXPECT_EQ(list_dir(), (std::vector<std::string>{"HELLO.1", "a.pcx"}));
}

// Bad input never stops the run: each image is refused with its messages and
// the run goes on to the closing text.
TEST_F(Driver, BadImagesAreRefusedAndTheRunGoesOn) {
  // `make` is null where the file is meant to be missing. `searched` is compared with whether the
  // recognizer was called at all.
  struct Case {
    const char* what;
    std::string name;
    std::function<void(const std::string&)> make;  // writes the image under `name`
    std::vector<std::string> texts;               // must appear in the transcript
    bool searched;                                // the column search ran
  };
  // The inner lambda keeps its own copy of the spec, so a case does not depend on later changes to
  // the variable it was made from.
  const auto pcx = [](PcxSpec s) { return [s](const std::string& n) { write_pcx_file(n, s); }; };
  PcxSpec planes0 = image(64);
  planes0.planes = 0;
  PcxSpec width0 = image(64);
  // A PCX size is the maximum less the minimum plus one, so 0 - 1 + 1 gives a width of 0; the
  // height below is made the same way.
  width0.min_x = 1;
  width0.max_x = 0;
  PcxSpec height0 = image(64);
  height0.min_y = 1;
  height0.max_y = 0;
  PcxSpec short_lines = image(64);
  short_lines.pic_bytes = 4;  // 64 pixels need 8 bytes
  PcxSpec wide = image(32768);  // one more than the reader's 16-bit sizes hold
  PcxSpec planes255;            // the header of a 228-byte file claiming 65536 x 65536 in 255 planes
  planes255.width = 65536;
  planes255.max_x = 65535;
  planes255.max_y = 65535;
  planes255.planes = 255;
  // 8192 bytes are just what 65536 pixels need, so the line length is consistent and the refusal
  // must come from the size. Taken at its word, the header would ask for 65536 * 8192 * 255 bytes,
  // about 137 billion.
  planes255.pic_bytes = 8192;
  planes255.height = 0;
  // Only the pixel data is cut and the header stays usable, so this file is searched, unlike the
  // other damaged ones.
  PcxSpec truncated = image(640);
  truncated.rows.assign(80 * 8, 0x5A);
  truncated.cut_data = 30;
  // Longer than the 255 bytes that common file systems allow for one name, so this file cannot be
  // created and is only looked for.
  const std::string long_name(300, 'n');
  std::string deep;  // a path of 300 characters to a usable image
  for (int i = 0; i < 3; ++i) deep += std::string(90, static_cast<char>('a' + i)) + "/";
  // Three directories of 90 letters and a slash make 273 characters; 23 letters and ".pcx" bring
  // the path to 300. Each part stays below the limit for a single name, so this path can exist.
  deep += std::string(300 - deep.size() - 4, 'z') + ".pcx";

  // The closing text shows how far each file got: the help after a failure to open or in the
  // header check, the advice once the header was accepted. In the last case the control bytes 0x1B
  // and 0x07 must appear as their code page 437 glyphs, an arrow and a bullet.
  const std::vector<Case> cases = {
      {"missing file", "missing.pcx", nullptr,
       {"Die Datei missing.pcx wurde nicht gefunden", "Fehler: Die Datei missing.pcx wird nicht verwendet", kHelp},
       false},
      {"directory", "dir.pcx", [](const std::string& n) { mkdir(n.c_str(), 0755); },
       {"Fehler: Die Datei dir.pcx wird nicht verwendet", kHelp}, false},
      {"0 bytes", "zero.pcx", [](const std::string& n) { write_file(n, ""); },
       {"Die Datei enthält keinen gültigen PCX-Kopf", "Fehler: Die Datei zero.pcx wird nicht verwendet", kHelp}, false},
      {"100 bytes", "short.pcx", [](const std::string& n) { write_file(n, std::string(100, '\x0a')); },
       {"Die Datei enthält keinen gültigen PCX-Kopf", "Fehler: Die Datei short.pcx wird nicht verwendet", kHelp},
       false},
      // The header check refuses a plane count of 0, before the column search could divide by it.
      {"planes 0", "p0.pcx", pcx(planes0), {"Fehler: Die Datei p0.pcx wird nicht verwendet", kHelp}, false},
      {"width 0", "w0.pcx", pcx(width0), {"Fehler: PCX-Format von w0.pcx nicht verwendbar", kAdvice}, false},
      {"height 0", "h0.pcx", pcx(height0), {"Fehler: PCX-Format von h0.pcx nicht verwendbar", kAdvice}, false},
      {"picBytes too small", "pb.pcx", pcx(short_lines), {"Fehler: PCX-Format von pb.pcx nicht verwendbar", kAdvice},
       false},
      {"width above 32767", "wide.pcx", pcx(wide), {"Fehler: PCX-Format von wide.pcx nicht verwendbar", kAdvice},
       false},
      {"65536 x 65536 in 255 planes", "p255.pcx", pcx(planes255),
       {"Fehler: PCX-Format von p255.pcx nicht verwendbar", kAdvice}, false},
      {"truncated run-length data", "cut.pcx", pcx(truncated), {"Ende der Suche in cut.pcx", kAdvice}, true},
      {"name of 300 characters", long_name, nullptr,
       {"Die Datei " + long_name + " wurde nicht gefunden", "Fehler: Die Datei " + long_name + " wird nicht verwendet"},
       false},
      {"path of 300 characters", deep,
       [](const std::string& n) {
         // Creates the directories from the outside in, one for each slash, because mkdir makes
         // only the last part of a path and needs its parent to exist.
         for (std::size_t at = n.find('/'); at != std::string::npos; at = n.find('/', at + 1)) mkdir(n.substr(0, at).c_str(), 0755);
         write_pcx_file(n, image(64));
       },
       {"Ende der Suche in " + deep, kAdvice}, true},
      {"non-ASCII name", "übung.pcx", pcx(image(64)), {"Scanner Datei: übung.pcx", "Ende der Suche in übung.pcx"},
       true},
      {"non-ASCII name missing", "Größe.pcx", nullptr,
       {"Die Datei Größe.pcx wurde nicht gefunden", "Fehler: Die Datei Größe.pcx wird nicht verwendet"}, false},
      {"escape bytes in the name", "e\x1b[2J\x07.pcx", pcx(image(64)),
       {"Ende der Suche in e\xe2\x86\x90[2J\xe2\x80\xa2.pcx"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_run();
    if (c.make) c.make(c.name);
    ScriptedRecognizer rec;
    EXPECT_EQ(zorbel_main(run, {c.name}, rec.fn()), 0);
    for (const std::string& t : c.texts) EXPECT_NE(transcript.find(t), std::string::npos) << t << "\n" << transcript;
    EXPECT_EQ(!rec.calls.empty(), c.searched);
    // Checked for every case, since refusals and search messages both repeat the file name.
    EXPECT_TRUE(only_glyphs(transcript)) << transcript;
    EXPECT_EQ(store.picturey, 0);
    EXPECT_EQ(store.virtfd, nullptr);
  }
}


// The exit status after a run that ended normally: what a script needs to know.
TEST_F(Driver, ExitStatusSaysWhetherEveryFileMetIsComplete) {
  // The status is judged from the blocks stored and the info files met, including those left by
  // earlier runs. One foreign incomplete set is enough to turn a run that completed its own file
  // into an incomplete one.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<Step> steps;                            // the recognizer's results on a.pcx
    std::vector<std::pair<std::string, std::string>> files;  // left by earlier runs
    int status;
  };
  // The file is always 6 bytes long, either "hello!" as one block or "hel" and "lo!" as two. The
  // values are captured by copy because the step runs long after this call has returned.
  const auto block = [](uint16_t total, uint16_t no, const std::string& text) {
    return Step{kBlockAccepted, 5, 20, 30, [=](Reader& r) { read_block_as(r.blk, "HELLO", "TXT", 6, total, no, text); }};
  };
  const std::vector<Case> cases = {
      {"the only block of a file", {"a.pcx"}, {block(1, 1, "hello!")}, {}, kExitComplete},
      {"the last missing block", {"a.pcx"}, {block(2, 2, "lo!")}, {{"HELLO.inf", "HELLO HELLO.TXT 6 2 1 3\n"}, {"HELLO.1", "hel"}},
       kExitComplete},
      {"one block of two", {"a.pcx"}, {block(2, 1, "hel")}, {}, kExitIncomplete},
      {"a block, and another file still incomplete", {"a.pcx"}, {block(1, 1, "hello!")},
       {{"B.inf", "B B.TXT 6 2 2 3\n"}, {"B.2", "xyz"}}, kExitIncomplete},
      {"an image without blocks", {"a.pcx"}, {}, {}, kExitNothingFound},
      {"no usable image", {"missing.pcx"}, {}, {}, kExitNothingFound},
      {"only an option", {"-i"}, {}, {}, kExitNothingFound},
      {"no arguments, nothing here", {}, {}, {}, kExitNothingFound},
      {"no arguments, a complete set joined", {}, {}, {{"A.inf", "A A.TXT 6 2 2 3\n"}, {"A.1", "abc"}, {"A.2", "def"}},
       kExitComplete},
      {"no arguments, a set still incomplete", {}, {}, {{"B.inf", "B B.TXT 6 2 2 3\n"}, {"B.2", "xyz"}}, kExitIncomplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_run();
    // Leftovers of the case before would be swept up too: B.inf, for example, would make the image
    // without blocks count as incomplete.
    for (const std::string& f : list_dir()) std::remove(f.c_str());
    // Written for every case, but read only where the arguments name it; a run without arguments
    // looks for info files and not for images.
    write_pcx_file("a.pcx", image(64));
    for (const auto& [name, bytes] : c.files) write_file(name, bytes);
    ScriptedRecognizer rec{c.steps};
    // The driver returns 0 for each of these outcomes, so the status has to be asked for
    // separately.
    EXPECT_EQ(zorbel_main(run, c.args, rec.fn()), 0);
    EXPECT_EQ(exit_status(run), c.status) << transcript;
  }
}

}  // namespace
}  // namespace zorbel::test
