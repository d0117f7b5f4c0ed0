// fuzz_recovery: the recovery block's code line and the line records, as a
// reader meets them in a printed line or in a file left in the directory.
//
//   input = the bytes of a line record; its first line, when it has one, is
//           also read as a code line, and so are the input's first 18 bytes
//
// Afterwards: whatever parses is written back to exactly the bytes it came
// from (one form per value, so nothing can be read in two ways), merging a
// record with itself changes nothing, and nothing else crashes or hangs.
#include <algorithm>
#include <string>

#include "bodies.hpp"
#include "zorbel/recover.hpp"

namespace zorbel::fuzz {

namespace {

namespace rc = zorbel::recover;

std::string code_line_round_trip(const rc::Line& line) {
  rc::CodeLine c;
  if (!rc::parse_code_line(line, &c)) return "";
  if (rc::encode_code_line(c) != line) return "a code line that parses is written back differently";
  return "";
}

}  // namespace

std::string fuzz_recovery_body(const uint8_t* data, std::size_t size) {
  if (size >= static_cast<std::size_t>(rc::kLineBytes)) {
    rc::Line first;
    std::copy_n(data, rc::kLineBytes, first.begin());
    const std::string f = code_line_round_trip(first);
    if (!f.empty()) return f;
  }
  rc::LineRecord rec;
  if (!rc::parse_record(data, size, &rec)) return "";
  const std::vector<uint8_t> again = rc::encode_record(rec);
  if (again.size() != size || !std::equal(again.begin(), again.end(), data))
    return "a record that parses is written back differently";
  if (rc::lines_present(rec) > static_cast<int>(rec.lines.size())) return "more lines present than lines";
  rc::LineRecord merged = rec;
  if (!rc::merge_record(merged, rec)) return "a record does not merge with itself";
  if (rc::encode_record(merged) != again) return "merging a record with itself changed it";
  if (rec.kind == 'R' && !rec.lines.empty() && rec.present[0]) return code_line_round_trip(rec.lines[0]);
  return "";
}

}  // namespace zorbel::fuzz
