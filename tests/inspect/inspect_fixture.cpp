/*
 * Draws a page of blocks with known damage, runs the reader on a PCX file in a directory of its
 * own, and compares what two runs recorded. read_page drives main1 with a recognizer that wraps
 * dorecog, and gathers the transcript, the trace, the result of each call and the files left
 * behind in one PageRun. The comparison helpers then work on those records alone. Scratch changes
 * the working directory of the whole process, so relative paths mean something else while one is
 * alive, and dir_snapshot lists whatever directory is current.
 */
#include "inspect_fixture.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "zorbel/block.hpp"
#include "zorbel/format.hpp"
#include "zorbel/codes.hpp"
#include "zorbel/console.hpp"
#include "zorbel/recog.hpp"
#include "zorbel/run.hpp"

namespace zorbel::test {

Scratch::Scratch() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, since it would otherwise put the directory at the root.
  // mkdtemp overwrites the X's in place, which is why the name goes into a writable,
  // zero-terminated buffer.
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zorbel-inspect-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    // With no directory made, dir stays empty and the working directory is unchanged. The
    // destructor then has nothing to remove.
    return;
  }
  dir = buf.data();
  // The old directory is held as an open descriptor, taken before the chdir, so the way back does
  // not depend on its path.
  home_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (::chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir << ": " << std::strerror(errno);
}

Scratch::~Scratch() {
  if (home_ >= 0) {
    // Going back comes before the removal, so that the process does not stand in a directory that
    // is being deleted.
    if (::fchdir(home_) != 0) ADD_FAILURE() << "cannot go back: " << std::strerror(errno);
    ::close(home_);
  }
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

std::string dir_snapshot() {
  std::vector<std::string> names;
  if (DIR* d = opendir(".")) {
    while (const dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  // readdir promises no order, so the names are sorted to make snapshots of two runs comparable.
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) {
    std::ifstream f(n, std::ios::binary);
    std::ostringstream bytes;
    bytes << f.rdbuf();
    // Temporary files have names that differ from run to run. A nine-character name such as
    // scnAb12Cd is shown as scn*, so that only its contents are compared.
    const bool temp = n.size() == 9 && n.compare(0, 3, "scn") == 0;
    out += (temp ? std::string("scn*") : n) + ": " + bytes.str() + "\n";
  }
  return out;
}

DamagedPage damaged_page() {
  DamagedPage dp;
  dp.lay = zp::layout_for_pitch(11);
  std::vector<uint8_t> data(750);
  // The factor 61 is odd, so 256 bytes in a row are all different: 7, 68, 129, 190, 251, 56 and so
  // on. A byte read from a wrong place nearby therefore shows.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 61 + 7);
  const std::vector<zp::BlockSpec> blocks = zp::split_file({"TRACE", "DAT", false}, data, 150);
  zp::PageSpec page;
  page.width = 1300;
  page.height = 1200;
  page.columns = 1;
  zp::PagePlan plan = zp::layout_pages(dp.lay, page, blocks);
  // The damage below addresses blocks by index on page 0, so all of them must have fitted on a
  // single page.
  EXPECT_EQ(plan.pages.size(), 1u);
  EXPECT_EQ(plan.placed.at(0).size(), blocks.size());
  dp.page = plan.pages.at(0);
  dp.placed = plan.placed.at(0);
  // The bytes of every line are kept beside the drawing, since flip_cell works out from them what
  // was drawn in a cell.
  for (const zp::BlockSpec& b : blocks) dp.lines.push_back(zp::block_lines(b));

  const zp::Placed& p1 = dp.placed.at(1);
  // A square of the mark's size, centred on the mark and filled with 0 (paper), wipes out one
  // XSYNC mark of block 1.
  dp.page.fill(p1.xsync[kXsyncErased] - dp.lay.mark / 2, p1.yl - dp.lay.mark / 2, dp.lay.mark, dp.lay.mark, 0);
  const zp::Placed& p2 = dp.placed.at(2);
  // Pairs count from 1 and take two lines each, so pair 3, for example, begins at line index 2 *
  // (3 - 1) = 4.
  const int pair_y = p2.line_y.at(static_cast<size_t>(2 * (kPairErased - 1)));
  dp.page.fill(p2.xl - dp.lay.mark / 2, pair_y - dp.lay.mark / 2, dp.lay.mark, dp.lay.mark, 0);
  // Block 3 keeps all its marks and gets wrong cells instead: one in kEccLine, and two in
  // kPairLine that lie in different bytes.
  flip_cell(dp, 3, kEccLine, 40);
  flip_cell(dp, 3, kPairLine, format::kFirstDataCell + 1);      // byte 0, bit 0x40
  flip_cell(dp, 3, kPairLine, format::kFirstDataCell + 8 + 6);  // byte 1, bit 0x02
  return dp;
}

void flip_cell(DamagedPage& dp, int block, int n, int p) {
  const zp::Placed& pl = dp.placed.at(static_cast<size_t>(block));
  const zp::LineBytes& line = dp.lines.at(static_cast<size_t>(block)).at(static_cast<size_t>(n));
  // p counts cells along the whole line and must not be below kFirstDataCell. Data bits run from
  // the top of each byte: bit 14 is byte 1, mask 0x80 >> 6 = 0x02.
  const int bit = p - format::kFirstDataCell;
  const bool dot = !(line[static_cast<size_t>(bit / 8)] & (0x80 >> (bit % 8)));  // a dot is a 0 bit
  const int side = dp.lay.dot;
  // The new colour follows from the original line bytes and not from the page, so flipping the
  // same cell twice leaves it flipped.
  dp.page.fill(pl.cell_x[static_cast<size_t>(p)] - side / 2, pl.line_y.at(static_cast<size_t>(n)) - side / 2, side,
               side, dot ? 0 : 1);
}

std::unique_ptr<PageRun> read_page(const std::string& pcx, bool traced, bool esc) {
  auto out = std::make_unique<PageRun>();
  Run* run = out->run.get();
  bool esc_sent = false;
  // ESC is waiting while block kEscBlockNo's first data line is sampled: its
  // header has been read (block_no) and no data line has been handed on yet.
  const PageRun* page = out.get();
  auto esc_due = [page, esc, &esc_sent] {
    const Reader* r = page->reader;
    return esc && !esc_sent && r != nullptr && r->blk.block_no == kEscBlockNo && r->smp.ok_Line == 0 && r->blk.fout;
  };
  // Taking the key sets esc_sent, which makes esc_due false from then on: the run gets ESC at most
  // once.
  KeySource keys{esc_due, [&esc_sent] {
                   esc_sent = true;
                   return kEsc;
                 }};
  run->con = make_test_console(&out->transcript, keys);
  // Tracing is optional so that the same page can be run with and without it and the outcomes
  // compared.
  if (traced) run->trace = &out->trace;

  // The input is read before Scratch changes the directory, because pcx may be a relative path.
  std::ifstream in(pcx, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  Scratch scratch;
  {
    // The inner scope closes the copy, and so flushes it, before main1 opens the file.
    std::ofstream copy("page.pcx", std::ios::binary);
    copy << bytes.str();
  }
  auto recognizer = [out = out.get()](Reader& r, int* xoff, int* yoff, int* dxerg, int* dyerg) {
    // Only while dorecog runs can esc_due look into the reader. The pointer is cleared afterwards,
    // as r belongs to the caller.
    out->reader = &r;
    const int result = dorecog(r, xoff, yoff, dxerg, dyerg);
    out->calls.push_back(Call{result, *xoff, *yoff, *dxerg, *dyerg});
    // Overwritten on each call, so after the run these hold the state of the last one, while calls
    // keeps every result.
    out->smp = r.smp;
    out->geo = r.geo;
    out->reader = nullptr;
    return result;
  };
  main1(*run, {"page.pcx"}, recognizer);
  // The input goes first, so that the snapshot shows what the run left. The snapshot in turn must
  // be taken before scratch is destroyed on return.
  std::remove("page.pcx");
  out->files = dir_snapshot();
  // The keys refer to this call's locals.
  run->con.keys = KeySource{};
  return out;
}

std::vector<std::vector<std::string>> block_pieces(const std::string& transcript) {
  std::vector<std::vector<std::string>> pieces;
  std::istringstream in(transcript);
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 tests for a prefix. Each such line opens a new piece; lines before the
    // first are dropped, and the last piece runs to the end of the transcript.
    if (line.rfind("Block bei x=", 0) == 0) pieces.emplace_back();
    if (!pieces.empty()) pieces.back().push_back(line);
  }
  return pieces;
}

namespace {

// Appended piece by piece: GCC 12 at -O3 reads "literal" + std::string as an
// overlapping copy (a false -Wrestrict).
std::string show(const TraceMark& m) {
  std::string s = "(";
  s += std::to_string(m.x);
  s += ", ";
  s += std::to_string(m.y);
  s += m.repaired ? ", repaired)" : ")";
  return s;
}

bool same(const TraceMark& a, const TraceMark& b) { return a.x == b.x && a.y == b.y && a.repaired == b.repaired; }

::testing::AssertionResult same_marks(const char* what, const std::vector<TraceMark>& a,
                                      const std::vector<TraceMark>& b) {
  // Sizes are compared first, so the loop may index both lists with i.
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << what << ": " << a.size() << " vs " << b.size() << " marks";
  for (size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i]))
      return ::testing::AssertionFailure() << what << "[" << i << "]: " << show(a[i]) << " vs " << show(b[i]);
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult same_trace(const Trace& a, const Trace& b) {
  // Stops at the first difference and names the block, going from the hit point through marks and
  // lines to the final result, so the message points at the earliest step that diverged.
  if (a.blocks.size() != b.blocks.size())
    return ::testing::AssertionFailure() << a.blocks.size() << " vs " << b.blocks.size() << " blocks";
  for (size_t i = 0; i < a.blocks.size(); ++i) {
    const TraceBlock& x = a.blocks[i];
    const TraceBlock& y = b.blocks[i];
    // Gives a fresh failure that already names the block, and the caller appends what differs.
    auto fail = [i]() { return ::testing::AssertionFailure() << "block " << i << ": "; };
    if (x.xhit != y.xhit || x.yhit != y.yhit) return fail() << "hit point";
    if (x.xmin != y.xmin || x.xmax != y.xmax || x.ymin != y.ymin || x.ymax != y.ymax) return fail() << "box";
    if (x.fitted != y.fitted || x.valc0 != y.valc0 || x.valc1 != y.valc1) return fail() << "sync bar line";
    for (int k = 0; k < 2; ++k) {
      if (!same(x.upper[k], y.upper[k])) return fail() << "upper mark " << k;
      if (!same(x.main[k], y.main[k])) return fail() << "main mark " << k;
    }
    for (auto r : {same_marks("xsync", x.xsync, y.xsync), same_marks("left", x.left, y.left),
                   same_marks("right", x.right, y.right)})
      if (!r) return fail() << r.message();
    if (x.lines.size() != y.lines.size()) return fail() << x.lines.size() << " vs " << y.lines.size() << " lines";
    for (size_t n = 0; n < x.lines.size(); ++n) {
      const TraceLine& l = x.lines[n];
      const TraceLine& m = y.lines[n];
      if (l.result != m.result || l.passes != m.passes || l.ecc != m.ecc || l.secc != m.secc)
        return fail() << "line " << n << " status";
      if (auto r = same_marks("samples", l.samples, m.samples); !r) return fail() << "line " << n << " " << r.message();
    }
    if (x.block_no != y.block_no || x.block_total != y.block_total || x.filename != y.filename)
      return fail() << "block number or file";
    if (x.result != y.result || x.why != y.why) return fail() << "result or text";
  }
  return ::testing::AssertionSuccess();
}

int repaired_count(const std::vector<TraceMark>& marks) {
  return static_cast<int>(std::count_if(marks.begin(), marks.end(), [](const TraceMark& m) { return m.repaired; }));
}

// Positions come out in ascending order, as many as repaired_count gives for the same list.
std::vector<int> repaired_at(const std::vector<TraceMark>& marks) {
  std::vector<int> at;
  for (size_t i = 0; i < marks.size(); ++i)
    if (marks[i].repaired) at.push_back(static_cast<int>(i));
  return at;
}

}  // namespace zorbel::test
