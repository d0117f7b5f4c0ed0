// The status printers: positions, texts and padding, checked against the whole
// screen so that a printer touching a cell outside its field is caught too.
#include <gtest/gtest.h>

#include "console_fixture.hpp"

namespace zorbel {
namespace {

// Coordinates are 1-based. The text must hold one byte per cell, because its size is used as the
// number of columns it covers.
struct Piece {
  int x, y;
  std::string text;  // code page 437
};

// The pattern screen with `pieces` written over it, row by row.
std::vector<std::string> expected_rows(const Screen& before, const std::vector<Piece>& pieces) {
  std::vector<std::string> rows;
  for (int y = 1; y <= kScreenRows; ++y) rows.push_back(screen_row(before, y));
  // Replacing as many bytes as the text has keeps each row at 80. A piece must therefore end by
  // column 80, and text that wraps has to be given as two pieces. Where pieces overlap, the later
  // one wins.
  for (const auto& p : pieces) rows[static_cast<std::size_t>(p.y - 1)].replace(static_cast<std::size_t>(p.x - 1), p.text.size(), p.text);
  return rows;
}

// Every row is compared, including those no piece mentions, so a stray character anywhere fails.
// Only characters are checked here, not attributes.
void expect_screen(const Console& con, const Screen& before, const std::vector<Piece>& pieces) {
  const auto rows = expected_rows(before, pieces);
  for (int y = 1; y <= kScreenRows; ++y) EXPECT_EQ(screen_row(con.screen, y), rows[static_cast<std::size_t>(y - 1)]) << "row " << y;
}

std::string blanks(std::size_t n) { return std::string(n, ' '); }

struct PrinterCase {
  const char* what;
  // Wrapping each call in a lambda lets printers with different parameters share one table.
  std::function<int(Console&)> call;
  std::vector<Piece> pieces;
  int curx, cury;  // where the cursor is left: behind the text
};

TEST(Printers, WriteTheirFieldsAndNothingElse) {
  const std::string long_name = "EIN_SEHR_LANGER_NAME.PCX";  // 24 characters: not cut
  const std::string credit = cp437("zorbel: Dateien aus gescannten Datenblöcken wiederherstellen");
  const std::string eighty(80, 'L');
  // Two kinds of padding appear in the table. Blanks that belong to the text move the cursor:
  // "gelesen: 50 %    " is 17 long, so it ends at 3 + 17 = 20. Blanks that only clear the field do
  // not: "Suche Block" leaves the cursor at 3 + 11 = 14 although 70 cells are written. In the
  // wrapping case 78 characters fill columns 3 to 80 and the other two start row 7.
  const std::vector<PrinterCase> cases = {
      {"pr_File", [](Console& c) { return pr_File(c, "SCAN1.PCX"); }, {{3, 3, "Scanner Datei: SCAN1.PCX     " " "}}, 33, 3},
      {"pr_File long", [&](Console& c) { return pr_File(c, long_name); }, {{3, 3, "Scanner Datei: " + long_name + " "}}, 43, 3},
      {"pr_Pixel p=1", [](Console& c) { return pr_Pixel(c, 1700, 2300, 1); }, {{58, 3, "1700*2300 Pixel"}}, 73, 3},
      {"pr_Pixel p=1 short", [](Console& c) { return pr_Pixel(c, 17, 23, 1); }, {{58, 3, "17*23 Pixel    "}}, 69, 3},
      {"pr_Pixel p=4", [](Console& c) { return pr_Pixel(c, 800, 600, 4); }, {{50, 3, "(800*4)*600 Pixel   "}}, 67, 3},
      {"pr_Pixel p=0", [](Console& c) { return pr_Pixel(c, 8, 6, 0); }, {{50, 3, "(8*0)*6 Pixel       "}}, 63, 3},
      {"pr_Info", [](Console& c) { return pr_Info(c, "Suche Block"); }, {{3, 6, "Suche Block" + blanks(59)}}, 14, 6},
      {"pr_Info wraps", [&](Console& c) { return pr_Info(c, eighty); }, {{3, 6, eighty.substr(0, 78)}, {1, 7, "LL"}}, 3, 7},
      {"pr_Infon", [](Console& c) { return pr_Infon(c, "Spalte 512", 5); }, {{3, 5, "Spalte 512" + blanks(60)}}, 13, 5},
      {"pr_Infon blank", [](Console& c) { return pr_Infon(c, " ", 2); }, {{3, 2, blanks(70)}}, 4, 2},
      {"pr_Block 1", [](Console& c) { return pr_Block(c, 1); }, {{3, 17, "1 Block gelesen und ok" + blanks(23)}}, 25, 17},
      {"pr_Block 0", [](Console& c) { return pr_Block(c, 0); }, {{3, 17, "0 Bl\x94" "cke gelesen und ok" + blanks(22)}}, 26, 17},
      {"pr_Block 2", [](Console& c) { return pr_Block(c, 2); }, {{3, 17, "2 Bl\x94" "cke gelesen und ok" + blanks(22)}}, 26, 17},
      {"pr_NeuBlock", [](Console& c) { return pr_NeuBlock(c); },
       {{3, 10, blanks(44)}, {7, 11, blanks(31)}, {5, 12, blanks(31)}, {3, 13, blanks(19)}, {3, 15, blanks(33)}}, 3, 15},
      {"pr_Blockname", [](Console& c) { return pr_Blockname(c, "TEST.BIN", 1, 3, 123456L, 1000); },
       {{3, 10, "Blockname: TEST.BIN        Block 1 aus 3          "},
        {7, 11, "Total: 123456 Bytes               "},
        {5, 12, "Aktuell: 1000 Bytes              "}}, 38, 12},
      {"pr_Prozent", [](Console& c) { return pr_Prozent(c, 50); }, {{3, 13, "gelesen: 50 %    "}}, 20, 13},
      {"pr_Line", [](Console& c) { return pr_Line(c, 12, 250); }, {{3, 15, "Zeile: 12    Geduld  : 250      "}}, 35, 15},
      {"pr_Line", [](Console& c) { return pr_Line(c, 12, 900); }, {{3, 15, "Zeile: 12    Versuche: 900          "}}, 39, 15},
      {"pr_Line wide", [](Console& c) { return pr_Line(c, 123456, 3); }, {{3, 15, "Zeile: 123456  Versuche: 3          "}}, 39, 15},
      {"pr_LineECC", [](Console& c) { return pr_LineECC(c, 3, 0); }, {{3, 15, "Zeile: 3     mit ECC : 0      "}}, 33, 15},
      {"pr_LineECC", [](Console& c) { return pr_LineECC(c, 3, 300); }, {{3, 15, "Zeile: 3     Geduld  : 300      "}}, 35, 15},
      {"pr_LineSECC", [](Console& c) { return pr_LineSECC(c, 7, 20); }, {{3, 15, "Zeile: 7    Super ECC : 20      "}}, 35, 15},
      {"pr_Text", [](Console& c) { return pr_Text(c); }, {{3, 19, credit}}, 3 + static_cast<int>(credit.size()), 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Console con;
    test::fill_pattern(con);
    // The copy must be taken after the pattern is drawn and before the printer runs, since it is
    // the base for the expected rows.
    const Screen before = con.screen;
    EXPECT_EQ(c.call(con), 0);
    expect_screen(con, before, c.pieces);
    EXPECT_EQ(con.screen.curx, c.curx);
    EXPECT_EQ(con.screen.cury, c.cury);
  }
}

TEST(Printers, CreditLineFitsInsideTheFrame) {
  Console con;
  rahmen(con, 1, 1, 75, 20, " VORTALIN r3.1 ");
  pr_Text(con);
  const std::string row = screen_row(con.screen, 19);
  // The credit line starts in column 3 and has to end by column 73, leaving a blank before the
  // right edge in column 75. Its 60 characters end in column 62.
  EXPECT_EQ(row.substr(0, 2), cp437("║ "));
  EXPECT_NE(row.substr(2, 6), blanks(6));
  EXPECT_EQ(row.substr(73, 2), cp437(" ║"));
}

TEST(Printers, BlocknameColonsLineUpInColumn12) {
  Console con;
  pr_Blockname(con, "A", 2, 2, 5L, 5);
  // The three labels start in different columns to make this work: 3 + 9 for "Blockname", 7 + 5
  // for "Total" and 5 + 7 for "Aktuell" all give 12.
  for (int y = 10; y <= 12; ++y) EXPECT_EQ(test::cells(con, 12, y, 1), ":") << y;
}

TEST(Printers, NamesAreNotCutAndKeepTheirBytes) {
  Console con;
  // The explicit length 7 keeps the zero byte and the Z behind it; without it the string would end
  // at the J. The printer must likewise go by the string's size and not stop at the zero byte.
  const std::string name("A\x1b[2J\x00Z", 7);
  pr_Blockname(con, name, 1, 1, 0L, 0);
  EXPECT_EQ(test::cells(con, 3, 10, 24), std::string("Blockname: ") + name + "      ");
}

TEST(Printers, LineTextsSwitchToGeduldBetween200And500OfEach800) {
  struct Case {
    int n2;
    bool geduld;
  };
  // The switch depends on n2 % 800 lying strictly between 200 and 500: 1050 leaves 250, 1000
  // leaves 200 and 1001 leaves 201. In C++ the remainder takes the sign of n2, so -1050 gives -250
  // and negative numbers do not reach the range.
  const Case cases[] = {{250, true}, {900, false}, {200, false}, {500, false}, {1050, true}, {-300, false},
                        {-1050, false}, {201, true}, {499, true}, {0, false}, {1000, false}, {1001, true}};
  for (const auto& c : cases) {
    Console con;
    pr_Line(con, 4, c.n2);
    // "Zeile: ", the number padded to four and two blanks make 13 characters, and the label takes
    // the next 9. After one more blank, the second number begins in column 26.
    const std::string line = test::cells(con, 3, 15, 22);
    EXPECT_EQ(line.substr(13), c.geduld ? "Geduld  :" : "Versuche:") << c.n2;
    pr_LineECC(con, 4, c.n2);
    EXPECT_EQ(test::cells(con, 3, 15, 22).substr(13), c.geduld ? "Geduld  :" : "mit ECC :") << c.n2;
    EXPECT_EQ(test::cells(con, 26, 15, static_cast<int>(std::to_string(c.n2).size())), std::to_string(c.n2));
  }
}

TEST(Printers, ShorterLineTextCoversTheLongerOne) {
  Console con;
  // The visible part of this text is 27 characters long. The shorter text that follows is 30 long
  // with its trailing blanks, enough to wipe out all of it.
  pr_Line(con, 1234, 1600);
  pr_LineECC(con, 1, 1);
  EXPECT_EQ(test::cells(con, 3, 15, 40), "Zeile: 1     mit ECC : 1      " + blanks(10));
}

TEST(Infocnt, PlacesEachNumberAndAdvancesTheCounter) {
  struct Case {
    int cnt;
    int val;
    int x, y;
    std::string text;
    int cnt_after;
  };
  // The counter is a running column over two rows. Below 70 it is the column in the first row;
  // from 70 to 127 the number goes to the next row at cnt - 67, so 125 gives column 58. From 128
  // on only "usw. ..." is written and the counter stands still. Otherwise it grows by the digits,
  // any sign and one blank, but a first-row number cannot push it past 70, or the second row would
  // not begin in column 3.
  const Case cases[] = {
      {3, 7, 3, 12, "7 ", 5},
      {3, -5, 3, 12, "-5 ", 6},
      {66, 1234, 66, 12, "1234 ", 70},  // 71 clamped to 70
      {69, 5, 69, 12, "5 ", 70},
      {70, 5, 3, 13, "5 ", 72},
      {125, 12, 58, 13, "12 ", 128},
      {127, 9, 60, 13, "9 ", 129},
      {128, 9, 61, 13, "usw. ...", 128},
      {130, 1, 63, 13, "usw. ...", 130},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cnt);
    Console con;
    test::fill_pattern(con);
    const Screen before = con.screen;
    int cnt = c.cnt;
    EXPECT_EQ(pr_Infocnt(con, 12, &cnt, c.val), 0);
    EXPECT_EQ(cnt, c.cnt_after);
    expect_screen(con, before, {{c.x, c.y, c.text}});
  }
}

TEST(Infocnt, SixtyNumbersFillTwoRowsThenSayUsw) {
  Console con;
  pr_Infon(con, " ", 12);
  pr_Infon(con, " ", 13);
  int cnt = 3;
  // Numbers 1 to 25 bring the counter from 3 to 69. 26 is still written there and the counter is
  // held at 70, so 27 opens the second row. Twenty numbers of three columns each then lead to 130,
  // and 47 to 60 all write "usw. ..." at the same place, column 63.
  for (int v = 1; v <= 60; ++v) pr_Infocnt(con, 12, &cnt, v);
  EXPECT_EQ(screen_row(con.screen, 12),
            "  1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 " + blanks(9));
  EXPECT_EQ(screen_row(con.screen, 13),
            "  27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 usw. ..." + blanks(10));
  EXPECT_EQ(test::cells(con, 63, 13, 8), "usw. ...");
  EXPECT_EQ(cnt, 130);
}

TEST(Infocnt, NullCounterIsIgnored) {
  Console con;
  // Without a counter there is no position to write to, so the call must return 0 and leave the
  // row blank.
  EXPECT_EQ(pr_Infocnt(con, 12, nullptr, 5), 0);
  EXPECT_EQ(screen_row(con.screen, 12), blanks(80));
}

}  // namespace
}  // namespace zorbel
