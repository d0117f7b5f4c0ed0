// Location on simulated scans: a printed page through the scan channel
// (rotation, stretch, blur, speckle, dot gain and loss, resampling). Every
// block must still be located, its marks near where the channel moved them.
#include <cmath>
#include <numbers>

#include "recog_fixture.hpp"
#include "zorbel/sim.hpp"

namespace zorbel::test {
namespace {

namespace zs = zorbel::sim;

// Where the scan channel puts the centre of clean pixel (x, y), in scan
// pixel coordinates. The channel maps each scan pixel back onto the page
// about the two centres (unshift, unstretch, unrotate, unscale); this is that
// map run forward.
struct Forward {
  double cx, cy, ox, oy, sx, sy, c, s;
  Forward(const zp::Bitmap& clean, const zs::ScanChannel& ch) {
    sx = ch.scale * (1.0 + ch.stretch_x);
    sy = ch.scale * (1.0 + ch.stretch_y);
    const double ow = std::max(1.0, std::round(clean.width * sx));
    const double oh = std::max(1.0, std::round(clean.height * sy));
    ox = ow / 2.0 + ch.shift_x;
    oy = oh / 2.0 + ch.shift_y;
    cx = clean.width / 2.0;
    cy = clean.height / 2.0;
    const double rad = ch.rotate_deg * std::numbers::pi / 180.0;
    c = std::cos(rad);
    s = std::sin(rad);
  }
  std::pair<double, double> operator()(int x, int y) const {
    const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
    const double a = c * dx - s * dy, b = s * dx + c * dy;
    return {ox + sx * a - 0.5, oy + sy * b - 0.5};
  }
};

struct ScanCase {
  const char* name;
  int dpi;    // of the printed page
  int pitch;  // printed mark pitch
  zs::ScanChannel ch;
};

zs::ScanChannel channel(double rotate, double stretch_x, double stretch_y, double blur, double speckle, int gain,
                        double scale = 1.0) {
  zs::ScanChannel ch;
  ch.seed = 11;
  ch.rotate_deg = rotate;
  ch.stretch_x = stretch_x;
  ch.stretch_y = stretch_y;
  ch.blur = blur;
  ch.threshold = 0.5;
  ch.speckle = speckle;
  ch.dot_gain = gain;
  ch.scale = scale;
  return ch;
}

// An A4-wide page two blocks high: as tall as the blocks of an A4 page with
// four to a column, and half the work for the channel.
zp::PageSpec page_for(int dpi) {
  zp::PageSpec page = zp::a4(dpi);
  page.height = page.height / 2;
  return page;
}

class SimulatedScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(SimulatedScan, EveryBlockIsLocatedNearItsMarks) {
  const ScanCase& c = GetParam();
  const zp::PrintLayout lay = zp::layout_for_pitch(c.pitch);
  const zp::PagePlan plan = printed_page(lay, page_for(c.dpi), 2);
  ASSERT_EQ(plan.pages.size(), 1u);
  const std::vector<zp::Placed>& placed = plan.placed[0];
  const zp::Bitmap scan = zs::simulate(plan.pages[0], c.ch);
  const Forward to_scan(plan.pages[0], c.ch);
  // The sampler needs each cell within about a quarter of the pitch.
  const double tol = c.pitch * c.ch.scale / 4.0;

  TestReader t;
  zorbel::sim::store_from_bitmap(t.rd->store, scan);
  const std::vector<Found> found = search_page(*t.rd);
  ASSERT_EQ(found.size(), placed.size());
  for (size_t i = 0; i < found.size(); ++i) {
    const Located& l = found[i].loc;
    const zp::Placed& p = placed[i];
    auto near = [&](int x, int y, int px, int py, const char* what) {
      const auto [u, v] = to_scan(px, py);
      EXPECT_LE(std::abs(x - u), tol) << what << " x of block " << i;
      EXPECT_LE(std::abs(y - v), tol) << what << " y of block " << i;
    };
    near(l.xleftup, l.yleftup, p.xleftup, p.yleftup, "upper-left mark");
    near(l.xrightup, l.yrightup, p.xrightup, p.yrightup, "upper-right mark");
    near(l.xl, l.yl, p.xl, p.yl, "left main mark");
    near(l.xr, l.yr, p.xr, p.yr, "right main mark");
    for (int k = 0; k < format::kXsyncCount; ++k) {
      const double u = to_scan(p.xsync[static_cast<size_t>(k)], p.yl).first;
      EXPECT_LE(std::abs(found[i].xsync[static_cast<size_t>(k)] - u), tol) << "xsync " << k << " of block " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Channel, SimulatedScan,
    ::testing::Values(ScanCase{"rotated_plus_2deg", 400, 11, channel(2.0, 0, 0, 0, 0, 0)},
                      ScanCase{"rotated_minus_2deg", 400, 11, channel(-2.0, 0, 0, 0, 0, 0)},
                      ScanCase{"stretched_1pct", 400, 11, channel(0, 0.01, 0.01, 0, 0, 0)},
                      ScanCase{"squeezed_1pct", 400, 11, channel(0, -0.01, -0.01, 0, 0, 0)},
                      ScanCase{"blurred", 400, 11, channel(0, 0, 0, 1.0, 0, 0)},
                      ScanCase{"speckled", 400, 11, channel(0, 0, 0, 0, 0.005, 0)},
                      ScanCase{"dot_gain", 400, 11, channel(0, 0, 0, 0, 0, 1)},
                      ScanCase{"dot_loss", 400, 11, channel(0, 0, 0, 0, 0, -1)},
                      ScanCase{"resampled_600_to_400", 600, 16, channel(0, 0, 0, 0, 0, 0, 400.0 / 600.0)},
                      ScanCase{"all_at_once", 600, 16, channel(-1.5, 0.01, -0.01, 0.8, 0.005, 1, 400.0 / 600.0)}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Across a block's height a rotation moves its left side: the scan for the
// upper-left mark starts at the walk's xmin (the side's innermost point, at
// a corner) and must still stand on the side's ink at the sync bar. So the
// side edge must be thicker than height x tan(angle): blocks 2230 lines high
// at 2 degrees need more than 78 pixels. Thinner, every upper-left mark scan
// meets the side from outside and measures the whole frame (R7).
TEST(ScanSkew, TheSideEdgeMustCoverTheSkewAcrossTheBlockHeight) {
  for (int side : {40, 90}) {
    zp::PrintLayout lay = zp::layout_for_pitch(11);
    lay.frame_side = side;
    const zp::PagePlan plan = printed_page(lay, zp::a4(400), 2);
    ASSERT_EQ(plan.pages.size(), 1u);
    const size_t blocks = plan.placed[0].size();
    ASSERT_GT(plan.placed[0][0].height * std::tan(2.0 * std::numbers::pi / 180.0), 40.0);
    TestReader t;
    zorbel::sim::store_from_bitmap(t.rd->store, zs::simulate(plan.pages[0], channel(2.0, 0, 0, 0, 0, 0)));
    const size_t located = search_page(*t.rd).size();
    if (side == 40) {
      EXPECT_EQ(located, 0u);
      EXPECT_EQ(t.count("Block nicht ok, mittlere Synchronmarken fehlerhaft, ignoriert"), static_cast<int>(blocks));
    } else {
      EXPECT_EQ(located, blocks);
    }
  }
}

}  // namespace
}  // namespace zorbel::test
