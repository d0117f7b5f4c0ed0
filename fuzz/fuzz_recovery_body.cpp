// fuzz_recovery: the recovery block's code line and the line records, as a
// reader meets them in a printed line or in a file left in the directory,
// and the rebuild from a set of records, as the sweep meets it.
//
//   input = the bytes of a line record, or of several one after the other
//           (each as long as its own header says); its first 18 bytes are
//           also read as a code line, and so is the first line of a record
//
// Afterwards: whatever parses is written back to exactly the bytes it came
// from (one form per value, so nothing can be read in two ways), merging a
// record with itself changes nothing, and nothing else crashes or hangs. The
// records that parse, as the members of the file the first one names, are
// rebuilt within the work their bytes allow (recover::work_for): the work
// stays within it, a rebuilt block checks out, every data block is whole,
// rebuilt or listed, and the pages to scan again are found. The allowance
// is the time budget: an input of a few kilobytes is worked out in
// milliseconds, far inside libFuzzer's -timeout.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bodies.hpp"
#include "zorbel/format.hpp"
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

std::string record_checks(const uint8_t* data, std::size_t size, const rc::LineRecord& rec) {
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

// The length the record at `data` gives itself (recover.hpp: 46 bytes, the
// maps, 18 bytes a line, the CRC), or 0 when its header is cut off.
std::size_t record_length(const uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  const std::size_t n = static_cast<std::size_t>(data[6]) << 8 | data[7];
  const std::size_t maps = data[5] == 1 ? 2 : 1;
  return 10 + 2 * rc::kLineBytes + maps * ((n + 7) / 8) + rc::kLineBytes * n + 4;
}

// The records at the front of the input, as long as they parse.
std::vector<rc::LineRecord> records_of(const uint8_t* data, std::size_t size) {
  std::vector<rc::LineRecord> out;
  for (std::size_t at = 0; at < size;) {
    const std::size_t len = record_length(data + at, size - at);
    rc::LineRecord rec;
    if (len == 0 || len > size - at || !rc::parse_record(data + at, len, &rec)) break;
    out.push_back(std::move(rec));
    at += len;
  }
  return out;
}

// The file the first record names, with every record a member by its kind
// and number (the last of a number counts).
rc::FileKnown known_of(const std::vector<rc::LineRecord>& records) {
  rc::FileKnown f;
  f.head1 = records[0].head1;
  f.head1[0] = format::kTypeData;
  const format::Header2 h2 = format::parse_header2(records[0].head2.data());
  f.data_blocks = h2.total;
  f.per_block = format::parse_header1(f.head1.data()).per_block;
  f.identity = h2.identity;
  for (const rc::LineRecord& rec : records)
    (rec.kind == 'D' ? f.partial : f.recovery)[format::parse_header2(rec.head2.data()).number] = rec;
  return f;
}

std::string rebuild_checks(const rc::FileKnown& f) {
  const long allowed = rc::work_for(f);
  rc::Work work{allowed};
  const rc::FileRebuild r = rc::rebuild_file(f, work);
  if (work.spent > allowed) return "the rebuild spent more work than its records allow";
  if (r.cut != work.cut) return "the rebuild says otherwise than its work whether it was cut";
  for (const auto& [b, payload] : r.rebuilt) {
    const std::vector<rc::Line> lines =
        rc::data_protected_lines(f.head1, f.data_blocks, b, f.identity, payload, format::protected_lines(f.per_block));
    std::vector<uint8_t> back;
    if (b < 1 || b > f.data_blocks || !rc::data_payload(f.head1, lines, f.data_blocks, b, f.identity, f.per_block, &back))
      return "a rebuilt block does not check out";
  }
  std::set<int> listed;
  for (const rc::GroupNeed& n : r.needs) {
    if (n.more < 1 || n.more > static_cast<int>(n.missing.size())) return "a group needs more members than it lacks";
    listed.insert(n.missing.begin(), n.missing.end());
  }
  // Unless the blocks came back but not the file (then nothing is rebuilt).
  for (int b = 1; b <= f.data_blocks && !r.identity_failed; ++b)
    if (!r.rebuilt.count(b) && !listed.count(b)) return "a data block neither rebuilt nor listed";
  rc::pages_to_rescan(r);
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
  if (rc::parse_record(data, size, &rec)) {
    const std::string f = record_checks(data, size, rec);
    if (!f.empty()) return f;
  }
  const std::vector<rc::LineRecord> records = records_of(data, size);
  if (records.empty()) return "";
  return rebuild_checks(known_of(records));
}

}  // namespace zorbel::fuzz
