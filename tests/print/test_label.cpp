// The page label: what it says of the page, where it goes (the left margin,
// clear of the blocks), drawn into PCX and PBM pages, and set as text in the PDF.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zorbel/print.hpp"

namespace zp = zorbel::print;

namespace {

std::vector<uint8_t> bytes(size_t n) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(i * 131 + 7);
  return d;
}

zp::JobPlan plan_for(const std::string& file, const std::vector<uint8_t>& data, void (*set)(zp::JobOptions&) = nullptr) {
  zp::JobOptions o;
  o.file = file;
  if (set) set(o);
  return zp::job_plan(o, data);
}

int mm(double millimetres, int dpi) { return static_cast<int>(millimetres * dpi / 25.4 + 0.5); }

int first_left(const zp::JobPlan& plan, int k) {
  int left = plan.page.width;
  for (const zp::Slot& s : plan.slots)
    if (s.page == k) left = std::min(left, s.left);
  return left;
}

TEST(PageLabel, SaysWhatThePageHolds) {
  const std::vector<uint8_t> data = bytes(30000);
  const zp::JobPlan plan = plan_for("some/dir/notes.txt", data, [](zp::JobOptions& o) { o.recovery = 0; });
  ASSERT_TRUE(plan.error.empty()) << plan.error;
  ASSERT_EQ(plan.pages, 2);
  ASSERT_EQ(plan.data_blocks, 14u);
  char identity[16];
  std::snprintf(identity, sizeof identity, "%08x", static_cast<unsigned>(zp::file_identity(data)));
  const zp::PageLabel one = zp::job_label(plan, "some/dir/notes.txt", data.size(), 0);
  const zp::PageLabel two = zp::job_label(plan, "some/dir/notes.txt", data.size(), 1);
  ASSERT_EQ(one.lines.size(), 2u);
  EXPECT_EQ(one.lines[0], std::string("notes.txt - page 1 of 2 - blocks 1-8 of 14 - 30000 bytes - file identity ") +
                              identity);
  EXPECT_EQ(two.lines[0].substr(0, 43), "notes.txt - page 2 of 2 - blocks 9-14 of 14");
  EXPECT_EQ(one.lines[1], "print at 100 %; scan at 400 dpi or more; restore with zorbel");
  EXPECT_EQ(two.lines[1], one.lines[1]);
}

// With recovery blocks the data blocks keep their numbers in the file and the
// recovery blocks are named apart: every block of the plan on exactly one label.
TEST(PageLabel, NamesRecoveryBlocksApart) {
  const std::vector<uint8_t> data = bytes(30000);
  const zp::JobPlan plan = plan_for("notes.txt", data, [](zp::JobOptions& o) { o.recovery = 2; });
  ASSERT_TRUE(plan.error.empty()) << plan.error;
  const std::size_t recovery = plan.slots.size() - plan.data_blocks;
  ASSERT_GT(recovery, 0u);
  std::size_t data_seen = 0, recovery_seen = 0;
  for (int k = 0; k < plan.pages; ++k) {
    const std::string line = zp::job_label(plan, "notes.txt", data.size(), k).lines.at(0);
    SCOPED_TRACE(line);
    std::size_t lo = 0, hi = 0, of = 0;
    const std::size_t d = line.find(" - blocks ");
    if (d != std::string::npos) {
      ASSERT_EQ(std::sscanf(line.c_str() + d, " - blocks %zu-%zu of %zu", &lo, &hi, &of), 3);
      EXPECT_EQ(lo, data_seen + 1);
      EXPECT_EQ(of, plan.data_blocks);
      data_seen = hi;
    }
    const std::size_t r = line.find(" - recovery blocks ");
    if (r != std::string::npos) {
      ASSERT_EQ(std::sscanf(line.c_str() + r, " - recovery blocks %zu-%zu of %zu", &lo, &hi, &of), 3);
      EXPECT_EQ(of, recovery);
      recovery_seen += hi - lo + 1;
    }
  }
  EXPECT_EQ(data_seen, plan.data_blocks);
  EXPECT_EQ(recovery_seen, recovery);
}

TEST(PageLabel, NamesTheStoredNameWhenItDiffersAndCutsLongNames) {
  const std::vector<uint8_t> data = bytes(100);
  const std::string given = "Bericht über das Jahr.text";
  const zp::JobPlan plan = plan_for(given, data);
  ASSERT_TRUE(plan.name.changed);
  const std::string stored = plan.name.name + "." + plan.name.ext;
  const zp::PageLabel label = zp::job_label(plan, given, data.size(), 0);
  ASSERT_FALSE(label.lines.empty());
  EXPECT_EQ(label.lines[0].rfind(given + " (stored as " + stored + ") - page 1 of 1 - blocks 1-1 of 1", 0), 0u)
      << label.lines[0];

  const std::string long_name(200, 'n');
  const zp::PageLabel cut = zp::job_label(plan_for(long_name, data), long_name, data.size(), 0);
  ASSERT_FALSE(cut.lines.empty());
  EXPECT_EQ(cut.lines[0].rfind(std::string(61, 'n') + "... (stored as ", 0), 0u) << cut.lines[0];
}

// The strip runs from 4 mm off the paper's edge to 2 mm before the first
// column; where that leaves too little room the label goes on one line, or
// is left out.
TEST(PageLabel, GoesInTheLeftMarginOrNowhere) {
  struct Case {
    const char* what;
    void (*set)(zp::JobOptions&);
    double column_mm;  // the first column moved this far from the paper's edge; 0: where the plan put it
    size_t lines;
  };
  const Case cases[] = {
      {"the default layout: three columns, 8 mm in", nullptr, 0, 1},
      {"Letter", [](zp::JobOptions& o) { o.paper = zp::Paper::letter; }, 0, 2},
      {"600 dpi", [](zp::JobOptions& o) { o.dpi = 600; }, 0, 2},
      {"the dense preset", [](zp::JobOptions& o) { o.dense = true; }, 0, 2},
      {"a column 10 mm in", nullptr, 10, 2},
      {"a column 9 mm in", nullptr, 9, 1},
      {"a column 6 mm in", nullptr, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> data = bytes(20000);
    zp::JobPlan plan = plan_for("notes.txt", data, c.set);
    ASSERT_TRUE(plan.error.empty()) << plan.error;
    if (c.column_mm > 0) {
      const int shift = first_left(plan, 0) - mm(c.column_mm, plan.page.dpi);
      for (zp::Slot& s : plan.slots) s.left -= shift;
    }
    const zp::PageLabel label = zp::job_label(plan, "notes.txt", data.size(), 0);
    EXPECT_EQ(label.lines.size(), c.lines);
    EXPECT_EQ(label.left, mm(4.0, plan.page.dpi));
    EXPECT_EQ(label.right, first_left(plan, 0) - mm(2.0, plan.page.dpi));
    if (label.lines.empty()) continue;
    EXPECT_GE(label.points, 4.5);
    EXPECT_LE(label.points, 7.0);
    // Across: the lines fit the strip.
    EXPECT_LE(label.points * 1.25 * static_cast<double>(label.lines.size()),
              (label.right - label.left) * 72.0 / plan.page.dpi + 1e-9);
  }
}

// Drawn into a page image: ink inside the strip, and not a pixel changed
// anywhere else.
TEST(PageLabel, DrawnOnlyInsideItsStrip) {
  const std::vector<uint8_t> data = bytes(20000);
  const zp::JobPlan plan = plan_for("notes.txt", data);
  const zp::PageLabel label = zp::job_label(plan, "notes.txt", data.size(), 0);
  ASSERT_EQ(label.lines.size(), 1u);
  const zp::Bitmap plain = zp::job_page(plan, data, 0);
  zp::Bitmap labelled = plain;
  ASSERT_TRUE(zp::draw_label(labelled, label, plan.page.dpi));
  long inside = 0, outside = 0;
  for (int y = 0; y < plain.height; ++y)
    for (int x = 0; x < plain.width; ++x) {
      if (plain.get(x, y) == labelled.get(x, y)) continue;
      const bool in = x >= label.left && x < label.right && y >= label.top && y < label.bottom;
      (in ? inside : outside)++;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 1000) << "a line of text";

  // No lines: nothing drawn.
  zp::Bitmap untouched = plain;
  ASSERT_TRUE(zp::draw_label(untouched, zp::PageLabel{}, plan.page.dpi));
  EXPECT_TRUE(untouched == plain);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// In the PDF the label is text in Helvetica, which every reader has: a font
// object after the pages, the lines in the page's content, special
// characters escaped; a text extractor gets the lines back.
TEST(PageLabel, SetAsTextInThePdf) {
  const std::string dir = ::testing::TempDir() + "zorbel-label-test";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/labelled.pdf";
  zp::Bitmap page(600, 400);
  page.fill(300, 100, 50, 50);
  zp::PageLabel label;
  label.lines = {"a (b) c\\d - Größe", "print at 100 %"};
  label.points = 7;
  label.left = 20, label.right = 80, label.top = 10, label.bottom = 390;
  zp::PdfWriter w;
  std::string err;
  ASSERT_TRUE(zp::pdf_begin(w, path, 100, 2, &err)) << err;
  ASSERT_TRUE(zp::pdf_page(w, page, &err, &label)) << err;
  ASSERT_TRUE(zp::pdf_page(w, page, &err)) << err;  // a page without a label
  ASSERT_TRUE(zp::pdf_end(w, &err)) << err;
  const std::string pdf = slurp(path);
  EXPECT_NE(pdf.find("9 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"),
            std::string::npos);
  EXPECT_EQ(pdf.find("/Font"), pdf.find("/Font << /F1 9 0 R >>")) << "the first page only names the font";
  EXPECT_NE(pdf.find("(a \\(b\\) c\\\\d - Gr\xF6\xDF" "e) Tj"), std::string::npos) << "escaped, in WinAnsi";
  EXPECT_NE(pdf.find("0 1 -1 0 "), std::string::npos) << "turned to read upwards";
  EXPECT_NE(pdf.find("/Size 10 "), std::string::npos) << "nine objects in the cross-reference table";
  if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
    ASSERT_EQ(std::system(("pdftotext -f 1 -l 1 " + path + " " + dir + "/text.txt").c_str()), 0);
    const std::string text = slurp(dir + "/text.txt");
    EXPECT_NE(text.find("a (b) c\\d - Größe"), std::string::npos) << text;
    EXPECT_NE(text.find("print at 100 %"), std::string::npos) << text;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
