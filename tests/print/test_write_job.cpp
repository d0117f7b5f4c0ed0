// A planned job written out: every page where the plan names it, nothing of
// anybody else's written over (unless forced), and a job that fails midway
// leaves none of the pages it made.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zorbel/print.hpp"

namespace zp = zorbel::print;
namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const char kUsers[] = "the user's own";

// What stands under a page's name before the job, and after it.
enum class Is { absent, users, directory, page };

Is what_is(const std::string& path, zp::PageFormat format) {
  if (!fs::exists(fs::symlink_status(path))) return Is::absent;
  if (fs::is_directory(path)) return Is::directory;
  const std::string text = slurp(path);
  if (text == kUsers) return Is::users;
  const std::string magic = format == zp::PageFormat::pdf ? "%PDF-" : "\x0a\x05\x01\x01";
  return text.compare(0, magic.size(), magic) == 0 ? Is::page : Is::users;
}

struct Case {
  const char* what;
  zp::PageFormat format;
  bool force;
  std::vector<Is> before;     // per output name
  std::vector<bool> checked;  // taken when outputs_in_the_way looked (false: appeared after it)
  std::string error;          // empty: the job succeeds
  std::vector<Is> after;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class WriteJob : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zorbel-write-job-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_P(WriteJob, PagesWrittenWholeOrNotAtAllAndNothingOfAnotherReplaced) {
  const Case& c = GetParam();
  zp::JobOptions o;
  o.file = "notes.txt";
  o.out = dir + "/pg";
  o.format = c.format;
  o.recovery = 0;
  o.dpi = 200;  // small pages keep the test quick
  o.payload = 300;
  o.force = c.force;
  zp::JobPlan plan = zp::job_plan(o, std::vector<uint8_t>(1));
  ASSERT_EQ(plan.error, "");
  // Three pages, or one PDF of three.
  const std::vector<uint8_t> data(static_cast<size_t>(plan.per_page) * 300 * 2 + 1, 0x5A);
  plan = zp::job_plan(o, data);
  ASSERT_EQ(plan.pages, 3);
  ASSERT_EQ(plan.names.size(), c.before.size());

  std::vector<std::string> taken;
  for (size_t i = 0; i < plan.names.size(); ++i) {
    if (c.before[i] == Is::users) std::ofstream(plan.names[i]) << kUsers;
    if (c.before[i] == Is::directory) fs::create_directory(plan.names[i]);
    if (c.before[i] != Is::absent && c.checked[i]) taken.push_back(plan.names[i]);
  }

  std::string error = zp::write_job(o, plan, data, taken);
  for (size_t at; (at = error.find(dir + "/")) != std::string::npos;) error.erase(at, dir.size() + 1);
  EXPECT_EQ(error, c.error);
  for (size_t i = 0; i < plan.names.size(); ++i)
    EXPECT_EQ(what_is(plan.names[i], c.format), c.after[i]) << plan.names[i];
}

using P = zp::PageFormat;
constexpr Is absent = Is::absent, users = Is::users, directory = Is::directory, page = Is::page;

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteJob,
    ::testing::Values(
        Case{"AllFree", P::pcx, false, {absent, absent, absent}, {false, false, false}, "", {page, page, page}},
        // A file that turns up under page 2's name after the check: left as
        // it is, and page 1, made by the job, goes again.
        Case{"AppearedUnderPage2",
             P::pcx,
             false,
             {absent, users, absent},
             {false, false, false},
             "pg-2.pcx exists already: not overwritten (the page written before is removed)",
             {absent, users, absent}},
        Case{"AppearedUnderPage3",
             P::pcx,
             false,
             {absent, absent, users},
             {false, false, false},
             "pg-3.pcx exists already: not overwritten (the 2 pages written before are removed)",
             {absent, absent, users}},
        Case{"ForcedOverAFile", P::pcx, true, {absent, users, absent}, {false, true, false}, "", {page, page, page}},
        // Forced, page 3 cannot be written (a folder has its name): page 1,
        // made by the job, goes again; page 2 was there before and stays.
        Case{"ForcedFailsAtAFolder",
             P::pcx,
             true,
             {absent, users, directory},
             {false, true, true},
             "cannot create pg-3.pcx: Is a directory (the page written before is removed)",
             {absent, page, directory}},
        Case{"PdfAppeared", P::pdf, false, {users}, {false}, "pg.pdf exists already: not overwritten", {users}},
        Case{"PdfForced", P::pdf, true, {users}, {true}, "", {page}}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.what); });

}  // namespace

namespace {

// A job onto a stream (zorbel-print --out -) writes the bytes the same job
// writes to its files: the PDF byte for byte, or the PBM pages one after
// another. No file is made, the stream stays open, and the progress hook
// hears of every page in turn.
TEST(WriteJobStream, TheBytesOfTheFilesOntoTheStream) {
  char tmpl[] = "/tmp/zorbel-write-stream-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  for (const zp::PageFormat format : {zp::PageFormat::pdf, zp::PageFormat::pbm}) {
    SCOPED_TRACE(format == zp::PageFormat::pdf ? "pdf" : "pbm");
    zp::JobOptions o;
    o.file = "notes.txt";
    o.out = dir + "/pg";
    o.format = format;
    o.dpi = 200;
    o.payload = 300;
    const std::vector<uint8_t> data(20000, 0x6B);
    const zp::JobPlan to_files = zp::job_plan(o, data);
    ASSERT_EQ(to_files.error, "");
    ASSERT_GT(to_files.pages, 1);
    ASSERT_EQ(zp::write_job(o, to_files, data, {}), "");
    std::string files;
    for (const std::string& n : to_files.names) files += slurp(n);

    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    o.stream = stream;
    o.out = dir + "/never";
    const zp::JobPlan plan = zp::job_plan(o, data);
    ASSERT_EQ(plan.error, "");
    EXPECT_TRUE(plan.names.empty());
    std::vector<int> heard;
    EXPECT_EQ(zp::write_job(o, plan, data, {}, [&](int pages) { heard.push_back(pages); }), "");
    std::vector<int> every(static_cast<size_t>(plan.pages));
    for (int k = 0; k < plan.pages; ++k) every[static_cast<size_t>(k)] = k + 1;
    EXPECT_EQ(heard, every);
    EXPECT_EQ(std::fputs("after", stream), 1) << "the stream is still open";
    const long size = std::ftell(stream);
    ASSERT_GT(size, 5);
    std::string got(static_cast<size_t>(size), '\0');
    std::rewind(stream);
    ASSERT_EQ(std::fread(got.data(), 1, got.size(), stream), got.size());
    std::fclose(stream);
    EXPECT_TRUE(got == files + "after") << got.size() << " bytes against " << files.size() + 5;
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().rfind("never", 0), std::string::npos) << e.path();
  }
  fs::remove_all(dir);
}

// PCX is one file a page: no stream of it.
TEST(WriteJobStream, NoPcxStream) {
  zp::JobOptions o;
  o.file = "notes.txt";
  o.stream = stdout;
  EXPECT_EQ(zp::check_job(o), "--out - writes PDF or PBM, not PCX pages");
  EXPECT_EQ(zp::job_plan(o, {1, 2, 3}).error, "--out - writes PDF or PBM, not PCX pages");
  o.format = zp::PageFormat::pbm;
  EXPECT_EQ(zp::check_job(o), "");
}

}  // namespace

namespace {

// A PDF job's pages are drawn and deflated side by side: the file is byte for
// byte the one that pdf_page writes page after page, whatever the number of
// threads (more threads than pages too), and the progress hook hears of the
// pages in order.
TEST(WriteJobPdfPages, TheSameFileForAnyNumberOfThreads) {
  char tmpl[] = "/tmp/zorbel-pdf-pages-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  zp::JobOptions o;
  o.file = "notes.txt";
  o.format = zp::PageFormat::pdf;
  o.dpi = 200;
  o.payload = 300;
  std::vector<uint8_t> data(40000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  o.out = dir + "/serial";
  const zp::JobPlan serial_plan = zp::job_plan(o, data);
  ASSERT_EQ(serial_plan.error, "");
  ASSERT_GE(serial_plan.pages, 7);
  // The serial path: every page drawn, labelled and written in turn.
  zp::PdfWriter w;
  std::string err;
  ASSERT_TRUE(zp::pdf_begin(w, serial_plan.names.at(0), o.dpi, serial_plan.pages, &err)) << err;
  for (int k = 0; k < serial_plan.pages; ++k) {
    const zp::PageLabel label = zp::job_label(serial_plan, o.file, data.size(), k);
    ASSERT_TRUE(zp::pdf_page(w, zp::job_page(serial_plan, data, k), &err, &label)) << err;
  }
  ASSERT_TRUE(zp::pdf_end(w, &err)) << err;
  const std::string serial = slurp(serial_plan.names[0]);
  ASSERT_GT(serial.size(), 1000u);

  for (const int threads : {1, 2, 3, 16, 0}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    o.threads = threads;
    o.out = dir + "/t" + std::to_string(threads);
    const zp::JobPlan plan = zp::job_plan(o, data);
    std::vector<int> heard;
    EXPECT_EQ(zp::write_job(o, plan, data, {}, [&](int pages) { heard.push_back(pages); }), "");
    std::vector<int> every(static_cast<size_t>(plan.pages));
    for (int k = 0; k < plan.pages; ++k) every[static_cast<size_t>(k)] = k + 1;
    EXPECT_EQ(heard, every);
    EXPECT_TRUE(slurp(plan.names.at(0)) == serial) << "not the file of the serial path";
  }
  fs::remove_all(dir);
}

// A write that fails midway stops the job with its error, with every thread
// ended (the job returns; a thread left would keep the test from ending).
TEST(WriteJobPdfPages, AFailedWriteStopsEveryThread) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  zp::JobOptions o;
  o.file = "notes.txt";
  o.format = zp::PageFormat::pdf;
  o.dpi = 200;
  o.payload = 300;
  o.threads = 4;
  o.stream = full;
  const std::vector<uint8_t> data(40000, 0x3C);
  const zp::JobPlan plan = zp::job_plan(o, data);
  ASSERT_EQ(plan.error, "");
  int heard = 0;
  const std::string error = zp::write_job(o, plan, data, {}, [&](int) { ++heard; });
  std::fclose(full);
  EXPECT_EQ(error, "cannot write standard output: No space left on device");
  EXPECT_LT(heard, plan.pages);
}

}  // namespace
