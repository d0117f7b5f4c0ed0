// Seed corpora for the fuzz targets, made with the printer:
//   fuzz_make_seeds OUTDIR  ->  OUTDIR/fuzz_pcx, OUTDIR/fuzz_recog, OUTDIR/fuzz_info, OUTDIR/fuzz_recovery
// Small printed PCX pages, printed blocks in the fuzz_recog input layout, and
// info lines with their fragments. Deterministic: the same seeds every time.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bodies.hpp"
#include "sandbox.hpp"
#include "support/hostile.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recover.hpp"

namespace zp = zorbel::print;
using zorbel::fuzz::write_file;

namespace {

using Bytes = std::vector<uint8_t>;

zp::BlockSpec spec_of(const std::string& name, const std::string& ext, int payload, uint16_t number, uint16_t total) {
  zp::BlockSpec s;
  s.name = name;
  s.ext = ext;
  s.total = total;
  s.number = number;
  s.per_block = static_cast<uint16_t>(payload);
  s.file_size = static_cast<uint32_t>(payload * total);
  for (int i = 0; i < payload; ++i) s.payload.push_back(static_cast<uint8_t>(i * 37 + 11));
  return s;
}

zp::Bitmap block_page(const zp::BlockSpec& s, int pitch, int margin) {
  const zp::PrintLayout lay = zp::layout_for_pitch(pitch);
  const auto lines = zp::block_lines(s);
  zp::Bitmap page(zp::block_width(lay) + 2 * margin, zp::block_height(lay, static_cast<int>(lines.size())) + 2 * margin);
  zp::draw_block(page, lay, margin, margin, lines);
  return page;
}

bool save(const std::string& path, const Bytes& b) { return write_file(path, b.data(), b.size()); }
bool save(const std::string& path, const std::string& s) { return write_file(path, s.data(), s.size()); }

Bytes load(const std::string& path) {
  std::string s;
  zorbel::fuzz::read_file(path, &s);
  return Bytes(s.begin(), s.end());
}

// Printed pages as PCX files; the last header byte (ignored by the reader)
// gives fuzz_pcx its budget in lines.
bool pcx_seeds(const std::string& dir) {
  struct Case {
    const char* file;
    int pitch, payload, planes, budget_lines;
    bool inverted;
  };
  const Case cases[] = {
      {"block8.pcx", 8, 36, 1, 6, false},      {"block11.pcx", 11, 18, 1, 40, false},
      {"inverted.pcx", 9, 18, 1, 12, true},    {"planes2.pcx", 8, 18, 2, 3, false},
      {"resident.pcx", 10, 0, 1, 47, false},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.file;
    std::string err;
    if (!zp::write_pcx(block_page(spec_of("SEED", "PCX", c.payload, 1, 1), c.pitch, 24), path, 400, c.inverted,
                       c.planes, &err))
      return false;
    Bytes b = load(path);
    if (b.size() < 128) return false;
    b[127] = static_cast<uint8_t>(c.budget_lines);
    if (!save(path, b)) return false;
  }
  return true;
}

void put16(Bytes& b, int v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// The fuzz_recog input header; see fuzz_recog_body.cpp.
Bytes recog_header(int w, int h, int mode, const std::string& keys, int payload, int flips) {
  Bytes b;
  put16(b, w - 16);
  put16(b, h - 16);
  b.push_back(static_cast<uint8_t>(mode));
  b.push_back(static_cast<uint8_t>(keys.size()));
  b.push_back(static_cast<uint8_t>(payload));
  b.push_back(static_cast<uint8_t>(flips));
  b.insert(b.end(), keys.begin(), keys.end());
  return b;
}

Bytes recog_block(int pitch, int flags, const std::string& keys, int payload, const std::vector<int>& flips,
                  uint8_t type = 1) {
  const int mode = 1 | flags | (pitch - 8) << 3;
  Bytes b = recog_header(16, 16, mode, keys, payload, static_cast<int>(flips.size() / 2));
  const zp::BlockSpec s = spec_of("SEED", "BIN", payload, 2, 3);
  b.push_back(type);
  for (int i = 0; i < 8; ++i) b.push_back(i < static_cast<int>(s.name.size()) ? static_cast<uint8_t>(s.name[static_cast<size_t>(i)]) : 0);
  for (int i = 0; i < 3; ++i) b.push_back(i < static_cast<int>(s.ext.size()) ? static_cast<uint8_t>(s.ext[static_cast<size_t>(i)]) : 0);
  for (int v : {int{s.total}, int{s.number}, static_cast<int>(s.file_size >> 16), static_cast<int>(s.file_size & 0xFFFF)}) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v & 0xFF));
  }
  b.insert(b.end(), s.payload.begin(), s.payload.end());
  for (int v : flips) put16(b, v);
  return b;
}

bool recog_seeds(const std::string& dir) {
  using zorbel::fuzz::kRecogMaxHeight;
  using zorbel::fuzz::kRecogMaxWidth;
  bool ok = true;
  for (int pitch = 8; pitch <= 11; ++pitch)
    ok = ok && save(dir + "/block_p" + std::to_string(pitch), recog_block(pitch, 0, "", 36, {}));
  ok = ok && save(dir + "/inverted", recog_block(9, 2, "", 18, {}));
  // Flips over the block: damaged lines, -e with a 'j' answer and an ESC later on.
  std::vector<int> flips;
  for (int i = 0; i < 24; ++i) flips.insert(flips.end(), {60 + i * 29, 70 + (i * 13) % 80});
  ok = ok && save(dir + "/damaged", recog_block(8, 0, "", 36, flips));
  ok = ok && save(dir + "/damaged_e", recog_block(8, 4, std::string("\0\0j\0y", 5), 36, flips));
  ok = ok && save(dir + "/esc", recog_block(10, 0, std::string("\0\0\0\x1b", 4), 36, {}));
  // Blocks of a file printed with recovery blocks (mode bit 5): a damaged data
  // block kept line by line, and a recovery block (type byte 0xFE).
  ok = ok && save(dir + "/kept_lines", recog_block(8, 0x20, "", 36, flips));
  ok = ok && save(dir + "/recovery_block", recog_block(9, 0x20, "", 36, {}, 0xFE));

  // Mode A: the same kind of block as raw rows, and a blank and a noisy image.
  const zp::Bitmap page = block_page(spec_of("RAW", "BIN", 18, 1, 1), 8, 20);
  if (page.width > kRecogMaxWidth || page.height > kRecogMaxHeight) return false;
  Bytes raw = recog_header(page.width, page.height, 0, "", 0, 0);
  const Bytes rows = zp::pack_rows(page, (page.width + 7) / 8, false);
  raw.insert(raw.end(), rows.begin(), rows.end());
  ok = ok && save(dir + "/raw_block", raw);
  ok = ok && save(dir + "/blank", recog_header(200, 100, 0, "", 0, 0));
  Bytes noise = recog_header(120, 64, 2, "", 0, 0);
  uint32_t x = 12345;
  for (int i = 0; i < 15 * 64; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<uint8_t>(x >> 16));
  }
  ok = ok && save(dir + "/noise_inverted", noise);
  return ok;
}

// fuzz_info inputs: flags, the info text, then "FRAG" and each fragment.
bool info_seeds(const std::string& dir) {
  struct Case {
    const char* file;
    uint8_t flags;
    const char* info;
    std::vector<std::string> fragments;
  };
  const Case cases[] = {
      {"complete", 1, "DATA DATA.BIN 10 2 2 5\n", {"hello", "world"}},
      {"missing", 1 | 1 << 3, "DATA DATA.BIN 10 2 2 5\n", {"hello", "world"}},
      {"crlf", 0, "A A.TXT 3 3 1 1\r\n", {"a", "b", "c"}},
      {"restored_is_info", 2, "NOTE NOTE.inf 6 2 1 3\n", {"abc", "def"}},
      {"restored_is_fragment", 3, "F F.1 4 2 2 2\n", {"", "zz"}},
      {"empty_fragments", 1, "E E.X 0 1 1 0\n", {""}},
      {"escape", 0, "../up ../up.x 1 1 1 1\n", {"x"}},
      {"negative_no", 1, "N N.DAT 5 1 -3 5\n", {"12345"}},
      {"too_long", 0, "L L.X 99999999999999 1 1 1\n", {"1"}},
      // With the file's identity (the CRC-32 of "helloworld"): joined; the
      // same with a changed fragment; a restored file already complete
      // (the part after the fragments), with a fragment left over.
      {"identity", 1, "DATA DATA.BIN 10 2 2 5 f9eb20ad\n", {"hello", "world"}},
      {"identity_mismatch", 1, "DATA DATA.BIN 10 2 2 5 f9eb20ad\n", {"hello", "World"}},
      {"stale_record", 1 | 1 << 2, "DATA DATA.BIN 10 2 2 5 f9eb20ad\n", {"hello", "world", "helloworld"}},
      {"wrong_size", 1, "S S.BIN 10 3 1 4\n", {"abcd", "efg", "hij"}},
  };
  for (const Case& c : cases) {
    std::string s(1, static_cast<char>(c.flags));
    s += c.info;
    for (const std::string& f : c.fragments) s += zorbel::fuzz::kFragmentMark + f;
    if (!save(dir + "/" + c.file, s)) return false;
  }
  return true;
}

// fuzz_recovery inputs: line records of a data block and of a recovery
// block (its first line a code line), and a bare code line; and sets of
// records made to hold the rebuild, one record after the other.
bool recovery_seeds(const std::string& dir) {
  namespace rc = zorbel::recover;
  const rc::Spread s = rc::spread_for(62, 8, 10, 2);
  rc::LineRecord rec;
  rec.kind = 'R';
  rec.head1.fill('R');
  rec.head2.fill(2);
  rec.lines.push_back(rc::encode_code_line(rc::code_line_for(s, 9, 3)));
  rec.present.push_back(1);
  for (int i = 0; i < 9; ++i) {
    rc::Line l;
    l.fill(static_cast<uint8_t>(i * 29));
    rec.lines.push_back(l);
    rec.present.push_back(i % 3 != 1);
    if (i % 3 == 1) rec.lines.back().fill(0);
  }
  rc::LineRecord data = rec;
  data.kind = 'D';
  data.lines.erase(data.lines.begin());
  data.present.erase(data.present.begin());
  data.present[3] = 2;  // read through a correction: the record's second map
  const rc::Line code = rec.lines[0];
  namespace zs = zorbel::support;
  return save(dir + "/recovery_block", rc::encode_record(rec)) && save(dir + "/data_block", rc::encode_record(data)) &&
         save(dir + "/code_line", Bytes(code.begin(), code.end())) &&
         save(dir + "/hostile_groups", zs::record_stream(zs::many_groups("G", 1))) &&
         save(dir + "/hostile_search", zs::record_stream(zs::outvote_search("S", 24))) &&
         save(dir + "/hostile_no_spare", zs::record_stream(zs::no_spare("T", 2)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds OUTDIR\n");
    return 2;
  }
  const std::string out = argv[1];
  for (const char* t : {"", "/fuzz_pcx", "/fuzz_recog", "/fuzz_info", "/fuzz_recovery"}) mkdir((out + t).c_str(), 0755);
  if (!pcx_seeds(out + "/fuzz_pcx") || !recog_seeds(out + "/fuzz_recog") || !info_seeds(out + "/fuzz_info") ||
      !recovery_seeds(out + "/fuzz_recovery")) {
    std::fprintf(stderr, "fuzz_make_seeds: cannot write the seeds under %s\n", out.c_str());
    return 1;
  }
  return 0;
}
