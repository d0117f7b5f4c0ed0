// fuzz_pcx: the input is a PCX file. It runs through the header check and the
// loader with a budget of a few lines, so eviction and re-decoding from the
// second handle run; then a sweep of getpixel and getpoint at sampled positions,
// borders and outside included, once plain and once inverted, checked against
// each other and against the first reading of every position.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bodies.hpp"
#include "sandbox.hpp"
#include "zorbel/console.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/image.hpp"

namespace zorbel::fuzz {

namespace {

constexpr char kImage[] = "in.pcx";
// At most this many positions a side: a header may claim 65535 x 65535 and
// every sample may re-decode a line, so the sweep samples rather than covers.
constexpr int kSweepSide = 16;
// No more than this many bytes of resident lines, whatever the header says.
constexpr std::size_t kMaxBudget = 64 * 1024;

// Sample coordinates over [-2, n + 1]: both borders, just outside, and evenly between.
std::vector<int> sample_axis(int n) {
  std::vector<int> v = {-2, -1, 0, 1, n - 2, n - 1, n, n + 1};
  const int step = std::max(1, n / (kSweepSide - 8));
  for (int i = 2; i < n - 2; i += step) v.push_back(i);
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

bool outside(const LineStore& s, int x, int y) { return x < 0 || y < 0 || x >= s.picturex - 1 || y >= s.picturey; }

// The budget in whole lines, taken from a filler byte the reader never looks at.
std::size_t budget_for(const uint8_t* data, std::size_t size) {
  if (size < kPcxHeaderSize) return 0;
  const PCXFileHDR h = pcx_header_from_bytes(data);
  const std::size_t line = static_cast<std::size_t>(h.pixPlanes) * h.picBytes;
  return std::min(kMaxBudget, line * (h.filler[59] % 48u));
}

// The bytes of the sampled positions, decoded here on their own from the
// file bytes: a count byte (top two bits set) repeats the next byte, a run is
// cut at the line end, and every byte after the end of the file is 0xFF.
// Returns, per sampled line, the byte of each index in `idx` (sorted).
std::vector<std::vector<uint8_t>> reference_bytes(const uint8_t* data, std::size_t size, int lineCnt,
                                                  const std::vector<int>& idx, const std::vector<int>& lines) {
  std::vector<std::vector<uint8_t>> out(lines.size(), std::vector<uint8_t>(idx.size(), 0xFF));
  std::size_t pos = kPcxHeaderSize;
  std::size_t next_line = 0;  // index into `lines` of the next sampled line
  for (int y = 0; next_line < lines.size(); ++y) {
    std::vector<uint8_t>* keep = lines[next_line] == y ? &out[next_line++] : nullptr;
    // Sets bytes [n, n + k) of the kept line to v.
    auto put = [&](int n, int k, uint8_t v) {
      if (keep == nullptr) return;
      for (auto it = std::lower_bound(idx.begin(), idx.end(), n); it != idx.end() && *it < n + k; ++it)
        (*keep)[static_cast<std::size_t>(it - idx.begin())] = v;
    };
    // At the end of the file the rest of the line, and every later line, stays 0xFF.
    int n = 0;
    while (n < lineCnt && pos < size) {
      const uint8_t c = data[pos++];
      if ((c & 0xC0) != 0xC0) {
        put(n++, 1, c);
        continue;
      }
      if (pos >= size) break;
      const int k = std::min(c & 0x3F, lineCnt - n);
      put(n, k, data[pos++]);
      n += k;
    }
  }
  return out;
}

std::string sweep(LineStore& store, const uint8_t* data, std::size_t size) {
  const std::vector<int> xs = sample_axis(store.picturex);
  const std::vector<int> ys = sample_axis(store.picturey);
  std::vector<int> idx, lines;
  for (int x : xs)
    if (x >= 0 && x < store.picturex - 1) idx.push_back(x >> 3);
  idx.erase(std::unique(idx.begin(), idx.end()), idx.end());
  for (int y : ys)
    if (y >= 0 && y < store.picturey) lines.push_back(y);
  const auto ref = reference_bytes(data, size, store.lineCnt, idx, lines);

  std::vector<int> first;
  store.xorflag = 0;
  for (int y : ys) {
    for (int x : xs) {
      const int p = getpixel(store, x, y);
      if (p != 0 && p != 1) return "getpixel gave a value other than 0 or 1";
      if (outside(store, x, y) && p != 1) return "outside the image read as paper";
      if (!outside(store, x, y)) {
        const auto li = static_cast<std::size_t>(std::lower_bound(lines.begin(), lines.end(), y) - lines.begin());
        const auto bi = static_cast<std::size_t>(std::lower_bound(idx.begin(), idx.end(), x >> 3) - idx.begin());
        if (p != ((ref[li][bi] >> (7 - (x & 7))) & 1)) return "a pixel differs from the file's own bytes";
      }
      first.push_back(p);
      if (getpoint(store, x, y, 0) != p) return "getpoint level 0 differs from getpixel";
      const int p1 = getpoint(store, x, y, 1);
      if (p1 < p || p1 > 1) return "getpoint level 1 is not the pixel OR its neighbour";
      const int p8 = getpoint(store, x, y, 8);
      if (p8 != 0 && p8 != 1) return "getpoint level 8 gave a value other than 0 or 1";
    }
  }
  // Inverted and in the opposite order, so other lines are evicted and read again.
  store.xorflag = 1;
  std::size_t i = first.size();
  for (auto yi = ys.rbegin(); yi != ys.rend(); ++yi) {
    for (auto xi = xs.rbegin(); xi != xs.rend(); ++xi) {
      const int p = getpixel(store, *xi, *yi);
      if (p != 1 - first[--i]) return "a pixel read inverted after eviction is not the inverse of its first reading";
    }
  }
  store.xorflag = 0;
  return "";
}

std::string run_image(const Observer& con, LineStore& store, const uint8_t* data, std::size_t size, std::size_t budget) {
  int filefound = 0;
  const int valid = Valid_PCX(con, &filefound, kImage);
  if (valid != 0) return filefound == 0 ? "" : "a refused header counted as found";
  if (PCXRead(con, store, kImage, budget) != 0) return "";
  if (store.picturex < 1 || store.picturey < 1) return "PCXRead accepted an empty image";
  store.virtfd = std::fopen(kImage, "rb");
  if (store.virtfd == nullptr) return "the image cannot be opened a second time";
  std::string fault;
  try {
    fault = sweep(store, data, size);
  } catch (const Fatal&) {
    // Too small a budget for even one line: the reader ends the run, as it should.
  }
  std::fclose(store.virtfd);
  store.virtfd = nullptr;
  release_store(store);
  if (!store.lineptrptr.empty() || store.picturey != 0) return "release_store left lines behind";
  return fault;
}

}  // namespace

std::string fuzz_pcx_body(const uint8_t* data, std::size_t size) {
  return in_sandbox([&] {
    std::string sink;
    Console con = make_test_console(&sink);
    const Observer obs = console_observer(con);
    LineStore store;
    std::string fault;
    if (!write_file(kImage, data, size)) return std::string("cannot write the input file");
    try {
      fault = run_image(obs, store, data, size, budget_for(data, size));
    } catch (const Fatal&) {
      // The line tables could not be allocated: the reader's fatal error.
    } catch (...) {
      if (store.virtfd != nullptr) std::fclose(store.virtfd);
      throw;
    }
    if (store.virtfd != nullptr) std::fclose(store.virtfd);
    return fault;
  });
}

}  // namespace zorbel::fuzz
