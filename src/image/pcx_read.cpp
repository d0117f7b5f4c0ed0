// Loading an image into the line store: one sequential pass that decodes
// every line and records where each one starts in the file, keeping as many
// decoded lines as the budget and the heap allow.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "rle_line.hpp"
#include "store_limits.hpp"
#include "zorbel/report.hpp"
#include "zorbel/text.hpp"
#include "zorbel/fatal.hpp"
#include "zorbel/image.hpp"

namespace zorbel {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The per-line tables, or a fatal error when the heap refuses them.
void allocate_tables(LineStore& store, int picturey) {
  try {
    store.lineptrptr.assign(static_cast<std::size_t>(picturey), nullptr);
    store.buffers.resize(static_cast<std::size_t>(picturey));
    store.lseekptr.assign(static_cast<std::size_t>(picturey), 0L);
  } catch (const std::bad_alloc&) {
    release_store(store);
    throw Fatal{cp437("FEHLER: kein DOS-Speicher mehr da")};
  } catch (const std::length_error&) {
    release_store(store);
    throw Fatal{cp437("FEHLER: kein DOS-Speicher mehr da")};
  }
}

// The reader's sizes are 16-bit values: a header that claims more is outside
// what it supports.
constexpr int kMaxExtent = 32767;
// Lines past the end of the file's data are blank: they take no buffer of
// their own, only the first of them get buffers, which then serve all of them
// in turn (a contour walk or a column needs a few lines at a time).
constexpr int kBlankPool = 64;

// Lines that can start before the end of `data` bytes of code: every line
// before the last of them is whole, and a whole line takes at least a run
// (two bytes) for each 63 of its bytes and a byte or a run for the rest.
std::size_t data_lines_at_most(std::size_t data, std::size_t lineCnt) {
  const std::size_t rest = lineCnt % 63;
  const std::size_t least = 2 * (lineCnt / 63) + (rest < 2 ? rest : 2);
  if (data == 0) return 0;
  if (least == 0) return SIZE_MAX;
  return (data - 1) / least + 1;
}

// Line buffers for y = 0, 1, 2, ..., handed out while the file is decoded,
// until one is refused, by the budget or by the heap. Then nine buffers go
// back, so that the heap keeps some room for what the search needs later; the
// lines without a buffer are served by eviction in getpixel. The buffers come
// from one block for all the lines that can get one (within the budget, and
// no more than the file's code can fill): one allocation instead of one a
// line. Only when the heap refuses the block (or a file grows while it is
// read) is each line's buffer allocated on its own, as it is reached.
struct LineBuffers {
  std::size_t line = 0;
  std::size_t budget = 0;
  std::size_t resident = 0;  // never above budget, so budget - resident cannot wrap
  bool refused = false;
  std::size_t block_lines = 0;  // lines 0 .. block_lines - 1 have their place in store.block

  void make_block(LineStore& store, std::size_t lines, std::size_t code_bytes) {
    std::size_t n = std::min(lines, data_lines_at_most(code_bytes, line));
    const auto pool = static_cast<std::size_t>(kBlankPool);
    n = n > SIZE_MAX - pool ? SIZE_MAX : n + pool;
    n = std::min(n, lines);
    if (line > 0) n = std::min(n, budget / line);
    store.block.reset(new (std::nothrow) uint8_t[n * line]);
    block_lines = store.block ? n : 0;
  }

  uint8_t* take(const Observer& obs, LineStore& store, int y) {
    if (refused) return nullptr;
    const auto i = static_cast<std::size_t>(y);
    uint8_t* buf = nullptr;
    if (line <= budget - resident) {
      if (i < block_lines) {
        buf = store.block.get() + i * line;
      } else {
        buf = new (std::nothrow) uint8_t[line];
        store.buffers[i].reset(buf);
      }
    }
    if (buf == nullptr) {
      refused = true;
      pr_Info(obs, format437("Virtueller Speicher für y>=%d", y - 10));
      if (y >= 10)
        for (int k = y - 1; k >= y - 9; --k) {
          store.buffers[static_cast<std::size_t>(k)].reset();
          store.lineptrptr[static_cast<std::size_t>(k)] = nullptr;
        }
      return nullptr;
    }
    store.lineptrptr[i] = buf;
    resident += line;
    return buf;
  }
};

// The first pass reads the file in large pieces; a re-decoded line is short,
// and a small buffer leaves the rest of stdio's for the next one.
constexpr std::size_t kPassBuffer = std::size_t{1} << 16;
constexpr std::size_t kLineBuffer = 512;

// A line whose code is the same bytes as the line before's decodes to the
// same bytes (a line's decoding depends on its code alone): copied, not
// decoded again. On a printed page most lines repeat the one above, row by
// row of a dot. `code` is how many bytes the line before took, `prev` its
// bytes (null when it has no buffer). False when the line must be decoded.
bool repeat_line(LineSource& src, long code, const uint8_t* prev, uint8_t* out, int lineCnt) {
  if (code <= 0 || (out != nullptr && prev == nullptr)) return false;
  // Both codes within the buffer: the line before's ends where this one starts.
  if (src.p - src.buf < code || src.end - src.p < code) return false;
  const auto n = static_cast<std::size_t>(code);
  if (std::memcmp(src.p - n, src.p, n) != 0) return false;
  if (out != nullptr) std::memcpy(out, prev, static_cast<std::size_t>(lineCnt));
  src.p += n;
  return true;
}

}  // namespace

int PCXRead(const Observer& obs, LineStore& store, const char* fname, std::size_t budget) {
  release_store(store);
  FileOpen why = FileOpen::ok;
  FilePtr f(fopen_image_file(fname, &why));
  if (!f) return -1;
  uint8_t raw[kPcxHeaderSize];
  if (std::fread(raw, 1, sizeof raw, f.get()) != sizeof raw) return -1;
  store.PCXInfo = pcx_header_from_bytes(raw);
  const PCXFileHDR& h = store.PCXInfo;

  // Several planes follow each other in a line; x runs on across them, which
  // gives (width - 1) * planes + 1 positions, not width * planes. The fields
  // have 16 bits and the plane count 8, so no product here reaches 2^24.
  const int picturex = (h.maxX - h.minX) * h.pixPlanes + 1;
  const int picturey = h.maxY - h.minY + 1;
  const int lineCnt = h.pixPlanes * h.picBytes;
  if (h.pixPlanes < 1 || picturex < 1 || picturey < 1 || lineCnt < bytes_needed(picturex)) return -1;
  if (picturex > kMaxExtent || picturey > kMaxExtent || lineCnt > kMaxExtent) return -1;

  allocate_tables(store, picturey);
  store.planes = h.pixPlanes;
  store.picturex = picturex;
  store.picturey = picturey;
  store.lineCnt = lineCnt;
  store.datalines = picturey;

  LineBuffers buffers{static_cast<std::size_t>(lineCnt), budget};
  struct stat st{};
  const bool sized = ::fstat(fileno(f.get()), &st) == 0 && st.st_size >= kPcxHeaderSize;
  buffers.make_block(store, static_cast<std::size_t>(picturey),
                     sized ? static_cast<std::size_t>(st.st_size - kPcxHeaderSize) : SIZE_MAX);
  uint8_t pass[kPassBuffer];
  LineSource src(f.get(), kPcxHeaderSize, pass, sizeof pass);
  const uint8_t* prev = nullptr;  // the line before's bytes, when it has a buffer
  long prev_code = 0;              // and the bytes of code it took
  // Lines repeat on a clean page, where the plain loop's branches are
  // predicted well and it is the faster; a scan's lines never repeat, and
  // there the branchless loop is (bench_page: PCXRead of either page).
  int steady = 0;  // 64 after a line that repeated the one before, one less each line after
  for (int y = 0; y < picturey; ++y) {
    const auto i = static_cast<std::size_t>(y);
    const long start = src.pos();
    store.lseekptr[i] = start;
    if (store.datalines == picturey && src.at_end()) store.datalines = y;
    uint8_t* buf = y < store.datalines + kBlankPool ? buffers.take(obs, store, y) : nullptr;
    const bool repeated = repeat_line(src, prev_code, prev, buf, lineCnt);
    if (!repeated) decode_line(src, buf, lineCnt, steady == 0);  // past the data: all 0xFF at once
    steady = repeated ? 64 : std::max(steady - 1, 0);
    prev = buf;
    prev_code = src.pos() - start;
  }
  return 0;
}

// A failed seek is read as the end of the file: the line then holds 0xFF
// bytes rather than bytes of some other line.
int PCXline(LineStore& store, int y, std::FILE* datfile) {
  if (y < 0 || y >= store.picturey) return 0;
  const auto i = static_cast<std::size_t>(y);
  uint8_t* buf = store.lineptrptr[i];
  if (buf == nullptr) return 0;
  if (y >= store.datalines) {
    // Past the data every byte reads as 0xFF; no need to go to the file.
    std::memset(buf, 0xFF, static_cast<std::size_t>(store.lineCnt));
    return 0;
  }
  if (datfile == nullptr) return 0;
  uint8_t bytes[kLineBuffer];
  LineSource src(datfile, store.lseekptr[i], bytes, sizeof bytes);
  if (std::fseek(datfile, store.lseekptr[i], SEEK_SET) != 0) src.ended = true;
  decode_line(src, buf, store.lineCnt);
  return 0;
}

}  // namespace zorbel
