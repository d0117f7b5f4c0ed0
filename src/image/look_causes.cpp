// From the look of a page to what kept it from reading, and the words for
// it. Each cause has a measure of its own and a threshold where that
// measure leaves what the reader takes; the order is that of how surely a
// measure names its cause (an inverted page or one in a shadow upsets
// every measure after it).
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "zorbel/look.hpp"
#include "zorbel/text.hpp"

namespace zorbel {

namespace {

// Regions whose paper is darker than the split: more than the page's four
// corners, with dim ones between them and the lit ones where the light
// falls off (solid ink on a page lit evenly has none); a page saved
// inverted has them where a page of blocks has its margins, and no regions
// without ink.
constexpr double kDarkRegions = 0.02;
constexpr double kDimRegions = 0.02;
constexpr double kLightRegions = 0.01;
constexpr int kFewestRegions = 20;
// Ink and paper closer than this many noise deviations: the split puts
// pixels of either on the wrong side all over the page, more than the
// reader's 3 x 3 vote outweighs (pages of 15 levels between ink and paper
// read at a noise of 4, not at 6).
constexpr double kContrastOverNoise = 3.2;
// Or closer than this in gray levels (of 255), whatever the noise.
constexpr double kLeastContrast = 8.0;
// Mark pitch in scan pixels below which blocks are lost (zorbel-inspect's
// other hints explain the figure).
constexpr double kFewPixels = 7.0;
// Resolutions far below the 400 dpi the pages are made for, when the pitch
// could not be measured.
constexpr int kLowDpi = 200;
// An edge wider (from 25 to 75 % of its step) than this share of the mark
// pitch: neighbouring cells run into each other. Measured on the printer's
// layouts at pitch 8 to 18: every page read with edges up to 0.21 of the
// pitch, none of pitch 12 from 0.26 on, none at all from 0.28 on.
constexpr double kBlurOfPitch = 0.25;
constexpr int kFewestEdges = 50;
// The skew the reader follows: three degrees for the printer's default
// layouts; with no block read, one (the dense layout's).
constexpr double kTurned = 3.0, kTurnedNothingRead = 1.0;
// Votes from the ends of block columns, and how clearly they must speak.
constexpr int kFewestVotes = 6;
constexpr int kClearly = 3;

bool clear(int votes, int against) { return votes >= kFewestVotes && votes >= kClearly * against; }

// The mark pitch the blur is measured against: the smallest of the frames'
// (blur makes the cells' runs longer; only a blur far beyond the limit runs
// the top edge into the sync bar), the cells', and the largest the printer
// makes at the file's resolution (15 pixels at 400 dpi), with 12 at 400 dpi
// where nothing is known.
double pitch_for_blur(const PageLook& look) {
  double p = 0;
  for (const double q : {look.frame_pitch, look.pitch, look.dpi > 0 ? 15.0 * look.dpi / 400.0 : 0.0})
    if (q > 0 && (p == 0 || q < p)) p = q;
  return p > 0 ? p : 12.0;
}

// A resolution that gives the reader enough pixels a mark: 11 a mark, in
// steps of 50 dpi.
int better_dpi(const PageLook& look) {
  if (look.dpi <= 0 || look.pitch <= 0) return 400;
  return static_cast<int>(std::ceil(look.dpi * 11.0 / look.pitch / 50.0)) * 50;
}

}  // namespace

std::vector<Cause> causes(const PageLook& look, bool nothing_read) {
  std::vector<Cause> out;
  const GrayLook& g = look.gray;
  // Patches of paper as dark as ink ink the page's edges as an inverted
  // page has them; an inverted page's dark regions are its margins, and it
  // has no regions without ink.
  const bool dark = g.measured && g.regions >= kFewestRegions && g.dark_share >= kDarkRegions;
  const bool uneven = dark && g.dim_share >= kDimRegions && g.light_share >= kLightRegions;
  if (!uneven && look.measured && looks_inverted(look.ink_share, look.border_ink)) out.push_back(Cause::inverted);
  if (uneven) out.push_back(Cause::uneven_light);
  const double step = g.paper - g.ink;
  const bool faint = g.measured && (step < kLeastContrast || (g.noise > 0 && step < kContrastOverNoise * g.noise));
  if (faint) out.push_back(Cause::low_contrast);
  // Too faint a page comes out as specks, one in the dark as solid ink and
  // specks: their runs say nothing of the pitch.
  if (!faint && !uneven &&
      ((look.pitch > 0 && look.pitch < kFewPixels) || (look.pitch == 0 && look.dpi > 0 && look.dpi < kLowDpi)))
    out.push_back(Cause::low_resolution);
  if (g.measured && g.edges >= kFewestEdges && g.edge > kBlurOfPitch * pitch_for_blur(look))
    out.push_back(Cause::blurred);
  if (look.skew_measured && std::fabs(look.skew) >= (nothing_read ? kTurnedNothingRead : kTurned))
    out.push_back(Cause::turned);
  const bool level = !look.skew_measured || std::fabs(look.skew) < kTurned;
  if (look.measured && level && clear(look.sideways, 0) && !clear(look.upright, look.upside_down) &&
      !clear(look.upside_down, look.upright))
    out.push_back(Cause::sideways);
  if (look.measured && level && clear(look.upside_down, look.upright)) out.push_back(Cause::upside_down);
  return out;
}

std::string cause_text(Cause cause, const PageLook& look) {
  const GrayLook& g = look.gray;
  switch (cause) {
    case Cause::inverted:
      return look.xorflag ? format437("Bild wohl invertiert gelesen (mehr Schwarz als Weiß): ohne -i lesen")
                          : format437("Bild wohl invertiert (mehr Schwarz als Weiß): mit zorbel -i versuchen");
    case Cause::uneven_light:
      return format437("Ungleiches Licht, Papier stellenweise %d statt %d hell: neu scannen", g.darkest, g.lightest);
    case Cause::low_contrast:
      return format437("Kontrast zu schwach (Tinte %.0f, Papier %.0f von 255): kräftiger scannen", g.ink, g.paper);
    case Cause::low_resolution:
      if (look.pitch > 0)
        return format437("Auflösung zu gering: Marken nur %.1f Pixel weit, mit %d dpi scannen", look.pitch,
                         better_dpi(look));
      return format437("Auflösung zu gering (%d dpi): mit 400 dpi scannen", look.dpi);
    case Cause::blurred:
      return format437("Bild unscharf (Kanten %.1f Pixel breit): schärfer scannen", g.edge);
    case Cause::turned:
      return format437("Seite um etwa %.0f Grad gedreht: gerade auflegen und neu scannen",
                       std::fabs(look.turned + look.skew));
    case Cause::sideways:
      return format437("Seite um 90 Grad gedreht (quer): aufrecht scannen");
    case Cause::upside_down:
      return format437("Seite steht auf dem Kopf: richtig herum neu scannen");
  }
  return {};
}

const char* cause_name(Cause cause) {
  switch (cause) {
    case Cause::inverted: return "inverted";
    case Cause::uneven_light: return "uneven-light";
    case Cause::low_contrast: return "low-contrast";
    case Cause::low_resolution: return "low-resolution";
    case Cause::blurred: return "blurred";
    case Cause::turned: return "turned";
    case Cause::sideways: return "sideways";
    case Cause::upside_down: return "upside-down";
  }
  return "";
}

}  // namespace zorbel
