// Code page 437 <-> UTF-8 and the bounded formatter.
#include <gtest/gtest.h>

#include <set>

#include "zorbel/console.hpp"

namespace zorbel {
namespace {

std::string byte_string(int b) { return std::string(1, static_cast<char>(b)); }

TEST(Cp437, EveryByteHasItsOwnGlyphAndComesBack) {
  std::set<std::string> glyphs;
  for (int b = 0; b < 256; ++b) {
    const std::string g = cp437_to_utf8(byte_string(b));
    ASSERT_FALSE(g.empty()) << b;
    glyphs.insert(g);
    EXPECT_EQ(cp437(g), byte_string(b)) << "byte " << b;
  }
  EXPECT_EQ(glyphs.size(), 256u);
}

TEST(Cp437, ControlBytesBecomeGlyphsNeverControlCodes) {
  for (int b = 0; b < 256; ++b) {
    if (b >= 0x20 && b < 0x7f) continue;
    const std::string g = cp437_to_utf8(byte_string(b));
    EXPECT_GE(static_cast<unsigned char>(g[0]), 0x80) << "byte " << b << " left as itself";
  }
  struct Case {
    int byte;
    const char* glyph;
  };
  const Case cases[] = {{0x01, "☺"}, {0x07, "•"}, {0x0a, "◙"}, {0x0d, "♪"}, {0x1b, "←"},
                        {0x7f, "⌂"}, {0x9b, "¢"}, {0xff, "\u00A0"}, {0x00, "\u2007"}};
  for (const auto& c : cases) EXPECT_EQ(cp437_to_utf8(byte_string(c.byte)), c.glyph) << c.byte;
}

TEST(Cp437, UmlautsAndFrameCharacters) {
  EXPECT_EQ(cp437("äöüßÄÖÜ"), "\x84\x94\x81\xE1\x8E\x99\x9A");
  EXPECT_EQ(cp437_to_utf8("\x84\x94\x81\xE1\x8E\x99\x9A"), "äöüßÄÖÜ");
  EXPECT_EQ(cp437("═║╔╗╚╝"), "\xCD\xBA\xC9\xBB\xC8\xBC");
  EXPECT_EQ(cp437("-->Taste drücken"), "-->Taste dr\x81" "cken");
}

TEST(Cp437, AsciiStaysAndUnknownOrBrokenUtf8BecomesQuestionMark) {
  EXPECT_EQ(cp437("Zeile: 12\t%d"), "Zeile: 12\t%d");
  struct Case {
    std::string utf8;
    std::string expected;
  };
  const Case cases[] = {
      {"€", "?"},                        // not in the code page
      {"😀x", "?x"},                     // outside the basic plane
      {"\xC3", "?"},                     // cut short at the end
      {"a\xE2\x95", "a??"},              // cut short after two bytes
      {"\x80z", "?z"},                   // stray continuation byte
      {"\xC0\xAF", "?"},                 // overlong '/' is not a slash
      {"\xE2\x28\xA1", "?(?"},           // bad continuation
  };
  for (const auto& c : cases) EXPECT_EQ(cp437(c.utf8), c.expected) << c.utf8;
}

TEST(Format437, ConvertsOnlyTheFormatAndInsertsArgumentsRaw) {
  // The format's "ö" becomes one byte; the argument's UTF-8 bytes stay as they are.
  EXPECT_EQ(format437("%d Blöcke %s", 3, "\xC3\xA4"), "3 Bl\x94" "cke \xC3\xA4");
  EXPECT_EQ(format437("gelesen: %d %%    ", 50), "gelesen: 50 %    ");
}

// Names from the command line and the directory are UTF-8 on this system:
// shown in code page 437 where a glyph exists. A name that is no UTF-8 came
// from a printed block (its bytes are code page 437 already) and stays.
TEST(Name437, SystemNamesAreShownWithTheirGlyphs) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"scan.pcx", "scan.pcx"},
      {"übung-1.pcx", "\x81" "bung-1.pcx"},
      {"Straße/Größe.pcx", "Stra\xE1" "e/Gr\x94\xE1" "e.pcx"},
      {"€uro.pcx", "?uro.pcx"},               // no glyph
      {"e\x1b[2J.pcx", "e\x1b[2J.pcx"},      // ASCII stays (the terminal shows it as glyphs)
      {"\x9a" "BUNG.inf", "\x9a" "BUNG.inf"},  // code page 437 bytes of a block name
      {"n\x84me.1", "n\x84me.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(name437(c.name), c.shown) << c.name;
  // In a formatted text the name stands as its glyphs, not as two bytes each.
  EXPECT_EQ(cp437_to_utf8(format437("Ende der Suche in %s", name437("übung.pcx").c_str())),
            "Ende der Suche in übung.pcx");
}

TEST(Format437, LongTextsAreNeverCut) {
  const std::string name(5000, 'N');
  const std::string text = format437("Datei %s ende %ld", name.c_str(), 1234567890L);
  EXPECT_EQ(text, "Datei " + name + " ende 1234567890");
}

}  // namespace
}  // namespace zorbel
