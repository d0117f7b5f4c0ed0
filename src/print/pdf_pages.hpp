// A job's PDF pages drawn and deflated side by side, written in page order
// (output_pdf_pages.cpp).
#pragma once

#include <string>
#include <vector>

#include "zorbel/print.hpp"

namespace zorbel::print {

// Every page of the job onto `w`, begun for plan.pages pages: drawn, labelled
// and deflated by o.threads threads (0: one a core), at most two pages a
// thread ahead of the page being written, and written in order as pdf_page
// writes them, so that the file is the same whatever the number of threads.
// `page_done` after each page written. False with *err on the first failure;
// no thread is left running either way.
bool pdf_pages(const JobOptions& o, const JobPlan& plan, const std::vector<uint8_t>& data, PdfWriter& w,
               std::string* err, const PageDone& page_done);

}  // namespace zorbel::print
