// The name and extension fields of header line 1: how the reader takes them,
// and which names it refuses to carry into the current directory.
#include <cstring>

#include "zorbel/format.hpp"

namespace zorbel::format {

void scan_field(const uint8_t* field, int len, bool colon_empties, char* out) {
  int n = 0;
  for (int i = 0; i < len; ++i) {
    const uint8_t c = field[i];
    if (c == ' ') continue;
    if (colon_empties && c == ':') {
      n = 0;
      continue;
    }
    out[n++] = static_cast<char>(c);
  }
  out[n] = '\0';
}

const char* name_refusal(const uint8_t* field, int len, const char* scanned, bool is_base) {
  // A zero byte followed only by zeros or blanks just ends the name; anything
  // after it would be silently cut off, so such a field is refused.
  const void* nul = std::memchr(field, 0, static_cast<size_t>(len));
  if (nul != nullptr) {
    for (const uint8_t* p = static_cast<const uint8_t*>(nul); p < field + len; ++p) {
      if (*p != 0 && *p != ' ') return "Null-Byte";
    }
  }
  for (const char* p = scanned; *p != '\0'; ++p) {
    const auto c = static_cast<uint8_t>(*p);
    if (c == '/' || c == '\\') return "Schrägstrich";
    if (is_blank(c)) return "Leerraum";
  }
  if (is_base && scanned[0] == '\0') return "leer";
  if (is_base && (std::strcmp(scanned, ".") == 0 || std::strcmp(scanned, "..") == 0)) return "Verzeichnis";
  return nullptr;
}

const char* header1_refusal(const uint8_t* line) {
  char name[kH1NameLen + 1];
  char ext[kH1ExtLen + 1];
  scan_field(line + kH1Name, kH1NameLen, true, name);
  scan_field(line + kH1Ext, kH1ExtLen, false, ext);
  const char* why = name_refusal(line + kH1Name, kH1NameLen, name, true);
  return why != nullptr ? why : name_refusal(line + kH1Ext, kH1ExtLen, ext, false);
}

}  // namespace zorbel::format
