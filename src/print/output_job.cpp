// A planned job written out: every page drawn, labelled and written in its
// format, one page in memory at a time; whole or not at all.
#include <unistd.h>

#include <algorithm>
#include <new>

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

}  // namespace

std::string write_job(const JobOptions& o, const JobPlan& plan, const std::vector<uint8_t>& data,
                      const std::vector<std::string>& in_the_way) {
  const Existing existing = o.force ? Existing::replace : Existing::refuse;
  const bool pdf = o.format == PageFormat::pdf;
  std::string err;
  PdfWriter w;
  int done = 0;  // PCX and PBM pages written
  try {
    bool ok = !plan.names.empty() && (!pdf || pdf_begin(w, plan.names[0], o.dpi, plan.pages, &err, existing));
    for (int k = 0; k < plan.pages && ok; ++k) {
      Bitmap page = job_page(plan, data, k);
      const PageLabel label = o.label ? job_label(plan, o.file, data.size(), k) : PageLabel{};
      if (pdf) {
        ok = pdf_page(w, page, &err, &label);
        continue;
      }
      if (!draw_label(page, label, o.dpi)) {
        err = "cannot make the font of the page label";
        break;
      }
      const std::string& name = plan.names.at(static_cast<size_t>(k));
      ok = o.format == PageFormat::pcx ? write_pcx(page, name, o.dpi, o.invert, 1, &err, existing)
                                       : write_pbm(page, name, &err, existing);
      if (ok) ++done;
    }
    if (ok && pdf) ok = pdf_end(w, &err);
    if (ok && err.empty()) return {};
  } catch (const std::bad_alloc&) {
    err = "not enough memory for the file and one page";
  }
  if (err.empty()) err = "no output names planned";
  if (w.file != nullptr) pdf_end(w, nullptr);  // short of pages: closes, and removes a file it created
  const int removed = remove_written(plan, done, in_the_way);
  if (removed > 0)
    err += removed == 1 ? " (the page written before is removed)" : " (the " + std::to_string(removed) +
                                                                       " pages written before are removed)";
  return err;
}

}  // namespace zorbel::print
