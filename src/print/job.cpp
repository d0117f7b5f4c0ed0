// A print job: options in, a plan out. The layout comes from the dense
// preset, a pitch given or the default for the resolution; the payload per
// block fills a column unless given; a job that cannot fit the page is refused
// before any page is drawn; the output names follow the prefix and format.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zorbel/format.hpp"
#include "zorbel/print.hpp"
#include "zorbel/recover.hpp"

namespace zorbel::print {

namespace {

const char* paper_name(Paper p) { return p == Paper::letter ? "letter" : "a4"; }
// "an A4 page", "a Letter page" for error texts.
std::string a_page_of(const std::string& paper) { return paper == "letter" ? "a Letter page" : "an A4 page"; }
const char* extension(PageFormat f) { return f == PageFormat::pdf ? "pdf" : f == PageFormat::pbm ? "pbm" : "pcx"; }

// "--dpi 50 is out of range 100..1200"; `given` is the value as text.
std::string out_of_range(const char* option, const std::string& given, const std::string& lo, const std::string& hi) {
  return std::string(option) + " " + given + " is out of range " + lo + ".." + hi;
}

std::string number(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

// A whole-number option outside lo..hi; 0 means "not given" where `zero_ok`.
bool outside(int v, int lo, int hi, bool zero_ok) { return !(zero_ok && v == 0) && (v < lo || v > hi); }

// The pitch the options ask for in pixels, 0 when they leave it to the layout.
int asked_pitch(const JobOptions& o) {
  if (o.pitch_mm > 0) return static_cast<int>(std::lround(o.pitch_mm * o.dpi / 25.4));
  return o.pitch;
}

// Recovery blocks a group the options ask for.
int parity_of(const JobOptions& o) { return o.recovery < 0 ? kDefaultRecovery : o.recovery; }

// The default and the dense preset keep their size on paper at every
// resolution (at least 6 pixels, below which a dot gets too small for the
// reader's 3 x 3 vote); a pitch given scales the reference geometry. Pages of
// data blocks alone keep the default they always had.
PrintLayout choose_layout(const JobOptions& o, int pitch) {
  if (o.dense) return dense_layout(o.dpi);
  if (o.pitch || o.pitch_mm > 0) return layout_for_pitch(pitch);
  return parity_of(o) > 0 ? recovery_layout(o.dpi) : layout_for_dpi(o.dpi);
}

// The default prefix: the file's name without its directory and extension.
std::string default_prefix(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base.empty() ? "page" : base;
}

std::vector<std::string> output_names(const JobOptions& o, size_t pages) {
  const std::string prefix = o.out.empty() ? default_prefix(o.file) : o.out;
  if (o.format == PageFormat::pdf) return {prefix + ".pdf"};
  std::vector<std::string> names;
  for (size_t k = 0; k < pages; ++k) names.push_back(prefix + "-" + std::to_string(k + 1) + "." + extension(o.format));
  return names;
}

}  // namespace

std::string check_job(const JobOptions& o) {
  // The command line refuses these values itself; a caller of the library
  // meets the same limits here.
  if (outside(o.dpi, kMinDpi, kMaxDpi, false))
    return out_of_range("--dpi", std::to_string(o.dpi), std::to_string(kMinDpi), std::to_string(kMaxDpi));
  if (outside(o.pitch, kMinPitch, kMaxPitch, true))
    return out_of_range("--pitch", std::to_string(o.pitch), std::to_string(kMinPitch), std::to_string(kMaxPitch));
  if (o.pitch_mm != 0 && !(o.pitch_mm >= kMinPitchMm && o.pitch_mm <= kMaxPitchMm))
    return out_of_range("--pitch-mm", number(o.pitch_mm), number(kMinPitchMm), number(kMaxPitchMm));
  if (outside(o.payload, kMinPayload, kMaxPayload, true))
    return out_of_range("--payload", std::to_string(o.payload), std::to_string(kMinPayload),
                        std::to_string(kMaxPayload));
  if (outside(o.columns, kMinColumns, kMaxColumns, true))
    return out_of_range("--columns", std::to_string(o.columns), std::to_string(kMinColumns),
                        std::to_string(kMaxColumns));
  if (o.recovery != -1 && outside(o.recovery, kMinRecovery, kMaxRecovery, false))
    return out_of_range("--recovery", std::to_string(o.recovery), std::to_string(kMinRecovery),
                        std::to_string(kMaxRecovery));
  if (o.pitch && o.pitch_mm > 0) return "give --pitch or --pitch-mm, not both";
  if (o.invert && o.format != PageFormat::pcx) return "--invert applies to PCX pages only";
  // PCX is a file a page; a stream holds one PDF or PBM images one after another.
  if (o.stream != nullptr && o.format == PageFormat::pcx) return "--out - writes PDF or PBM, not PCX pages";
  if (o.dense && (o.pitch || o.pitch_mm > 0)) return "--dense sets the pitch: give --dense or --pitch, not both";
  return {};
}

JobPlan job_plan(const JobOptions& o, const std::vector<uint8_t>& data) {
  JobPlan plan;
  plan.error = check_job(o);
  if (!plan.error.empty()) return plan;

  plan.page = o.paper == Paper::letter ? letter(o.dpi) : a4(o.dpi);
  plan.page.columns = o.columns;
  const int pitch = asked_pitch(o);
  // A pitch in millimetres that rounds to no pixel at all is out of range
  // too, not a request for the default.
  if ((o.pitch || o.pitch_mm > 0) && (pitch < kMinPitch || pitch > kMaxPitch)) {
    plan.error = "a mark pitch of " + std::to_string(pitch) + " pixels is out of range " + std::to_string(kMinPitch) +
                 ".." + std::to_string(kMaxPitch) + " at " + std::to_string(o.dpi) + " dpi";
    return plan;
  }
  plan.layout = choose_layout(o, pitch);
  if (block_width(plan.layout) > plan.page.width - 2 * plan.page.margin) {
    plan.error = "a block at pitch " + std::to_string(plan.layout.pitch) +
                 " is wider than the page: choose a smaller pitch";
    return plan;
  }
  plan = plan_layout(plan.layout, plan.page, o.payload, parity_of(o), o.calibration, o.file, data,
                     paper_name(o.paper));
  if (plan.error.empty() && o.stream == nullptr) plan.names = output_names(o, static_cast<size_t>(plan.pages));
  return plan;
}

JobPlan plan_layout(const PrintLayout& layout, const PageSpec& page, int payload, int parity, bool calibration,
                    const std::string& file, const std::vector<uint8_t>& data, const std::string& paper) {
  JobPlan plan;
  plan.layout = layout;
  plan.page = page;
  plan.per_block = payload ? payload : payload_for(plan.layout, plan.page, plan.layout.per_column);
  // With recovery blocks every block is as tall as a recovery block, which
  // takes three lines more than a data block of the same payload: a column
  // of them holds data blocks that much shorter.
  if (parity > 0 && !payload) plan.per_block = std::max(1, plan.per_block - kRecoveryExtraLines * format::kLineBytes);
  int tallest = plan.per_block;
  if (parity > 0) {
    RecoveryPlan full;
    full.lines = format::block_line_count(plan.per_block) - 1;
    tallest = recovery_payload(full);
  }
  // A calibration block taller than the file's blocks (of a small --payload)
  // counts as tall as they: every page then takes per_page blocks.
  if (calibration) tallest = std::max(tallest, static_cast<int>(calibration_block().payload.size()));
  // Judged by a full block, so the answer does not depend on the file's size.
  plan.per_page = tallest > kMaxPayload ? 0 : blocks_per_page(plan.layout, plan.page, tallest);
  if (plan.per_page == 0) {
    plan.error = "a block of " + std::to_string(plan.per_block) + " payload bytes does not fit on " +
                 a_page_of(paper) + ": choose a smaller --payload, --pitch or --columns";
    if (parity > 0 && tallest <= kMaxPayload) plan.error += ", or --recovery 0";
    return plan;
  }

  plan.name = carried_name(file);
  plan.data_blocks = file_block_count(data.size(), plan.per_block);
  if (plan.data_blocks == 0) {
    plan.error = file + " needs more than 65535 blocks of " + std::to_string(plan.per_block) +
                 " bytes: choose a larger --payload";
    return plan;
  }
  plan.identity = file_identity(data);
  plan.calibration = calibration;

  // Only the places: the pages are drawn one at a time as they are written.
  std::vector<int> nlines;
  if (parity > 0) {
    plan.recovery = recovery_plan(static_cast<int>(plan.data_blocks), plan.per_block, plan.per_page, kGroupSize,
                                  parity);
    if (plan.recovery.spread.groups == 0) {
      plan.error = "the recovery blocks of " + file + " cannot be printed: choose a smaller --payload or --recovery 0";
      return plan;
    }
    plan.lines = format::block_line_count(recovery_payload(plan.recovery));
    const size_t blocks = (calibration ? 1 : 0) + plan.data_blocks + recover::recovery_blocks(plan.recovery.spread);
    nlines.assign(blocks, plan.lines);
  } else {
    nlines.reserve(plan.data_blocks + 1);
    if (calibration) nlines.push_back(format::block_line_count(static_cast<int>(calibration_block().payload.size())));
    for (size_t i = 0; i < plan.data_blocks; ++i) {
      const size_t from = i * static_cast<size_t>(plan.per_block);
      const size_t size = std::min(data.size() - from, static_cast<size_t>(plan.per_block));
      nlines.push_back(format::block_line_count(static_cast<int>(size)));
    }
  }
  // No page holds more than per_page blocks, however short: a block's page
  // follows from its print position alone (position_page).
  plan.slots = place_blocks(plan.layout, plan.page, nlines, plan.per_page);
  if (plan.slots.empty()) {
    plan.error = "the blocks do not fit on " + a_page_of(paper) +
                 ": choose a smaller --payload, --pitch or --columns";
    return plan;
  }
  bool regular = true;
  for (size_t j = 0; j < plan.slots.size(); ++j) regular = regular && plan.slots[j].page == position_page(plan, j);
  if (!regular) {
    // Cannot happen (no block is taller than the one per_page was judged
    // by); the check keeps the promise of the labels and the code line.
    plan.error = "the blocks of " + file + " do not fill the pages evenly";
    return plan;
  }
  if (parity > 0) {
    // The code line tells the reader how the pages follow, so that it can
    // name the pages a file still needs.
    plan.recovery.per_page = plan.per_page;
    plan.recovery.page_offset = calibration ? 1 : 0;
  }
  plan.pages = page_count(plan.slots);
  return plan;
}

Bitmap job_page(const JobPlan& plan, const std::vector<uint8_t>& data, int k, std::vector<Placed>* placed) {
  std::vector<BlockSpec> blocks;
  std::vector<Slot> slots;
  const bool recovery = plan.recovery.spread.groups > 0;
  const size_t first_data = plan.calibration ? 1 : 0;
  const size_t first_recovery = first_data + plan.data_blocks;
  const uint8_t mark = recovery ? format::kMarkRecovery : format::kMarkIdentity;
  for (size_t j = 0; j < plan.slots.size(); ++j) {
    if (plan.slots[j].page != k) continue;
    BlockSpec b;
    if (j < first_data) {
      b = calibration_block();
    } else if (j < first_recovery) {
      b = file_block(plan.name, data, plan.per_block, j - first_data, plan.identity, mark);
    } else {
      b = recovery_block(plan.name, data, plan.per_block, plan.identity, plan.recovery,
                         static_cast<int>(j - first_recovery) + 1);
    }
    b.min_lines = plan.lines;
    blocks.push_back(std::move(b));
    slots.push_back(plan.slots[j]);
  }
  return draw_page(plan.layout, plan.page, blocks, slots, placed);
}

std::vector<std::string> outputs_in_the_way(const std::vector<std::string>& names) {
  std::vector<std::string> taken;
  struct stat st;
  // lstat: a link is in the way itself, wherever it leads. A name that cannot
  // be looked up (no such folder, no access) is not taken: writing it fails
  // with its own reason.
  for (const std::string& n : names)
    if (::lstat(n.c_str(), &st) == 0) taken.push_back(n);
  return taken;
}

}  // namespace zorbel::print
