// Trial corrections: the plain loops and the fast search over the check's linearity.

#include <array>
#include <cstring>

#include "zorbel/decode.hpp"
#include "zorbel/format.hpp"

namespace zorbel {

namespace {

void apply_pattern(uint8_t* bytes, int pos, int row) {
  bytes[pos] ^= ecctab[row].ecc1;
  bytes[pos + 1] ^= ecctab[row].ecc2;
}

// One trial of the plain loops: fresh copy, the patterns, both checks.
bool trial_agrees(Sampler& s, uint16_t* crctmp) {
  s.crc_line = format::crc_of(s.bytenew, format::kLineBytes);
  *crctmp = format::stored_line_check(s.bytenew);
  return *crctmp == s.crc_line;
}

// The check is linear over GF(2) (start 0, no final inversion), so a pattern P
// changes the difference computed ^ stored by effect(P) = crc(P[0..17]) ^ P[18..19],
// whatever the line. A trial agrees when its effect equals the line's syndrome.
struct EccTables {
  std::array<uint16_t, kEccTrials> effect{};  // by trial t = position * 37 + row
  std::array<int16_t, 65536> first{};         // smallest t with that effect, -1 for none
};

EccTables make_tables() {
  EccTables tb;
  tb.first.fill(-1);
  for (int t = 0; t < kEccTrials; ++t) {
    uint8_t p[22] = {};
    apply_pattern(p, t / kEccRows, t % kEccRows);
    tb.effect[t] = static_cast<uint16_t>(format::crc_of(p, format::kLineBytes) ^ format::stored_line_check(p));
    if (tb.first[tb.effect[t]] < 0) tb.first[tb.effect[t]] = static_cast<int16_t>(t);
  }
  return tb;
}

const EccTables& tables() {
  static const EccTables tb = make_tables();
  return tb;
}

uint16_t syndrome(const uint8_t* line) { return static_cast<uint16_t>(format::crc_of(line, format::kLineBytes) ^ format::stored_line_check(line)); }

// Applies the chosen trial to a fresh copy and leaves the outputs exactly as
// the plain loops leave them after that trial.
bool finish(Sampler& s, uint16_t* crctmp, int pos1, int row1, int pos2, int row2, bool pair) {
  std::memcpy(s.bytenew, s.byteline, 20);
  apply_pattern(s.bytenew, pos1, row1);
  if (pair) apply_pattern(s.bytenew, pos2, row2);
  const bool ok = trial_agrees(s, crctmp);
  if (ok) std::memcpy(s.byteline, s.bytenew, 18);
  return ok;
}

}  // namespace

bool ecc_stage_plain(Reader& rd, uint16_t* crctmp) {
  Sampler& s = rd.smp;
  ++s.retry_Line;
  pr_LineECC(rd.obs, s.ok_Line, s.retry_Line);
  for (int ecc2 = 0; ecc2 < kEccPositions; ++ecc2) {
    for (int ecc1 = 0; ecc1 < kEccRows; ++ecc1) {
      std::memcpy(s.bytenew, s.byteline, 20);
      apply_pattern(s.bytenew, ecc2, ecc1);
      if (trial_agrees(s, crctmp)) {
        std::memcpy(s.byteline, s.bytenew, 18);
        return true;
      }
    }
  }
  return false;
}

bool ecc_stage(Reader& rd, uint16_t* crctmp) {
  Sampler& s = rd.smp;
  ++s.retry_Line;
  pr_LineECC(rd.obs, s.ok_Line, s.retry_Line);
  const int t = tables().first[syndrome(s.byteline)];
  // No agreement: the outputs of the last trial, row 36 at byte 19.
  const int last = kEccTrials - 1;
  const int use = t < 0 ? last : t;
  return finish(s, crctmp, use / kEccRows, use % kEccRows, 0, 0, false);
}

bool secc_stage_plain(Reader& rd, uint16_t* crctmp) {
  Sampler& s = rd.smp;
  for (int ecc3 = 0; ecc3 < kEccPositions; ++ecc3) {
    for (int ecc2 = 0; ecc2 < kEccPositions; ++ecc2) {
      ++s.retry_Line;
      pr_LineSECC(rd.obs, s.ok_Line, s.retry_Line);
      for (int ecc1 = 0; ecc1 < kEccRows; ++ecc1) {
        for (int ecc1b = 0; ecc1b < kEccRows; ++ecc1b) {
          std::memcpy(s.bytenew, s.byteline, 20);
          apply_pattern(s.bytenew, ecc2, ecc1);
          apply_pattern(s.bytenew, ecc3, ecc1b);
          if (trial_agrees(s, crctmp)) {
            std::memcpy(s.byteline, s.bytenew, 18);
            return true;
          }
        }
      }
    }
  }
  return false;
}

// The plain order is (ecc3, ecc2, ecc1, ecc1b). For a first trial a = (ecc2,
// ecc1) the partners that agree are the trials whose effect is syndrome ^
// effect(a); the earliest of them in (ecc3, ecc1b) order is first[...], since
// t = ecc3 * 37 + ecc1b orders them that way. The answer is the smallest key
// over all a: 740 look-ups instead of up to 547,600 trials.
bool secc_stage(Reader& rd, uint16_t* crctmp) {
  Sampler& s = rd.smp;
  const EccTables& tb = tables();
  const uint16_t syn = syndrome(s.byteline);
  long best = -1;
  int best_a = kEccTrials - 1, best_b = kEccTrials - 1;  // the last trial when none agrees
  for (int a = 0; a < kEccTrials; ++a) {
    const int b = tb.first[static_cast<uint16_t>(syn ^ tb.effect[a])];
    if (b < 0) continue;
    const int ecc2 = a / kEccRows, ecc1 = a % kEccRows;
    const int ecc3 = b / kEccRows, ecc1b = b % kEccRows;
    const long key = ((static_cast<long>(ecc3) * kEccPositions + ecc2) * kEccRows + ecc1) * kEccRows + ecc1b;
    if (best < 0 || key < best) {
      best = key;
      best_a = a;
      best_b = b;
    }
  }
  // One retry and one status per position pair up to the agreeing one.
  const int pairs = best < 0 ? kEccPositions * kEccPositions
                             : (best_b / kEccRows) * kEccPositions + best_a / kEccRows + 1;
  for (int i = 0; i < pairs; ++i) {
    ++s.retry_Line;
    pr_LineSECC(rd.obs, s.ok_Line, s.retry_Line);
  }
  return finish(s, crctmp, best_a / kEccRows, best_a % kEccRows, best_b / kEccRows, best_b % kEccRows, true);
}

}  // namespace zorbel
