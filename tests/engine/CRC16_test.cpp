// Unit CRC16.
#include "engine/CRC16.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

namespace orbal {
namespace {

std::uint16_t Crc(std::string_view s, std::uint16_t start = 0) {
  std::uint16_t crc = start;
  UpdateCrc16(s.data(), static_cast<std::uint16_t>(s.size()), crc);
  return crc;
}

// Bit-by-bit CRC-16/ARC, written apart from the table code on purpose.
std::uint16_t BitwiseCrc(std::string_view s) {
  std::uint16_t crc = 0;
  for (const char c : s) {
    crc ^= static_cast<unsigned char>(c);
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

TEST(UpdateCrc16, KnownValues) {
  EXPECT_EQ(Crc("abc"), 0x9738);
  EXPECT_EQ(Crc("123456789"), 0xBB3D);  // the published check value of CRC-16/ARC
  EXPECT_EQ(Crc(""), 0x0000);
}

TEST(UpdateCrc16, ZeroCountLeavesTheStateAlone) {
  std::uint16_t crc = 0xBEEF;
  UpdateCrc16(nullptr, 0, crc);
  EXPECT_EQ(crc, 0xBEEF);
}

TEST(UpdateCrc16, PiecesGiveTheSameStateAsTheWholeBlock) {
  const std::string_view block = "0000K5N2Q8R1T3W7Y9Z0B4CSEJ-2024-000017     ";
  for (std::size_t cut = 0; cut <= block.size(); ++cut)
    EXPECT_EQ(Crc(block.substr(cut), Crc(block.substr(0, cut))), Crc(block)) << cut;
}

TEST(UpdateCrc16, MatchesTheBitwiseDefinitionOnEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Every length up to 24 at every offset: whole groups of eight and the
  // bytes left over.
  for (std::size_t length = 0; length <= 24; ++length)
    for (std::size_t i = 0; i + length <= all.size(); ++i)
      ASSERT_EQ(Crc(all.substr(i, length)), BitwiseCrc(all.substr(i, length))) << i << "+" << length;
  EXPECT_EQ(Crc(all), BitwiseCrc(all));
}

// The carry-less way folds whole 16-byte groups and takes the bytes before
// them by table: every length from 0 to 200 meets each split, at odd
// offsets and from any incoming state.
TEST(UpdateCrc16, CarryLessAgreesWithTheTableOnRandomBlocks) {
  if (!Crc16CarryLessAvailable()) GTEST_SKIP() << "no carry-less multiplication on this processor";
  std::mt19937 random(1209);
  std::vector<unsigned char> buffer(208);
  for (int round = 0; round < 4000; ++round) {
    for (auto& b : buffer) b = static_cast<unsigned char>(random());
    const auto length = static_cast<std::uint16_t>(round % 201);
    const std::size_t offset = random() % 8;
    const auto start = static_cast<std::uint16_t>(round % 3 == 0 ? 0 : random());
    std::uint16_t table = start, carryLess = start;
    UpdateCrc16Table(buffer.data() + offset, length, table);
    UpdateCrc16CarryLess(buffer.data() + offset, length, carryLess);
    ASSERT_EQ(carryLess, table) << "length " << length << " from state " << start;
  }
}

TEST(UpdateCrc16, ForcingTheTableKeepsTheResults) {
  const std::string_view block = "0000K5N2Q8R1T3W7Y9Z0B4CSEJ-2024-000017     ";
  const std::uint16_t chosen = Crc(block);
  Crc16ForceTable(true);
  EXPECT_FALSE(Crc16UsingCarryLess());
  EXPECT_EQ(Crc(block), chosen);
  Crc16ForceTable(false);
  EXPECT_EQ(Crc16UsingCarryLess(), Crc16CarryLessAvailable());
}

}  // namespace
}  // namespace orbal
