// peers_tool: the byte work of bench/peers.sh that a shell does badly.
//
//   peers_tool payload SEED SIZE OUT          seeded random bytes
//   peers_tool chunks PAYLOAD PIECE DIR       DIR/c00000.bin ...: a 4-byte record head
//                                             (index, length; 16 bits each, high byte
//                                             first) and up to PIECE payload bytes
//   peers_tool collect PAYLOAD PIECE JOINED OUTPUT...
//                                             finds the records in the raw byte output
//                                             of a symbol reader, checks each against
//                                             the payload, joins them into JOINED
//   peers_tool fragments PAYLOAD PER DIR NAME checks the fragments NAME.1 ... that
//                                             zorbel left in DIR
//
// collect and fragments print one line: "symbols N found K wrong W bytes B",
// where B counts the payload bytes of the records that equal the payload.
// Readers return symbols in any order, so each record carries its index.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "peers_tool: %s\n", text.c_str());
  std::exit(2);
}

Bytes slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spill(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  out.close();
  if (!out) die("cannot write " + path);
}

long number(const char* text, long lo, long hi) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || n < lo || n > hi) die(std::string("bad number ") + text);
  return n;
}

// Park-Miller minimal standard generator: the same bytes for a seed on every machine.
Bytes payload(long seed, long size) {
  uint64_t x = static_cast<uint64_t>(seed) % 2147483646u + 1u;
  Bytes b(static_cast<size_t>(size));
  for (auto& v : b) {
    x = x * 16807u % 2147483647u;
    v = static_cast<uint8_t>(x >> 15);  // the low bits of this generator are its weakest
  }
  return b;
}

size_t symbols_for(const Bytes& data, size_t piece) { return (data.size() + piece - 1) / piece; }

size_t piece_len(const Bytes& data, size_t piece, size_t index) {
  return std::min(piece, data.size() - index * piece);
}

void chunks(const Bytes& data, size_t piece, const std::string& dir) {
  const size_t n = symbols_for(data, piece);
  if (n > 0xFFFF) die("too many symbols");
  for (size_t i = 0; i < n; ++i) {
    const size_t len = piece_len(data, piece, i);
    Bytes rec = {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), static_cast<uint8_t>(len >> 8),
                 static_cast<uint8_t>(len)};
    const auto from = data.begin() + static_cast<std::ptrdiff_t>(i * piece);
    rec.insert(rec.end(), from, from + static_cast<std::ptrdiff_t>(len));
    char name[32];
    std::snprintf(name, sizeof name, "/c%05zu.bin", i);
    spill(dir + name, rec);
  }
  std::printf("%zu\n", n);
}

struct Tally {
  size_t symbols = 0;
  size_t found = 0;  // distinct indices whose bytes equal the payload
  size_t wrong = 0;  // records with a sound head whose bytes differ
  size_t bytes = 0;
};

void report(const Tally& t) { std::printf("symbols %zu found %zu wrong %zu bytes %zu\n", t.symbols, t.found, t.wrong, t.bytes); }

bool same_as_payload(const Bytes& data, size_t piece, size_t index, const uint8_t* p, size_t len) {
  return std::equal(p, p + len, data.begin() + static_cast<std::ptrdiff_t>(index * piece));
}

// The readers write the symbols' bytes back to back (some may add a separator);
// a record starts wherever a head names an index and its exact length. A head that
// does not fit is passed over one byte at a time, so stray bytes cannot derail the rest.
void collect(const Bytes& data, size_t piece, const std::string& joined, const std::vector<std::string>& outputs) {
  Tally t;
  t.symbols = symbols_for(data, piece);
  std::vector<Bytes> got(t.symbols);
  std::vector<bool> have(t.symbols, false);
  for (const auto& path : outputs) {
    const Bytes out = slurp(path);
    size_t p = 0;
    while (p + 4 <= out.size()) {
      const size_t index = static_cast<size_t>(out[p]) << 8 | out[p + 1];
      const size_t len = static_cast<size_t>(out[p + 2]) << 8 | out[p + 3];
      if (index >= t.symbols || len != piece_len(data, piece, index) || p + 4 + len > out.size()) {
        ++p;
        continue;
      }
      const uint8_t* body = out.data() + p + 4;
      if (!same_as_payload(data, piece, index, body, len)) {
        ++t.wrong;
        ++p;
        continue;
      }
      if (!have[index]) {
        have[index] = true;
        got[index].assign(body, body + len);
        ++t.found;
        t.bytes += len;
      }
      p += 4 + len;
    }
  }
  // The joined file holds what the reader returned, in index order; it equals the
  // payload only when every symbol came back.
  Bytes all;
  for (const auto& g : got) all.insert(all.end(), g.begin(), g.end());
  spill(joined, all);
  report(t);
}

void fragments(const Bytes& data, size_t per, const std::string& dir, const std::string& name) {
  Tally t;
  t.symbols = symbols_for(data, per);
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string file = e.path().filename().string();
    if (file.rfind(name + ".", 0) != 0) continue;
    const std::string tail = file.substr(name.size() + 1);
    if (tail.empty() || tail.find_first_not_of("0123456789") != std::string::npos) continue;
    const size_t no = std::stoul(tail);
    const Bytes frag = slurp(e.path().string());
    if (no < 1 || no > t.symbols || frag.size() != piece_len(data, per, no - 1) ||
        !same_as_payload(data, per, no - 1, frag.data(), frag.size())) {
      ++t.wrong;
      continue;
    }
    ++t.found;
    t.bytes += frag.size();
  }
  report(t);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 4 && a[0] == "payload") {
    spill(a[3], payload(number(argv[2], 0, 2147483646), number(argv[3], 1, 1L << 30)));
  } else if (a.size() == 4 && a[0] == "chunks") {
    chunks(slurp(a[1]), static_cast<size_t>(number(argv[3], 1, 65535)), a[3]);
  } else if (a.size() >= 5 && a[0] == "collect") {
    collect(slurp(a[1]), static_cast<size_t>(number(argv[3], 1, 65535)), a[3], {a.begin() + 4, a.end()});
  } else if (a.size() == 5 && a[0] == "fragments") {
    fragments(slurp(a[1]), static_cast<size_t>(number(argv[3], 1, 65535)), a[3], a[4]);
  } else {
    die("usage: see the head of bench/peers/peers_tool.cpp");
  }
  return 0;
}
