// The trial corrections: the fast search against the plain loops over seeded
// random damage, the edge cases of pattern placement, and the check value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <random>
#include <string>

#include "zorbel/console.hpp"
#include "zorbel/decode.hpp"
#include "support/reader.hpp"

namespace zorbel {
namespace {

using support::ConsoleReader;

using Stage = bool (*)(Reader&, uint16_t*);

struct StageResult {
  bool agreed;
  uint8_t byteline[20];
  uint8_t bytenew[20];
  uint16_t crc_line, crctmp;
  int retry_Line;
  std::string row15;
};

StageResult run_stage(Stage stage, const uint8_t line[20], int ok_line = 3, int retry_line = 11) {
  ConsoleReader rd;
  rd.con = make_test_console(nullptr);
  std::memcpy(rd.smp.byteline, line, 20);
  rd.smp.ok_Line = ok_line;
  rd.smp.retry_Line = retry_line;
  StageResult r{};
  uint16_t crctmp = 0;
  r.agreed = stage(rd, &crctmp);
  std::memcpy(r.byteline, rd.smp.byteline, 20);
  std::memcpy(r.bytenew, rd.smp.bytenew, 20);
  r.crc_line = rd.smp.crc_line;
  r.crctmp = crctmp;
  r.retry_Line = rd.smp.retry_Line;
  r.row15 = screen_row(rd.con.screen, 15);
  return r;
}

void expect_same(const StageResult& fast, const StageResult& plain) {
  EXPECT_EQ(fast.agreed, plain.agreed);
  EXPECT_EQ(0, std::memcmp(fast.byteline, plain.byteline, 20));
  EXPECT_EQ(0, std::memcmp(fast.bytenew, plain.bytenew, 20));
  EXPECT_EQ(fast.crc_line, plain.crc_line);
  EXPECT_EQ(fast.crctmp, plain.crctmp);
  EXPECT_EQ(fast.retry_Line, plain.retry_Line);
  EXPECT_EQ(fast.row15, plain.row15);
}

void random_line(std::mt19937& rng, uint8_t line[20]) {
  for (int i = 0; i < 18; ++i) line[i] = static_cast<uint8_t>(rng());
  const uint16_t c = format::crc_of(line, 18);
  line[18] = static_cast<uint8_t>(c >> 8);
  line[19] = static_cast<uint8_t>(c);
}

// Flips `bits` distinct cells among the first `cells` of the line's 160.
void damage(std::mt19937& rng, uint8_t line[20], int bits, int cells = 160) {
  std::uniform_int_distribution<int> pick(0, cells - 1);
  std::vector<int> done;
  while (static_cast<int>(done.size()) < bits) {
    const int b = pick(rng);
    if (std::find(done.begin(), done.end(), b) != done.end()) continue;
    done.push_back(b);
    line[b / 8] ^= static_cast<uint8_t>(0x80 >> (b % 8));
  }
}

TEST(EccFastSearch, SingleStageAgreesWithThePlainLoops) {
  std::mt19937 rng(20241);
  for (int bits = 1; bits <= 4; ++bits) {
    for (int i = 0; i < 1000; ++i) {
      uint8_t line[20];
      random_line(rng, line);
      damage(rng, line, bits);
      SCOPED_TRACE(testing::Message() << bits << " bits, line " << i);
      expect_same(run_stage(ecc_stage, line), run_stage(ecc_stage_plain, line));
      if (HasFailure()) return;
    }
  }
  // Damage in the check bytes alone.
  for (int i = 0; i < 500; ++i) {
    uint8_t line[20];
    random_line(rng, line);
    line[18] ^= static_cast<uint8_t>(rng());
    line[19] ^= static_cast<uint8_t>(rng());
    expect_same(run_stage(ecc_stage, line), run_stage(ecc_stage_plain, line));
    if (HasFailure()) return;
  }
}

// The plain super-ECC loops cost up to 547,600 trials a line, so fewer lines here.
TEST(EccFastSearch, PairStageAgreesWithThePlainLoops) {
  std::mt19937 rng(77);
  for (int bits = 0; bits <= 4; ++bits) {
    for (int i = 0; i < 200; ++i) {
      uint8_t line[20];
      random_line(rng, line);
      // Early cells too, so that the agreement comes at early position pairs
      // as well as late ones.
      damage(rng, line, bits, i % 2 ? 160 : 24);
      SCOPED_TRACE(testing::Message() << bits << " bits, line " << i);
      expect_same(run_stage(secc_stage, line), run_stage(secc_stage_plain, line));
      if (HasFailure()) return;
    }
  }
  for (int i = 0; i < 100; ++i) {
    uint8_t line[20];
    random_line(rng, line);
    line[18] ^= static_cast<uint8_t>(rng());
    line[19] ^= static_cast<uint8_t>(rng());
    expect_same(run_stage(secc_stage, line), run_stage(secc_stage_plain, line));
    if (HasFailure()) return;
  }
}

// Syndromes no pair reaches: the stage tries every pair and shows all 400 steps.
TEST(EccFastSearch, PairStageWithoutAgreementMatchesThePlainLoops) {
  std::mt19937 rng(5);
  int tried = 0;
  for (uint16_t syn : {uint16_t{464}, uint16_t{466}, uint16_t{484}}) {
    uint8_t line[20];
    random_line(rng, line);
    line[18] ^= static_cast<uint8_t>(syn >> 8);
    line[19] ^= static_cast<uint8_t>(syn);
    const StageResult fast = run_stage(secc_stage, line);
    expect_same(fast, run_stage(secc_stage_plain, line));
    if (!fast.agreed) {
      ++tried;
      EXPECT_EQ(fast.retry_Line, 11 + 400);
      EXPECT_EQ(0, std::memcmp(fast.byteline, line, 20)) << "bytes stay as sampled";
    }
  }
  EXPECT_GT(tried, 0);
}

// Every pattern of ecctab, placed on a good line, is undone by the first
// agreeing single trial (at byte 19 a row that differs only in byte 20 is the
// same change). Bytes 18 and 19 stay as sampled.
TEST(EccStage, ErrorShapedLikeAPatternIsUndone) {
  std::mt19937 rng(99);
  for (int pos = 0; pos < kEccPositions; ++pos) {
    for (int row = 0; row < kEccRows; ++row) {
      uint8_t good[22] = {};
      random_line(rng, good);
      uint8_t bad[22];
      std::memcpy(bad, good, 22);
      bad[pos] ^= ecctab[row].ecc1;
      bad[pos + 1] ^= ecctab[row].ecc2;
      SCOPED_TRACE(testing::Message() << "position " << pos << " row " << row);
      const StageResult r = run_stage(ecc_stage, bad, 0, 0);
      EXPECT_TRUE(r.agreed);
      EXPECT_EQ(0, std::memcmp(r.byteline, good, 18));
      EXPECT_EQ(r.byteline[18], bad[18]);
      EXPECT_EQ(r.byteline[19], bad[19]);
      EXPECT_EQ(r.retry_Line, 1);
      expect_same(r, run_stage(ecc_stage_plain, bad, 0, 0));
    }
  }
}

// Without agreement the outputs are those of the last trial, row 36 at byte 19.
TEST(EccStage, NoAgreementLeavesTheLastTrial) {
  std::mt19937 rng(3);
  uint8_t line[20];
  random_line(rng, line);
  line[18] ^= static_cast<uint8_t>(464 >> 8);
  line[19] ^= static_cast<uint8_t>(464 & 0xFF);
  const StageResult r = run_stage(ecc_stage, line);
  ASSERT_FALSE(r.agreed);
  EXPECT_EQ(0, std::memcmp(r.byteline, line, 20));
  EXPECT_EQ(r.bytenew[19], line[19] ^ 0x80);
  EXPECT_EQ(r.crc_line, format::crc_of(line, 18));
  EXPECT_EQ(r.crctmp, (line[18] << 8 | line[19]) ^ 0x80);
  EXPECT_EQ(r.retry_Line, 12);
}

// A clean line in the super-ECC stage (the pass-308 case): row 0 twice at
// byte 0 cancels and agrees at once, with one status step.
TEST(EccStage, CleanLineAgreesAtTheFirstPairTrial) {
  std::mt19937 rng(8);
  uint8_t line[20];
  random_line(rng, line);
  const StageResult r = run_stage(secc_stage, line);
  EXPECT_TRUE(r.agreed);
  EXPECT_EQ(0, std::memcmp(r.byteline, line, 20));
  EXPECT_EQ(r.retry_Line, 12);
  std::string row(80, ' ');
  const std::string text = cp437("Zeile: 3    Super ECC : 12      ");
  row.replace(2, text.size(), text);
  EXPECT_EQ(r.row15, row);
}

}  // namespace
}  // namespace zorbel
