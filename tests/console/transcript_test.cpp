// The batch transcript: one UTF-8 line per status text and message box, the
// per-line progress left out, never an escape code.
#include <gtest/gtest.h>

#include "console_fixture.hpp"

namespace zorbel {
namespace {

// One printer call and the exact text it must add to an empty transcript. An empty expected text
// means that the call writes no line at all.
struct TranscriptCase {
  const char* what;
  std::function<void(Console&)> call;
  std::string expected;  // UTF-8
};

TEST(Transcript, LinesOfEachPrinter) {
  const std::vector<TranscriptCase> cases = {
      {"pr_Text", [](Console& c) { pr_Text(c); }, "zorbel: Dateien aus gescannten Datenblöcken wiederherstellen\n"},
      {"pr_File", [](Console& c) { pr_File(c, "SCAN1.PCX"); }, "Scanner Datei: SCAN1.PCX\n"},
      {"pr_Pixel", [](Console& c) { pr_Pixel(c, 1700, 2300, 1); }, "1700*2300 Pixel\n"},
      {"pr_Pixel planes", [](Console& c) { pr_Pixel(c, 800, 600, 4); }, "(800*4)*600 Pixel\n"},
      {"pr_Info", [](Console& c) { pr_Info(c, cp437("Block gefunden   ")); }, "Block gefunden\n"},
      {"pr_Infon", [](Console& c) { pr_Infon(c, cp437("Zusammenfügen"), 4); }, "Zusammenfügen\n"},
      {"pr_Infon blank", [](Console& c) { pr_Infon(c, " ", 5); }, ""},
      {"pr_Infon blanks", [](Console& c) { pr_Infon(c, "    ", 5); }, ""},
      {"pr_Block", [](Console& c) { pr_Block(c, 1); }, "1 Block gelesen und ok\n"},
      {"pr_Block plural", [](Console& c) { pr_Block(c, 3); }, "3 Blöcke gelesen und ok\n"},
      {"pr_Blockname", [](Console& c) { pr_Blockname(c, "TEST.BIN", 1, 3, 123456L, 1000); },
       "Blockname: TEST.BIN        Block 1 aus 3  Total: 123456 Bytes  Aktuell: 1000 Bytes\n"},
      {"message", [](Console& c) { message(c, "SYSTEM-FEHLER"); }, "MELDUNG: SYSTEM-FEHLER\n"},
      {"message not cut", [](Console& c) { message(c, std::string(90, 'x')); }, "MELDUNG: " + std::string(90, 'x') + "\n"},
      {"silent printers",
       [](Console& c) {
         // These calls change the screen model only. A batch log would otherwise fill up with
         // frames and a progress entry for each line read.
         rahmen(c, 1, 1, 75, 20, " VORTALIN r3.1 ");
         pr_NeuBlock(c);
         pr_Prozent(c, 40);
         pr_Line(c, 1, 2);
         pr_LineECC(c, 1, 2);
         pr_LineSECC(c, 1, 2);
       },
       ""},
  };
  for (const auto& c : cases) {
    // Each case gets its own sink and console, so a list of numbers or a cursor position left by
    // one printer cannot reach the next.
    std::string sink;
    Console con = make_test_console(&sink);
    c.call(con);
    EXPECT_EQ(sink, c.expected) << c.what;
  }
}

TEST(Transcript, NumbersOfAListBecomeOneLineBeforeTheNextLine) {
  std::string sink;
  Console con = make_test_console(&sink);
  pr_Infon(con, "Es fehlen:", 11);
  int cnt = 3;
  // The numbers are held back: the sink is unchanged after three calls, because the list can only
  // be written as one line once it is known to be complete.
  for (int v : {4, 9, 17}) pr_Infocnt(con, 12, &cnt, v);
  EXPECT_EQ(sink, "Es fehlen:\n");
  pr_Infon(con, " ", 12);  // writes no line, so the list stays open
  EXPECT_EQ(sink, "Es fehlen:\n");
  // The next real line closes the list, so 4, 9 and 17 are written first and "weiter" follows on
  // its own line.
  pr_Info(con, "weiter");
  EXPECT_EQ(sink, "Es fehlen:\n4 9 17\nweiter\n");
}

TEST(Transcript, OverflowIsSaidOnceAtTheEnd) {
  std::string sink;
  Console con = make_test_console(&sink);
  int cnt = 3;
  // The numbers 1 to 46 are kept. The other 14 calls, 47 to 60, together leave a single "usw. ..."
  // at the end of the line, and con_stdout closes the list just as a printer's line does.
  for (int v = 1; v <= 60; ++v) pr_Infocnt(con, 12, &cnt, v);
  con_stdout(con, "Ende\n");
  std::string want;
  for (int v = 1; v <= 46; ++v) want += std::to_string(v) + " ";
  want += "usw. ...\nEnde\n";
  EXPECT_EQ(sink, want);
}

TEST(Transcript, PendingNumbersAreWrittenOnRestore) {
  std::string sink;
  Console con = make_test_console(&sink);
  int cnt = 3;
  pr_Infocnt(con, 12, &cnt, 5);
  terminal_restore(con);
  // The first call writes the pending 5 and leaves the list empty, so a repeated restore must add
  // nothing.
  terminal_restore(con);
  EXPECT_EQ(sink, "5\n");
}

TEST(Transcript, MessageBoxAnswersAtOnceWithoutScriptedKeys) {
  std::string sink;
  Console con = make_test_console(&sink);
  const int key = message(con, "Block trotzdem annehmen?");
  // An unattended run must not agree to the question, so the key it gets may be neither j nor y,
  // small or capital.
  EXPECT_NE(key, 'j');
  EXPECT_NE(key, 'J');
  EXPECT_NE(key, 'y');
  EXPECT_NE(key, 'Y');
}

TEST(Transcript, ScriptedKeysAnswerTheBox) {
  auto k = std::make_shared<test::ScriptedKeys>();
  k->later = {'j'};
  std::string sink;
  Console con = make_test_console(&sink, test::scripted(k));
  EXPECT_EQ(message(con, "Frage"), 'j');
  // The line holds the question but not the key that answered it.
  EXPECT_EQ(sink, "MELDUNG: Frage\n");
}

TEST(Transcript, ControlBytesOfANameReachTheOutputOnlyAsGlyphs) {
  std::string sink;
  Console con = make_test_console(&sink);
  const std::string name("\x1b[2J\x1b]0;x\x07\r\n\x9b" "1m", 15);
  pr_File(con, name);
  pr_Blockname(con, name, 1, 1, 1L, 1);
  pr_Info(con, name);
  message(con, name);
  con_stdout(con, "Ende\n");
  ASSERT_FALSE(sink.empty());
  int lines = 0;
  for (char ch : sink) {
    // Plain char may be signed, and the bytes of UTF-8 characters would then be negative and fail
    // the comparison with 0x20.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') ++lines;
    else EXPECT_TRUE(c >= 0x20 && c != 0x7f) << "byte " << static_cast<int>(c);
  }
  // Five calls give five lines. A line feed passed on from the name would raise the count.
  EXPECT_EQ(lines, 5);
  // Each control byte appears as its code page 437 glyph: ESC as ←, 0x07 as •, carriage return as
  // ♪, line feed as ◙ and 0x9b as ¢.
  EXPECT_NE(sink.find("←[2J←]0;x•♪◙¢1m"), std::string::npos) << sink;
}

TEST(Transcript, ConStdoutPassesTextThrough) {
  std::string sink;
  Console con = make_test_console(&sink);
  // This text is UTF-8 already and goes out unchanged, while the printers take code page 437 bytes
  // and convert them.
  con_stdout(con, "Datei wiederhergestellt: ä\n");
  EXPECT_EQ(sink, "Datei wiederhergestellt: ä\n");
}

}  // namespace
}  // namespace zorbel
