#pragma once
// Where each field lies in a request line, counted from 0. The identity part
// (request positions 1-42) is read after padding to 42 bytes; the billing
// part (positions 43-85) has its own offsets, from its first byte.
#include <array>
#include <cstddef>
#include <string_view>

namespace orbal::request {

struct FieldCut {
  std::size_t start, width;

  constexpr std::size_t end() const { return start + width; }
  constexpr std::string_view Of(std::string_view part) const { return part.substr(start, width); }
};

inline constexpr FieldCut kNir{0, 13};
inline constexpr FieldCut kBirthDate{13, 8};
inline constexpr FieldCut kSex{21, 1};
inline constexpr FieldCut kStayNumber{22, 20};

inline constexpr FieldCut kCodeJustTm{0, 1};
inline constexpr FieldCut kCodePecFj{1, 1};
inline constexpr FieldCut kNatAssur{2, 2};
inline constexpr FieldCut kSejFactAm{4, 1};
inline constexpr FieldCut kFact18Euro{5, 1};
// The five counts and amounts, in request order.
inline constexpr std::array<FieldCut, 5> kNumericFields = {{{6, 3}, {9, 10}, {19, 10}, {29, 10}, {39, 4}}};

inline constexpr std::size_t kIdentityPartLength = 42;
inline constexpr std::size_t kBillingPartLength = 43;

static_assert(kNir.end() == kBirthDate.start && kBirthDate.end() == kSex.start && kSex.end() == kStayNumber.start &&
              kStayNumber.end() == kIdentityPartLength);
static_assert(kCodeJustTm.end() == kCodePecFj.start && kCodePecFj.end() == kNatAssur.start &&
              kNatAssur.end() == kSejFactAm.start && kSejFactAm.end() == kFact18Euro.start &&
              kFact18Euro.end() == kNumericFields[0].start);
static_assert(kNumericFields[0].end() == kNumericFields[1].start &&
              kNumericFields[1].end() == kNumericFields[2].start &&
              kNumericFields[2].end() == kNumericFields[3].start &&
              kNumericFields[3].end() == kNumericFields[4].start && kNumericFields[4].end() == kBillingPartLength);

}  // namespace orbal::request
