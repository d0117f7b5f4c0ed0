// The name and extension fields of header line 1.
#pragma once

#include <cstdint>

namespace zorbel {

// Scans a name field of `len` bytes into out (len + 1 bytes): a blank is
// skipped; when colon_empties, a colon discards what was collected and is
// dropped; every other byte is kept as it is. A zero byte ends the name.
void scan_field(const uint8_t* field, int len, bool colon_empties, char* out);

// Why a scanned name cannot be carried (a UTF-8 word), or nullptr when it can: the names must
// stay in the current directory and fit the blank-separated info line.
const char* name_refusal(const uint8_t* field, int len, const char* scanned, bool is_base);

}  // namespace zorbel
