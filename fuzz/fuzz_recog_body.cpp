// fuzz_recog: the column search with dorecog over a small image, as the
// driver runs it for one image, with the console's keys scripted.
//
//   byte 0-1  width  (mode A), 16..kRecogMaxWidth
//   byte 2-3  height (mode A), 16..kRecogMaxHeight
//   byte 4    bit 0 mode (0 A: raw pixels, 1 B: a printed block), bit 1 -i,
//             bit 2 -e, bits 3-4 mark pitch 8..11 (mode B), bit 5 the block
//             is of a file printed with recovery blocks (mode B: marked 'R',
//             its lines kept as the program keeps them)
//   byte 5    key script length 0..15
//   byte 6    payload bytes (mode B), 0..90
//   byte 7    pixel flips (mode B), 0..255
//   then      the key script: 0 = no key waiting now, any other byte = that key
//   mode A    packed rows, most significant bit leftmost, missing bytes paper
//   mode B    type (0xFF calibration, 0xFE recovery block, else data), name[8],
//             ext[3], total, number, size (big-endian), the payload, then
//             (x, y) of each flip, two bytes each
//
// Afterwards every info file is whole and names a stored fragment or record;
// every record (NAME.N.part, NAME.R.rcvr) is well formed; an undamaged block
// with a plain name and no keys pressed is stored exactly; and without -e a
// stored fragment of a printed block, damaged or not, is its payload.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bodies.hpp"
#include "sandbox.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/block.hpp"
#include "zorbel/format.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recover.hpp"
#include "zorbel/sim.hpp"
#include "zorbel/run.hpp"
#include "zorbel/state.hpp"

namespace zorbel::fuzz {

namespace {

namespace zp = zorbel::print;

constexpr int kMargin = 40;
constexpr int kMaxPayload = 90;

// Reads the input front to back; past its end every byte is 0.
struct Reader {
  const uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  int u16() { return byte() | byte() << 8; }
  int be16() { return byte() << 8 | byte(); }
};

// The scripted keyboard: kbhit looks at the next script byte; a 0 there is a
// moment with no key and is used up by the look.
struct Script {
  std::string keys;
  std::size_t pos = 0;
};

KeySource scripted(const std::shared_ptr<Script>& s) {
  KeySource k;
  k.kbhit = [s] {
    if (s->pos >= s->keys.size()) return false;
    if (s->keys[s->pos] != '\0') return true;
    ++s->pos;
    return false;
  };
  k.getch = [s] {
    while (s->pos < s->keys.size() && s->keys[s->pos] == '\0') ++s->pos;
    return s->pos < s->keys.size() ? static_cast<unsigned char>(s->keys[s->pos++]) : '\r';
  };
  return k;
}

bool ends_with(const std::string& s, const char* tail) {
  const std::string t(tail);
  return s.size() > t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

bool plain_name(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// A field of `n` bytes up to its first NUL.
std::string field(Reader& in, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(in.byte()));
  return s.substr(0, s.find('\0'));
}

struct Image {
  zp::BlockSpec blockdef;  // mode B: the block as printed
  bool printed = false;
  int flips = 0;
};

// Mode A: the rows as they come, paper where the input ends.
void raw_image(Reader& in, int w, int h, LineStore& store) {
  const int bpl = (w + 7) / 8;
  std::vector<uint8_t> rows(static_cast<std::size_t>(bpl) * static_cast<std::size_t>(h), 0);
  for (uint8_t& b : rows) b = in.byte();
  store_from_rows(store, w, h, bpl, rows.data());
}

// Mode B: one printed block with paper around it, then single pixels flipped.
void printed_image(Reader& in, int pitch, bool inverted, bool recovery, int payload, int flips, Image* img,
                   LineStore& store) {
  zp::BlockSpec& blockdef = img->blockdef;
  const uint8_t type = in.byte();  // now and then a calibration or a recovery block
  blockdef.type = type == 0xFF ? 0 : type == 0xFE ? 2 : 1;
  blockdef.name = field(in, 8);
  blockdef.ext = field(in, 3);
  blockdef.total = static_cast<uint16_t>(in.be16());
  blockdef.number = static_cast<uint16_t>(in.be16());
  blockdef.file_size = static_cast<uint32_t>(in.be16()) << 16;
  blockdef.file_size |= static_cast<uint32_t>(in.be16());
  blockdef.per_block = static_cast<uint16_t>(payload);
  for (int i = 0; i < payload; ++i) blockdef.payload.push_back(in.byte());
  if (blockdef.type == 0) blockdef = zp::calibration_block();
  if (recovery && blockdef.type != 0) {
    blockdef.mark = format::kMarkRecovery;
    blockdef.identity = 0x5eed0001u;
  }

  const zp::PrintLayout lay = zp::layout_for_pitch(pitch);
  const auto lines = zp::block_lines(blockdef);
  zp::Bitmap page(zp::block_width(lay) + 2 * kMargin,
                  zp::block_height(lay, static_cast<int>(lines.size())) + 2 * kMargin);
  zp::draw_block(page, lay, kMargin, kMargin, lines);
  for (int i = 0; i < flips; ++i) {
    const int x = in.u16() % page.width;
    const int y = in.u16() % page.height;
    page.set(x, y, page.get(x, y) ^ 1);
  }
  zorbel::sim::store_from_bitmap(store, page, inverted);
  img->printed = true;
  img->flips = flips;
}

// Every info file is whole and names a fragment or a record that exists, and
// every record reads back.
std::string check_files() {
  const std::vector<std::string> files = list_here();
  for (const std::string& name : files) {
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".inf") != 0) continue;
    InfoLine info;
    if (read_info(Dir{}, name.c_str(), &info) != 0) return "an info file the reader itself refuses: " + name;
    if (info.block_name + ".inf" != name) return "an info file under another base name: " + name;
    // A block kept line by line, or a recovery block, has a record instead.
    const std::string frag = info.block_name + "." + std::to_string(info.block_no);
    const bool record = std::any_of(files.begin(), files.end(), [&](const std::string& f) {
      return f.rfind(info.block_name + ".", 0) == 0 && (ends_with(f, ".part") || ends_with(f, ".rcvr"));
    });
    if (!std::binary_search(files.begin(), files.end(), frag) && !record)
      return "an info file without its fragment: " + name;
  }
  for (const std::string& name : files) {
    if (!ends_with(name, ".part") && !ends_with(name, ".rcvr")) continue;
    std::string bytes;
    recover::LineRecord rec;
    if (!read_file(name, &bytes) ||
        !recover::parse_record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &rec))
      return "a record the reader itself cannot read back: " + name;
  }
  return "";
}

// An undamaged block with a plain name, read without keys, is stored exactly.
std::string check_clean_block(const Image& img, bool keys) {
  const zp::BlockSpec& s = img.blockdef;
  if (!img.printed || img.flips != 0 || keys || s.type != 1 || !plain_name(s.name) || !plain_name(s.ext)) return "";
  std::string stored;
  if (!read_file(s.name + "." + std::to_string(s.number), &stored)) return "an undamaged block was not stored";
  if (stored != std::string(s.payload.begin(), s.payload.end())) return "an undamaged block was stored with other bytes";
  return "";
}

// Without -e a stored fragment passed every line and block check, so it holds
// the printed payload, however the block was damaged or which keys were pressed.
std::string check_stored_blocks(const Image& img, const std::string& tempname) {
  const zp::BlockSpec& s = img.blockdef;
  if (!img.printed) return "";
  const std::string payload(s.payload.begin(), s.payload.end());
  for (const std::string& name : list_here()) {
    if (name == tempname || ends_with(name, ".inf") || ends_with(name, ".part") || ends_with(name, ".rcvr")) continue;
    if (s.type != 1) return "a fragment was stored from a block that is no data block: " + name;
    if (plain_name(s.name) && name != s.name + "." + std::to_string(s.number))
      return "a block was stored under another name: " + name;
    std::string stored;
    if (!read_file(name, &stored) || stored != payload) return "a stored fragment differs from the printed payload: " + name;
  }
  return "";
}

std::string run_input(const uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const int w = 16 + in.u16() % (kRecogMaxWidth - 15);
  const int h = 16 + in.u16() % (kRecogMaxHeight - 15);
  const uint8_t mode = in.byte();
  const int nkeys = in.byte() % 16;
  const int payload = in.byte() % (kMaxPayload + 1);
  const int flips = in.byte();
  auto script = std::make_shared<Script>();
  for (int i = 0; i < nkeys; ++i) script->keys.push_back(static_cast<char>(in.byte()));

  std::string sink;
  Run run;
  run.con = make_test_console(&sink, scripted(script));
  run.store.flags.xorflag = (mode >> 1) & 1;
  run.store.flags.ignore_switch = (mode >> 2) & 1;
  LineStore store;
  store.xorflag = run.store.flags.xorflag;
  Image img;
  if (mode & 1) {
    printed_image(in, 8 + ((mode >> 3) & 3), run.store.flags.xorflag != 0, (mode & 0x20) != 0, payload, flips, &img,
                  store);
  } else {
    raw_image(in, w, h, store);
  }

  make_tempname(run.store);
  // The program's steps: blocks marked 'R' keep their lines as records.
  const BlockSteps steps = fragment_steps();
  zorbel::Reader rd(store, console_observer(run.con));
  rd.ignore_switch = run.store.flags.ignore_switch;
  PageResult page;
  try {
    column_search(rd, dorecog, &page, [&](Attempt& a) { store_attempt(run.store, a, steps); });
  } catch (const Fatal&) {
    // A fatal error ends the run; the driver then closes the temporary file.
  }
  finish_tempfile(run.store);
  // Triage: ZORBEL_FUZZ_SHOW=1 shows what the reader said about the input.
  if (std::getenv("ZORBEL_FUZZ_SHOW") != nullptr) std::fprintf(stderr, "%s", sink.c_str());
  std::string fault = check_files();
  if (fault.empty()) fault = check_clean_block(img, nkeys != 0);
  if (fault.empty() && run.store.flags.ignore_switch == 0) fault = check_stored_blocks(img, run.store.tmp.tempname);
  return fault;
}

}  // namespace

std::string fuzz_recog_body(const uint8_t* data, std::size_t size) {
  return in_sandbox([&] { return run_input(data, size); });
}

}  // namespace zorbel::fuzz
