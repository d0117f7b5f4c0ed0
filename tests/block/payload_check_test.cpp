// The payload check beside the block check. A wrong correction that stays in
// one line's payload bytes and keeps that line's check right is a multiple of
// the check polynomial; the block check, over the same polynomial, cannot see
// it. The printer's CRC-32 in header line 2 does.
#include "block_fixture.hpp"
#include "zorbel/format.hpp"
#include "zorbel/decode.hpp"

namespace zorbel::blocktest {
namespace {

namespace L = zorbel::format;

// Payload bytes of an error the line check cannot see: two stray bits, and the
// two bytes that bring the error's own check to 0.
zp::LineBytes invisible_error() {
  zp::LineBytes e{};
  e[2] = 0x40;
  e[7] = 0x01;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      e[16] = static_cast<uint8_t>(a);
      e[17] = static_cast<uint8_t>(b);
      if (format::crc_of(e.data(), L::kLineBytes) == 0) return e;
    }
  ADD_FAILURE() << "no such error";
  return e;
}

// The block's lines as a printer without the payload check makes them: those
// header bytes empty, the block check over what is printed.
std::vector<zp::LineBytes> lines_without_check(const zp::BlockSpec& blockdef) {
  std::vector<zp::LineBytes> lines = zp::block_lines(blockdef);
  for (int i = L::kH2CheckMark; i < L::kH2Check + 4; ++i) lines[1][i] = 0;
  support::reseal(lines[1]);
  std::vector<uint8_t> covered(lines[0].begin(), lines[0].begin() + L::kLineBytes);
  covered.insert(covered.end(), lines[1].begin(), lines[1].begin() + L::kLineBytes);
  covered.insert(covered.end(), blockdef.payload.begin(), blockdef.payload.end());
  const uint16_t check = format::crc_of(covered.data(), static_cast<int>(covered.size()));
  const size_t at = blockdef.payload.size();  // the check follows the payload directly
  lines[2 + at / 18][at % 18] = static_cast<uint8_t>(check >> 8);
  lines[2 + (at + 1) / 18][(at + 1) % 18] = static_cast<uint8_t>(check & 0xFF);
  for (size_t n = 2; n < lines.size(); ++n) support::reseal(lines[n]);
  return lines;
}

// Line 4 (the third data line) carries the invisible error; its check bytes stay.
std::vector<zp::LineBytes> damaged(std::vector<zp::LineBytes> lines) {
  const zp::LineBytes e = invisible_error();
  for (int i = 0; i < L::kLineBytes; ++i) lines[4][i] ^= e[i];
  EXPECT_EQ(format::crc_of(lines[4].data(), L::kLineBytes), lines[4][18] << 8 | lines[4][19]) << "line check still right";
  return lines;
}

const std::string kPayload = support::random_bytes(100, 5);

TEST_F(LineLoop, PayloadCheckRejectsWhatTheBlockCheckCannotSee) {
  const PrintedAlone b = support::print_alone(damaged(zp::block_lines(support::data_block(kPayload))));
  EXPECT_EQ(read(b), kBlockRejected);
  EXPECT_TRUE(shows("Block CRC fehlerhaft, Block wird ignoriert"));
  EXPECT_TRUE(rd().blk.check32_present);
  EXPECT_NE(rd().blk.check32, rd().blk.check32_compare);
  EXPECT_EQ(rd().blk.crc_val, rd().blk.crc_compare) << "the block check alone is fooled";
}

TEST_F(LineLoop, PayloadCheckAgreesOnAnUndamagedBlock) {
  const PrintedAlone b = support::print_alone(zp::block_lines(support::data_block(kPayload)));
  EXPECT_EQ(read(b), kBlockAccepted);
  EXPECT_TRUE(rd().blk.check32_present);
  EXPECT_EQ(rd().blk.check32, rd().blk.check32_compare);
  EXPECT_EQ(temp(), kPayload);
}

// A block from a printer that leaves those bytes empty reads as before: the
// block check decides alone, and the same damage goes through unseen.
TEST_F(LineLoop, BlocksWithoutThePayloadCheckReadAsBefore) {
  const zp::BlockSpec blockdef = support::data_block(kPayload);
  const PrintedAlone clean = support::print_alone(lines_without_check(blockdef));
  EXPECT_EQ(read(clean), kBlockAccepted);
  EXPECT_FALSE(rd().blk.check32_present);
  EXPECT_EQ(temp(), kPayload);

  fresh_run();
  const PrintedAlone bad = support::print_alone(damaged(lines_without_check(blockdef)));
  EXPECT_EQ(read(bad), kBlockAccepted);
  EXPECT_NE(temp(), kPayload);
}

// A block that carries the file's identity: read as printed, and the identity
// is covered by the payload check, so an error in it that both line and block
// check miss still rejects the block.
TEST_F(LineLoop, IdentityIsReadAndCoveredByThePayloadCheck) {
  zp::BlockSpec blockdef = support::data_block(kPayload);
  blockdef.mark = L::kMarkIdentity;
  blockdef.identity = 0x13579BDFu;
  const std::vector<zp::LineBytes> lines = zp::block_lines(blockdef);
  EXPECT_EQ(read(support::print_alone(lines)), kBlockAccepted) << transcript;
  EXPECT_EQ(rd().blk.block_mark, L::kMarkIdentity);
  EXPECT_EQ(rd().blk.block_identity, 0x13579BDFu);
  EXPECT_EQ(temp(), kPayload);

  // An error in bytes 14..17 alone whose own line check is 0.
  zp::LineBytes e{};
  e[14] = 0x10;
  e[15] = 0x01;
  bool found = false;
  for (int a = 0; a < 256 && !found; ++a)
    for (int c = 0; c < 256 && !found; ++c) {
      e[16] = static_cast<uint8_t>(a);
      e[17] = static_cast<uint8_t>(c);
      found = format::crc_of(e.data(), L::kLineBytes) == 0;
    }
  ASSERT_TRUE(found);
  std::vector<zp::LineBytes> bent = lines;
  for (int i = 0; i < L::kLineBytes; ++i) bent[1][i] ^= e[i];
  fresh_run();
  EXPECT_EQ(read(support::print_alone(bent)), kBlockRejected);
  EXPECT_NE(rd().blk.block_identity, 0x13579BDFu);
  EXPECT_EQ(rd().blk.crc_val, rd().blk.crc_compare) << "the block check alone is fooled";
  EXPECT_TRUE(shows("Block CRC fehlerhaft, Block wird ignoriert"));
}

// Under -e the payload check is put to the user like the block check.
TEST_F(LineLoop, PayloadCheckMismatchIsAskedUnderE) {
  rd().ignore_switch = 1;
  answers = {'n'};
  const PrintedAlone b = support::print_alone(damaged(zp::block_lines(support::data_block(kPayload))));
  EXPECT_EQ(read(b), kBlockRejected);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0], kBlockQuestion);
}

}  // namespace
}  // namespace zorbel::blocktest
