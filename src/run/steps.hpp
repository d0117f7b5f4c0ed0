// Steps of the run stage that its own files share and its tests reach one by
// one; the public entry points are in zorbel/run.hpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zorbel/format.hpp"
#include "zorbel/run.hpp"

namespace zorbel {

// A name that stays in the current directory: not empty, not "." or "..",
// no '/', '\' or NUL. Every name taken from a block or an info file passes here.
bool name_stays_here(std::string_view name);

// Writes all `size` bytes, retrying short writes; false on any error (errno set).
bool write_all(int fd, const char* data, std::size_t size);

// Gives a file that mkstemp made (mode 0600) the mode an ordinary new file gets.
void give_normal_mode(int fd);


// The info-file sweep of the current directory and the closing text.
void info_sweep(Run& run, bool had_arguments);
void closing_text(Run& run);

// The reassembly in its two steps. check_fragments lists the missing blocks
// and returns 1 when any is missing; join_fragments writes the restored file
// and deletes the fragments and the info file `str` (throws Fatal).
int check_fragments(Run& run, const InfoLine& info);
void join_fragments(Run& run, const InfoLine& info, const char* str);

}  // namespace zorbel
