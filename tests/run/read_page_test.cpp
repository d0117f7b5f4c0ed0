// The reading face: a page in memory, 1-bit or gray, upright or printed
// light on dark, gives every block it holds as values, the same attempts and
// the same events as the program's reading of that page from a PCX file; a
// view that is no page is an error value, never a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_fixture.hpp"
#include "support/scratch.hpp"
#include "zorbel/block.hpp"
#include "zorbel/print.hpp"
#include "zorbel/read.hpp"

namespace zorbel::test {
namespace {

namespace zp = zorbel::print;

struct Printed {
  std::vector<uint8_t> data;
  zp::JobPlan plan;
  zp::Bitmap page;  // page 1
};

Printed printed(size_t size, uint32_t seed) {
  Printed p;
  const std::string bytes = support::random_bytes(size, seed);
  p.data.assign(bytes.begin(), bytes.end());
  zp::JobOptions o;
  o.file = "FACE.BIN";
  o.dpi = 200;
  o.label = false;
  p.plan = zp::job_plan(o, p.data);
  p.page = zp::job_page(p.plan, p.data, 0);
  return p;
}

// What a reading gives, for comparing: each attempt's result, place and block.
std::vector<std::string> outline(const PageResult& r) {
  std::vector<std::string> out;
  for (const Attempt& a : r.attempts) {
    std::string s = std::to_string(a.result) + "@" + std::to_string(a.x) + "," + std::to_string(a.y) + "+" +
                    std::to_string(a.dx) + "x" + std::to_string(a.dy);
    if (a.result == kBlockAccepted)
      s += " " + a.blk.filename + "#" + std::to_string(a.blk.block_no) + ":" +
           std::string(a.blk.payload.begin(), a.blk.payload.end());
    out.push_back(s);
  }
  return out;
}

int accepted(const PageResult& r) {
  int n = 0;
  for (const Attempt& a : r.attempts) n += a.result == kBlockAccepted;
  return n;
}

// The events of the column search alone: a file's own texts (name, size,
// planes) come before it, the end of the search in the file after it.
std::vector<Event> search_only(const std::vector<Event>& all) {
  std::vector<Event> out;
  bool searching = false;
  for (const Event& e : all) {
    searching = searching || (e.what == Show::Info && e.text == "neue Block-Suche");
    if (e.what == Show::Info && e.text.rfind("Ende der Suche in ", 0) == 0) break;
    if (searching && e.what != Show::Attempt) out.push_back(e);
  }
  return out;
}

bool same_events(const std::vector<Event>& a, const std::vector<Event>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].what != b[i].what || a[i].a != b[i].a || a[i].b != b[i].b || a[i].c != b[i].c ||
        a[i].total != b[i].total || a[i].text != b[i].text)
      return false;
  return true;
}

using ReadFace = ScratchDir;

TEST_F(ReadFace, APageInMemoryReadsAsTheProgramReadsItsFile) {
  const Printed p = printed(9000, 3);
  Recording seen;
  ReadOptions opt;
  opt.observer = recording(&seen);
  Error err;
  const PageResult mem = read_page(ImageView{p.page.bits.data(), p.page.width, p.page.height,
                                             static_cast<std::ptrdiff_t>(p.page.stride)},
                                   opt, &err);
  ASSERT_FALSE(err) << err.text;
  EXPECT_TRUE(mem.usable);
  ASSERT_GE(accepted(mem), 3);
  // Each block carries its piece of the file.
  for (const Attempt& a : mem.attempts) {
    if (a.result != kBlockAccepted || a.blk.block_type != 1) continue;
    const size_t from = static_cast<size_t>(a.blk.block_no - 1) * static_cast<size_t>(p.plan.per_block);
    ASSERT_LE(from + a.blk.payload.size(), p.data.size());
    EXPECT_TRUE(std::equal(a.blk.payload.begin(), a.blk.payload.end(), p.data.begin() + static_cast<long>(from)));
  }

  std::string err_text;
  ASSERT_TRUE(zp::write_pcx(p.page, "page.pcx", 200, false, 1, &err_text)) << err_text;
  Recording file_seen;
  const ImageResult file = read_image("page.pcx", ImageOptions{}, recording(&file_seen), dorecog);
  ASSERT_EQ(file.pages.size(), 1u);
  EXPECT_EQ(outline(mem), outline(file.pages[0]));
  ASSERT_GT(seen.events.size(), 10u);
  EXPECT_TRUE(same_events(seen.events, search_only(file_seen.events)));
  EXPECT_EQ(mem.carry, file.carry);
}

// The same page as 8-bit gray, with rows padded, and printed light on dark.
TEST_F(ReadFace, GrayAndInvertedPagesGiveTheSameBlocks) {
  const Printed p = printed(9000, 4);
  const PageResult plain = read_page(ImageView{p.page.bits.data(), p.page.width, p.page.height,
                                               static_cast<std::ptrdiff_t>(p.page.stride)});
  const std::ptrdiff_t stride = p.page.width + 13;
  std::vector<uint8_t> gray(static_cast<size_t>(stride) * static_cast<size_t>(p.page.height), 77);
  std::vector<uint8_t> light(gray.size(), 77);
  for (int y = 0; y < p.page.height; ++y)
    for (int x = 0; x < p.page.width; ++x) {
      const size_t at = static_cast<size_t>(y * stride + x);
      gray[at] = p.page.get(x, y) ? 20 : 235;
      light[at] = p.page.get(x, y) ? 235 : 20;
    }
  ImageView gv{gray.data(), p.page.width, p.page.height, stride, PixelFormat::gray8};
  gv.dpi = 200;
  Error err;
  const PageResult from_gray = read_page(gv, {}, &err);
  ASSERT_FALSE(err) << err.text;
  EXPECT_EQ(outline(from_gray), outline(plain));
  ImageView lv = gv;
  lv.data = light.data();
  lv.inverted = true;
  EXPECT_EQ(outline(read_page(lv)), outline(plain));

  zp::Bitmap flipped = p.page;
  for (uint8_t& b : flipped.bits) b = static_cast<uint8_t>(~b);
  ImageView fv{flipped.bits.data(), flipped.width, flipped.height, static_cast<std::ptrdiff_t>(flipped.stride)};
  fv.inverted = true;
  EXPECT_EQ(outline(read_page(fv)), outline(plain));
}

TEST_F(ReadFace, AViewThatIsNoPageIsAnErrorValue) {
  const std::vector<uint8_t> rows(64, 0);
  const struct {
    const char* what;
    ImageView view;
  } cases[] = {
      {"no rows", ImageView{nullptr, 16, 4, 2}},
      {"no width", ImageView{rows.data(), 0, 4, 2}},
      {"no height", ImageView{rows.data(), 16, 0, 2}},
      {"rows too short", ImageView{rows.data(), 64, 4, 2}},
      {"a negative stride", ImageView{rows.data(), 16, 4, -2}},
      {"gray rows too short", ImageView{rows.data(), 16, 4, 8, PixelFormat::gray8}},
      {"gray too large", ImageView{rows.data(), 1 << 20, 1 << 20, 1 << 20, PixelFormat::gray8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Error err;
    const PageResult r = read_page(c.view, {}, &err);
    EXPECT_TRUE(err);
    EXPECT_FALSE(err.text.empty());
    EXPECT_EQ(err.where, "read_page");
    EXPECT_TRUE(r.attempts.empty());
    EXPECT_FALSE(r.usable);
  }
  // A blank page is no error: nothing is there.
  Error err;
  const PageResult blank = read_page(ImageView{rows.data(), 128, 4, 16}, {}, &err);
  EXPECT_FALSE(err);
  EXPECT_EQ(accepted(blank), 0);
}

}  // namespace
}  // namespace zorbel::test
