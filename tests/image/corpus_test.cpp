// The shared corpus of PCX files written by other programs: every file the
// reader accepts decodes exactly as its reference, and the odd ones get the
// right refusal.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "image_test_util.hpp"
#include "zorbel/codes.hpp"

namespace zorbel {
namespace {

using namespace zorbel::support;
namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(ZORBEL_SOURCE_DIR) / ".." / "shared" / "pcx-corpus";

std::vector<fs::path> corpus_files() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kCorpus))
    if (e.path().extension() == ".pcx") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The number after "key": in the sidecar (every key used here occurs once).
long json_number(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\":");
  if (at == std::string::npos) throw std::runtime_error("no " + key);
  return std::stol(json.substr(at + key.size() + 3));
}

struct Sidecar {
  long manufacturer, encoding, planes, bpl, xmin, xmax, ymin, ymax;
  bool complete;
};

Sidecar read_sidecar(const fs::path& pcx) {
  const Bytes b = read_bytes(pcx.string() + ".json");
  const std::string j(b.begin(), b.end());
  return {json_number(j, "manufacturer"), json_number(j, "encoding"), json_number(j, "planes"),
          json_number(j, "bytes_per_line"), json_number(j, "xmin"),      json_number(j, "xmax"),
          json_number(j, "ymin"),           json_number(j, "ymax"),      j.find("\"complete\": false") == std::string::npos};
}

#define SKIP_WITHOUT_CORPUS() \
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no PCX corpus at " << kCorpus

// What the reader does with each file, taken from the sidecar's header
// fields: the header check refuses a wrong mark or encoding and a file
// without planes; the store refuses lines shorter than the positions they
// must hold ((xmax - xmin) * planes bits). Everything else decodes as the
// reference, the part a short file lacks as 0xFF.
TEST(PcxCorpus, EveryFileDecodesAsItsReference) {
  SKIP_WITHOUT_CORPUS();
  int decoded = 0;
  for (const fs::path& pcx : corpus_files()) {
    SCOPED_TRACE(pcx.filename().string());
    const Sidecar s = read_sidecar(pcx);
    const int want_check = s.manufacturer != 10 || s.encoding != 1 || s.planes == 0 ? kPcxBadHeader : 0;
    const bool want_refusal =
        s.xmax < s.xmin || s.ymax < s.ymin || s.planes * s.bpl * 8 < (s.xmax - s.xmin) * s.planes;

    BoxConsole bc;
    int filefound = 0;
    ASSERT_EQ(Valid_PCX(bc.obs, &filefound, pcx.c_str()), want_check);
    if (want_check != 0) {
      ASSERT_EQ(bc.boxes.size(), 1u);
      // The path is longer than a box shows; the transcript has it whole.
      EXPECT_NE(bc.transcript.find(pcx.string() + (s.manufacturer != 10 ? " ist keine Bilddatei"
                                                                          : " ist keine gültige PCX-Datei")),
                std::string::npos);
      continue;
    }
    EXPECT_TRUE(bc.boxes.empty());

    LineStore store;
    const int r = PCXRead(bc.obs, store, pcx.c_str(), SIZE_MAX);
    if (want_refusal) {
      EXPECT_EQ(r, -1);
      continue;
    }
    ASSERT_EQ(r, 0);
    const auto size = static_cast<std::size_t>((s.ymax - s.ymin + 1) * s.planes * s.bpl);
    Bytes want = read_bytes(pcx.string() + ".raw");
    if (s.complete) {
      ASSERT_EQ(want.size(), size);
    } else {
      ASSERT_LT(want.size(), size);
      want.resize(size, 0xFF);
    }
    EXPECT_EQ(store.picturex, (s.xmax - s.xmin) * s.planes + 1);
    EXPECT_EQ(store.picturey, s.ymax - s.ymin + 1);
    EXPECT_TRUE(store_bytes(store) == want) << "decoded lines differ from the reference";
    ++decoded;
  }
  if (decoded == 0) GTEST_SKIP() << "no decodable file in the corpus";
}

// The same files through a store of three resident lines: every pixel,
// read row by row and with the vote, comes out of the reference bytes.
TEST(PcxCorpus, EvictingStoreReadsTheReferencePixels) {
  SKIP_WITHOUT_CORPUS();
  for (const fs::path& pcx : corpus_files()) {
    SCOPED_TRACE(pcx.filename().string());
    const Sidecar s = read_sidecar(pcx);
    if (s.manufacturer != 10 || s.encoding != 1 || s.planes == 0) continue;
    BoxConsole bc;
    LineStore full;
    if (PCXRead(bc.obs, full, pcx.c_str(), SIZE_MAX) != 0) continue;
    LineStore store;
    ASSERT_EQ(PCXRead(bc.obs, store, pcx.c_str(), std::size_t(3) * static_cast<std::size_t>(full.lineCnt)), 0);
    store.virtfd = std::fopen(pcx.c_str(), "rb");
    ASSERT_NE(store.virtfd, nullptr);

    Bytes ref = read_bytes(pcx.string() + ".raw");
    ref.resize(static_cast<std::size_t>(full.picturey) * static_cast<std::size_t>(full.lineCnt), 0xFF);
    const auto bit = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= full.picturex - 1 || y >= full.picturey) return 1;
      const uint8_t b = ref[static_cast<std::size_t>(y) * static_cast<std::size_t>(full.lineCnt) +
                            static_cast<std::size_t>(x / 8)];
      return (b >> (7 - x % 8)) & 1;
    };
    for (int y = -1; y <= store.picturey; ++y)
      for (int x = -1; x <= store.picturex; ++x) ASSERT_EQ(getpixel(store, x, y), bit(x, y)) << x << "," << y;
    // Down the columns of a band, with the vote, reloading all the way.
    for (int x = 0; x < std::min(store.picturex, 24); ++x)
      for (int y = 0; y < store.picturey; ++y) ASSERT_EQ(getpoint(store, x, y, 8), getpoint(full, x, y, 8));
    std::fclose(store.virtfd);
    store.virtfd = nullptr;
  }
}

// The odd files by name, so that a change of the sidecars cannot hide them.
TEST(PcxCorpus, OddFilesAreRefused) {
  SKIP_WITHOUT_CORPUS();
  struct Case {
    const char* file;
    int check;  // Valid_PCX
    int read;   // PCXRead, when the check passes
  };
  const Case cases[] = {
      {"commons-imaging_1plane1bppUncompressed.pcx", kPcxBadHeader, 0},  // stored, encoding 0
      {"pillow_ossfuzz-4836216264589312.pcx", kPcxBadHeader, 0},          // encoding 32
      {"pillow_pcx_overrun.pcx", 0, -1},                                  // 52 line bytes for 447 pixels
      {"pillow_pil184.pcx", 0, 0},                                        // origin 1,1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path pcx = kCorpus / c.file;
    if (!fs::exists(pcx)) continue;
    BoxConsole bc;
    int filefound = 0;
    EXPECT_EQ(Valid_PCX(bc.obs, &filefound, pcx.c_str()), c.check);
    if (c.check != 0) {
      ASSERT_EQ(bc.boxes.size(), 1u);
      // The path is longer than a box shows; the transcript has it whole.
      EXPECT_NE(bc.transcript.find(pcx.string() + " ist keine gültige PCX-Datei"), std::string::npos);
      continue;
    }
    LineStore store;
    EXPECT_EQ(PCXRead(bc.obs, store, pcx.c_str(), SIZE_MAX), c.read);
  }
}

}  // namespace
}  // namespace zorbel
