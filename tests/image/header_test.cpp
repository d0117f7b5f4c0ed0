// The PCX header: field decoding and the check of an image named on the
// command line (result, size and plane display, message boxes, filefound).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

#include "image_test_util.hpp"
#include "zorbel/codes.hpp"

namespace zorbel {
namespace {

using namespace zorbel::support;

TEST(PcxHeader, FieldsAreLittleEndianAtTheirOffsets) {
  Bytes raw(128);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7 + 3);
  const PCXFileHDR h = pcx_header_from_bytes(raw.data());
  EXPECT_EQ(h.dMAN, raw[0]);
  EXPECT_EQ(h.dVER, raw[1]);
  EXPECT_EQ(h.encoding, raw[2]);
  EXPECT_EQ(h.pixbits, raw[3]);
  auto le = [&](std::size_t at) { return static_cast<uint16_t>(raw[at] | raw[at + 1] << 8); };
  EXPECT_EQ(h.minX, le(4));
  EXPECT_EQ(h.minY, le(6));
  EXPECT_EQ(h.maxX, le(8));
  EXPECT_EQ(h.maxY, le(10));
  EXPECT_EQ(h.resX, le(12));
  EXPECT_EQ(h.resY, le(14));
  for (int i = 0; i < 48; ++i) EXPECT_EQ(h.clrmap[i], raw[static_cast<std::size_t>(16 + i)]) << i;
  EXPECT_EQ(h.mode, raw[64]);
  EXPECT_EQ(h.pixPlanes, raw[65]);
  EXPECT_EQ(h.picBytes, le(66));
  for (int i = 0; i < 60; ++i) EXPECT_EQ(h.filler[i], raw[static_cast<std::size_t>(68 + i)]) << i;
}

// One image named on the command line. `file` is written to the scratch
// folder unless `kind` says otherwise.
enum class Kind { File, Missing, Directory, Fifo };

struct CheckCase {
  const char* name;
  Kind kind;
  Bytes file;
  int result;
  std::optional<std::string> box;  // UTF-8 text of the one message box; %s is the file name
  std::string size;                // row 3 from column 50 after the check ("" = nothing shown)
  std::string row2;                // row 2 from column 3 after the check
};

PcxSpec spec_with(void (*change)(PcxSpec&)) {
  PcxSpec s;
  s.maxX = 1699;
  s.maxY = 2199;
  s.picBytes = 214;
  change(s);
  return s;
}

Bytes header_of(void (*change)(PcxSpec&)) { return pcx_header(spec_with(change)); }

// The header followed by `extra` bytes (negative: that many bytes cut off).
Bytes file_of(void (*change)(PcxSpec&), int extra) {
  Bytes f = header_of(change);
  if (extra >= 0)
    f.insert(f.end(), static_cast<std::size_t>(extra), 0x00);
  else
    f.resize(f.size() - static_cast<std::size_t>(-extra));
  return f;
}

const char* const kWarn4 = "WARNUNG: PCX mit 4-Ebenen, besser Monochrom abspeichern";

std::vector<CheckCase> check_cases() {
  const std::string a4 = "        1700*2200 Pixel";  // printed from column 58
  return {
      {"plain", Kind::File, file_of([](PcxSpec&) {}, 300), 0, std::nullopt, a4, ""},
      {"odd_version_bits_resolution", Kind::File,
       header_of([](PcxSpec& s) {
         s.dVER = 0;
         s.pixbits = 8;
         s.resX = 12345;
         s.resY = 0;
       }),
       0, std::nullopt, a4, ""},
      {"origin_not_zero", Kind::File,
       header_of([](PcxSpec& s) {
         s.minX = 1;
         s.minY = 1;
         s.maxX = 447;
         s.maxY = 144;
       }),
       0, std::nullopt, "        447*144 Pixel", ""},
      {"four_planes", Kind::File,
       header_of([](PcxSpec& s) {
         s.maxX = 799;
         s.maxY = 599;
         s.pixPlanes = 4;
       }),
       0, std::nullopt, "(800*4)*600 Pixel", kWarn4},
      // A first byte other than the PCX mark: no image file at all (a text,
      // a program), refused without a size read from its bytes.
      {"wrong_mark", Kind::File, header_of([](PcxSpec& s) { s.dMAN = 11; }), kPcxBadHeader,
       "%s ist keine Bilddatei", "", ""},
      {"wrong_encoding", Kind::File, header_of([](PcxSpec& s) { s.encoding = 0; }), kPcxBadHeader,
       "%s ist keine gültige PCX-Datei", a4, ""},
      {"wrong_mark_and_encoding", Kind::File,
       header_of([](PcxSpec& s) {
         s.dMAN = 0;
         s.encoding = 32;
       }),
       kPcxBadHeader, "%s ist keine Bilddatei", "", ""},
      {"text", Kind::File, Bytes(300, 'a'), kPcxBadHeader, "%s ist keine Bilddatei", "", ""},
      {"short_text", Kind::File, Bytes(5, 'a'), kPcxUnreadable, "%s ist keine Bilddatei", "", ""},
      {"no_planes", Kind::File, header_of([](PcxSpec& s) { s.pixPlanes = 0; }), kPcxBadHeader,
       "%s ist keine gültige PCX-Datei", "(1700*0)*2200 Pixel",
       "WARNUNG: PCX mit 0-Ebenen, besser Monochrom abspeichern"},
      {"header_only", Kind::File, header_of([](PcxSpec&) {}), 0, std::nullopt, a4, ""},
      {"short_100", Kind::File, Bytes(100, 10), kPcxUnreadable, "Die Datei enthält keinen gültigen PCX-Kopf", "",
       ""},
      {"short_127", Kind::File, file_of([](PcxSpec&) {}, -1), kPcxUnreadable, "Die Datei enthält keinen gültigen PCX-Kopf", "", ""},
      {"empty", Kind::File, Bytes{}, kPcxUnreadable, "Die Datei enthält keinen gültigen PCX-Kopf", "", ""},
      {"missing", Kind::Missing, Bytes{}, kPcxUnreadable, "Die Datei %s wurde nicht gefunden", "", ""},
      // Neither is opened for reading: a FIFO without a writer would wait forever.
      {"directory", Kind::Directory, Bytes{}, kPcxUnreadable, "%s ist ein Verzeichnis, keine Bilddatei", "", ""},
      {"fifo", Kind::Fifo, Bytes{}, kPcxUnreadable, "%s ist keine gewöhnliche Datei", "", ""},
  };
}

std::string with_name(std::string text, const std::string& name) {
  const auto at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, name);
  return text;
}

TEST(ValidPcx, ResultDisplayAndBoxPerCase) {
  TempDir dir;
  for (const CheckCase& c : check_cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    if (c.kind == Kind::File) write_bytes(path, c.file);
    if (c.kind == Kind::Directory) {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
    if (c.kind == Kind::Fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }

    BoxConsole bc;
    // A warning and a size left by an earlier image, to see what is replaced.
    pr_Infon(bc.con, cp437("left over"), 2);
    const std::string row3_before = bc.row(3);
    int filefound = 0;
    const int fds = open_fds();

    EXPECT_EQ(Valid_PCX(bc.obs, &filefound, path.c_str()), c.result);

    EXPECT_EQ(open_fds(), fds) << "the file must be closed on every path";
    EXPECT_EQ(filefound, c.result == 0 ? 1 : 0);
    if (c.box) {
      // One box; its whole text is in the transcript (a box shows at most
      // what fits on the screen).
      ASSERT_EQ(bc.boxes.size(), 1u);
      EXPECT_NE(bc.transcript.find(with_name(*c.box, path)), std::string::npos) << bc.transcript;
      EXPECT_NE(bc.boxes[0].find(cp437(with_name(*c.box, path)).substr(0, 40)), std::string::npos) << bc.boxes[0];
    } else {
      EXPECT_TRUE(bc.boxes.empty());
    }
    if (c.size.empty()) {
      EXPECT_EQ(bc.row(3), row3_before) << "no size shown";
      EXPECT_EQ(field(bc.row(2), 3), "left over");
    } else {
      EXPECT_EQ(field(bc.row(3), 50), c.size);
      EXPECT_EQ(field(bc.row(2), 3), cp437(c.row2));
    }
  }
}

TEST(ValidPcx, OnePlaneFileBlanksTheWarningOfTheImageBefore) {
  TempDir dir;
  PcxSpec four;
  four.maxX = 9;
  four.maxY = 9;
  four.pixPlanes = 4;
  four.picBytes = 2;
  PcxSpec one = four;
  one.pixPlanes = 1;
  write_bytes(dir.file("four.pcx"), pcx_header(four));
  write_bytes(dir.file("one.pcx"), pcx_header(one));

  BoxConsole bc;
  int filefound = 0;
  ASSERT_EQ(Valid_PCX(bc.obs, &filefound, dir.file("four.pcx").c_str()), 0);
  EXPECT_EQ(field(bc.row(2), 3), cp437(kWarn4));
  ASSERT_EQ(Valid_PCX(bc.obs, &filefound, dir.file("one.pcx").c_str()), 0);
  EXPECT_EQ(field(bc.row(2), 1), "");
}

TEST(ValidPcx, FilefoundStaysSetAfterALaterFailure) {
  TempDir dir;
  PcxSpec good;
  good.maxX = 15;
  good.maxY = 15;
  good.picBytes = 2;
  PcxSpec bad = good;
  bad.dMAN = 5;
  write_bytes(dir.file("good.pcx"), pcx_header(good));
  write_bytes(dir.file("bad.pcx"), pcx_header(bad));

  BoxConsole bc;
  int filefound = 0;
  EXPECT_EQ(Valid_PCX(bc.obs, &filefound, dir.file("bad.pcx").c_str()), kPcxBadHeader);
  EXPECT_EQ(filefound, 0);
  EXPECT_EQ(Valid_PCX(bc.obs, &filefound, dir.file("good.pcx").c_str()), 0);
  EXPECT_EQ(filefound, 1);
  EXPECT_EQ(Valid_PCX(bc.obs, &filefound, dir.file("bad.pcx").c_str()), kPcxBadHeader);
  EXPECT_EQ(Valid_PCX(bc.obs, &filefound, dir.file("gone.pcx").c_str()), kPcxUnreadable);
  EXPECT_EQ(filefound, 1);
}

// Names go into the texts as raw bytes, whatever their length or content.
TEST(ValidPcx, LongAndOddNamesAreShownWhole) {
  TempDir dir;
  const std::string missing = dir.file(std::string(300, 'n'));
  // A path of more than 300 bytes that exists: two long folder levels.
  const std::string sub = dir.file(std::string(200, 'd'));
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  const std::string bad = sub + "/" + std::string(120, 'b') + "\x81\xff%s%n.pcx";
  PcxSpec s;
  s.encoding = 0;
  write_bytes(bad, pcx_header(s));

  BoxConsole bc;
  int filefound = 0;
  EXPECT_EQ(Valid_PCX(bc.obs, &filefound, missing.c_str()), kPcxUnreadable);
  EXPECT_EQ(Valid_PCX(bc.obs, &filefound, bad.c_str()), kPcxBadHeader);
  EXPECT_EQ(bc.boxes.size(), 2u);
  // The transcript carries each box's whole text; the name's bytes come out
  // as their code page 437 glyphs.
  EXPECT_NE(bc.transcript.find(cp437_to_utf8(format437("Die Datei %s wurde nicht gefunden", missing.c_str()))),
            std::string::npos);
  EXPECT_NE(bc.transcript.find(cp437_to_utf8(bad + cp437(" ist keine gültige PCX-Datei"))), std::string::npos);
}

// What the reader takes as an image file at all: a PCX by its first byte,
// the formats that scanners save by their signatures; not a text, an empty
// file, a directory or a name that is not there.
TEST(ImageFile, APcxByItsFirstByteOrAScannerFormatBySignature) {
  TempDir dir;
  struct Case {
    const char* name;
    Kind kind;
    Bytes file;
    bool image;
  };
  const std::vector<Case> cases = {
      {"pcx", Kind::File, header_of([](PcxSpec&) {}), true},
      {"pcx_mark_alone", Kind::File, Bytes{10}, true},
      {"png", Kind::File, Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, true},
      {"text", Kind::File, Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, false},
      {"empty", Kind::File, Bytes{}, false},
      {"missing", Kind::Missing, Bytes{}, false},
      {"directory", Kind::Directory, Bytes{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    if (c.kind == Kind::File) write_bytes(path, c.file);
    if (c.kind == Kind::Directory) {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
    EXPECT_EQ(is_image_file(path.c_str()), c.image);
  }
}

}  // namespace
}  // namespace zorbel
