#pragma once
// Unit anonym: one request line in, one result line out, and the French
// error texts of a result line. Requests and results are Windows-1252 bytes
// taken exactly as given: nothing is trimmed, CR, LF and NUL bytes included.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbal {

// A result line lives in a fixed array so that answering a request never
// touches the heap. size counts the final NUL: 103 (full), 46 (identity only)
// or 103 (length rejection).
struct ResultLine {
  std::array<char, 103> bytes{};
  std::size_t size = 0;

  // The whole answer, final NUL included: what the server sends.
  std::string_view withNul() const { return {bytes.data(), size}; }
  // The answer without its NUL: an ANO-HOSP record.
  std::string_view withoutNul() const { return {bytes.data(), size ? size - 1 : 0}; }
};

// Counters of one batch run; BuildErrorText only adds to them. The arrays
// are indexed by code - 1.
struct ErrorCounts {
  std::int32_t WrongLength = 0;
  std::array<std::int32_t, 4> Nir{};
  std::array<std::int32_t, 4> BirthDate{};
  std::array<std::int32_t, 2> Sex{};
  std::int32_t StayNumberMissing = 0;
  std::array<std::int32_t, 2> CodeJustTm{};
  std::array<std::int32_t, 2> CodePecFj{};
  std::array<std::int32_t, 2> NatAssur{};
  std::int32_t SejFactAm = 0;
  std::int32_t Fact18Euro = 0;
  std::int32_t NbVenues = 0;
  std::int32_t MntFactTm = 0;
  std::int32_t MntFactFj = 0;
  std::int32_t MntTotSejRembAm = 0;
  std::int32_t MntMajorParcoursSoins = 0;
};

// The fixed answer to a request of unusable length (without its NUL).
inline constexpr std::string_view kLengthRejectionLine =
    "00009999XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX00009999999999"
    "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";

ResultLine AnonymiseRequest(std::string_view request);

// The one entry both roads (batch record loop, server) call; forwards to
// AnonymiseRequest unchanged.
ResultLine ProcessRequest(std::string_view request);

// Appends to `text` one CR LF-ended Windows-1252 message per non-zero code
// of `line` (a result line without its NUL), adds to `counts`, and returns
// whether it appended anything.
bool BuildErrorText(std::string_view line, ErrorCounts& counts, std::string& text);

}  // namespace orbal
