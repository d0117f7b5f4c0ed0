// A planned job written out: every page drawn, labelled and written in its
// format, one page in memory at a time (a PDF's pages a window of pages made
// side by side: pdf_pages); whole or not at all (onto a stream, what went out
// stays out).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "pdf_pages.hpp"
#include "zorbel/print.hpp"

namespace zorbel::print {

namespace {

// Pages 0..done-1 were written to files of their own: those this job
// created go again, so a failed job leaves nothing of itself in the way of the
// next try. The names taken before the job are someone's: never removed.
int remove_written(const JobPlan& plan, int done, const std::vector<std::string>& in_the_way) {
  int removed = 0;
  for (int k = 0; k < done; ++k) {
    const std::string& name = plan.names[static_cast<size_t>(k)];
    if (std::find(in_the_way.begin(), in_the_way.end(), name) == in_the_way.end() && ::unlink(name.c_str()) == 0)
      ++removed;
  }
  return removed;
}

// A PBM image onto the stream, every byte or an error text.
bool put_pbm(std::FILE* stream, const Bitmap& page, std::string* err) {
  const std::string bytes = pbm_bytes(page);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size()) return true;
  *err = std::string("cannot write standard output: ") + std::strerror(errno ? errno : EIO);
  return false;
}

}  // namespace

size_t blocks_on_pages(const JobPlan& plan, int pages) {
  const size_t first = plan.calibration ? 1 : 0;
  size_t n = 0;
  for (size_t j = first; j < plan.slots.size(); ++j) n += plan.slots[j].page < pages ? 1 : 0;
  return n;
}

std::string write_job(const JobOptions& o, const JobPlan& plan, const std::vector<uint8_t>& data,
                      const std::vector<std::string>& in_the_way, const PageDone& page_done) {
  const Existing existing = o.force ? Existing::replace : Existing::refuse;
  const bool pdf = o.format == PageFormat::pdf;
  const bool stream = o.stream != nullptr;
  std::string err;
  PdfWriter w;
  int done = 0;  // PCX and PBM pages written to files
  try {
    bool ok = stream ? !pdf || pdf_begin_stream(w, o.stream, "standard output", o.dpi, plan.pages, &err)
                     : !plan.names.empty() && (!pdf || pdf_begin(w, plan.names[0], o.dpi, plan.pages, &err, existing));
    if (ok && pdf) ok = pdf_pages(o, plan, data, w, &err, page_done);
    for (int k = 0; k < plan.pages && ok && !pdf; ++k) {
      Bitmap page = job_page(plan, data, k);
      const PageLabel label = o.label ? job_label(plan, o.file, data.size(), k) : PageLabel{};
      if (!draw_label(page, label, o.dpi)) {
        err = "cannot make the font of the page label";
        ok = false;
      } else if (stream) {
        ok = put_pbm(o.stream, page, &err);
      } else {
        const std::string& name = plan.names.at(static_cast<size_t>(k));
        ok = o.format == PageFormat::pcx ? write_pcx(page, name, o.dpi, o.invert, 1, &err, existing)
                                         : write_pbm(page, name, &err, existing);
        if (ok) ++done;
      }
      if (ok && page_done) page_done(k + 1);
    }
    if (ok && pdf) ok = pdf_end(w, &err);
    if (ok && stream && !pdf && std::fflush(o.stream) != 0) {
      err = std::string("cannot write standard output: ") + std::strerror(errno);
      ok = false;
    }
    if (ok && err.empty()) return {};
  } catch (const std::bad_alloc&) {
    err = "not enough memory for the file and one page";
  }
  if (err.empty()) err = "no output names planned";
  if (w.file != nullptr) pdf_end(w, nullptr);  // short of pages: closes, and removes a file it created
  if (stream) return err;  // what went out is gone: nothing to remove
  const int removed = remove_written(plan, done, in_the_way);
  if (removed > 0)
    err += removed == 1 ? " (the page written before is removed)" : " (the " + std::to_string(removed) +
                                                                       " pages written before are removed)";
  return err;
}

}  // namespace zorbel::print
