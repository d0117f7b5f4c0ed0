// Binary PBM (P4) output: 1 = black = ink, rows padded to whole bytes.
#include <string>

#include "write_file.hpp"
#include "zorbel/print.hpp"

namespace zorbel::print {

// An empty string means a bitmap without pixels; write_pbm and put_pbm both take it as failure.
std::string pbm_bytes(const Bitmap& bm) {
  if (bm.width < 1 || bm.height < 1) return {};
  // Rounds up: 17 pixels need (17 + 7) / 8 = 3 bytes.
  const int bpl = (bm.width + 7) / 8;
  const std::vector<uint8_t> rows = pack_rows(bm, bpl, false);
  std::string out = "P4\n" + std::to_string(bm.width) + " " + std::to_string(bm.height) + "\n";
  // Appended by length, since packed rows can hold zero bytes.
  out.append(reinterpret_cast<const char*>(rows.data()), rows.size());
  return out;
}

bool write_pbm(const Bitmap& bm, const std::string& path, std::string* err, Existing existing) {
  const std::string out = pbm_bytes(bm);
  // Refused before write_file is called, so path stays untouched.
  if (out.empty()) {
    if (err) *err = "PBM image size out of range for " + path;
    return false;
  }
  return write_file(path, out, err, existing);
}

}  // namespace zorbel::print
