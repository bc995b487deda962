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
// or 103 (length rejection). AnonymiseRequest writes every byte, zeros after
// the NUL; the array has no initialiser of its own because clearing it first
// costs a request as much as its identity checks.
struct ResultLine {
  std::array<char, 103> bytes;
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

  friend bool operator==(const ErrorCounts&, const ErrorCounts&) = default;
};

// The fixed answer to a request of unusable length (without its NUL).
inline constexpr std::string_view kLengthRejectionLine =
    "00009999XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX00009999999999"
    "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";

// Engine constants.
inline constexpr std::size_t kFullRequestLength = 85;
inline constexpr std::size_t kIdentityLength = 42;
inline constexpr std::size_t kBillingLength = 43;
inline constexpr std::size_t kShortestIdentityRequest = 23;
inline constexpr std::size_t kLinkageNumberWidth = 17;
inline constexpr std::size_t kLibraryOutputArea = 18;
inline constexpr std::size_t kFullResultLength = 102;
inline constexpr std::size_t kIdentityResultLength = 45;

// Missing-value markers, compared exactly (upper case).
inline constexpr std::string_view kNirMarker = "XXXXXXXXXXXXX";
inline constexpr std::string_view kBirthDateMarker = "XXXXXXXX";
inline constexpr std::string_view kSexMarker = "X";

// The four identity codes (social-security number, birth date, sex, stay
// number), each a digit character; "9999" for an unusable length.
using IdentityCodes = std::array<char, 4>;

IdentityCodes CheckIdentity(std::string_view identity);
char CheckNir(std::string_view field);         // 13 characters
char CheckBirthDate(std::string_view field);   // 8 characters, ddmmyyyy
char CheckSex(std::string_view field);         // 1 character
char CheckStayNumber(std::string_view field);  // 20 characters

// The normalised billing text under construction: each field check appends
// exactly its field's width, so it never holds more than 43 bytes.
struct BillingText {
  std::array<char, 43> bytes{};
  std::size_t size = 0;

  // Fields are a few bytes wide: a byte loop beats a library copy here. The
  // length is kept in a local while copying, since every byte written could
  // otherwise alias `size` and force a reload per byte.
  void Append(char c) { Append(c, 1); }
  void Append(char c, std::size_t count) {
    std::size_t n = size;
    for (; count > 0 && n < bytes.size(); --count) bytes[n++] = c;
    size = n;
  }
  void Append(std::string_view s) {
    std::size_t n = size;
    for (std::size_t i = 0; i < s.size() && n < bytes.size(); ++i) bytes[n++] = s[i];
    size = n;
  }
  std::string_view view() const { return {bytes.data(), size}; }
};

struct BillingResult {
  std::array<char, 10> codes{};
  BillingText normalised;
};

// `billing` is the 43-character billing part (request positions 43-85).
BillingResult CheckBilling(std::string_view billing);
char CheckCodeJustTm(std::string_view field, BillingText& normalised);
char CheckCodePecFj(std::string_view field, BillingText& normalised);
char CheckNatAssur(std::string_view field, BillingText& normalised);
char CheckSejFactAm(std::string_view field, BillingText& normalised);
char CheckFact18Euro(std::string_view field, BillingText& normalised);
char CheckNumeric(std::string_view field, std::size_t width, BillingText& normalised);

// The 4-character check value of a block: its CRC-16/ARC as four upper-case
// hex digits H1 H2 H3 H4, written in the order H4 H1 H3 H2.
std::array<char, 4> FormatCheckValue(std::uint16_t crc);
std::array<char, 4> CheckValue(std::string_view block);

ResultLine AnonymiseRequest(std::string_view request);

// A request split in two for a long run: PrepareRequest makes every check
// and never calls the library, so that another core can do it while the
// library derives the previous records; CompleteRequest then derives the
// linkage number and the check value that covers it. Together they give
// AnonymiseRequest's line, byte for byte.
struct PreparedRequest {
  ResultLine line;
  std::array<char, kIdentityLength> identity;  // padded with spaces
  IdentityCodes codes;
  bool rejected = false;  // an unusable length: `line` is already final
};
void PrepareRequest(std::string_view request, PreparedRequest& prepared);
// Calls the library, as ProcessRequest does: the caller holds a
// LibraryTurn, or takes the library for this request.
void CompleteRequest(PreparedRequest& prepared);

// The one entry both roads (batch record loop, server) call; forwards to
// AnonymiseRequest unchanged, holding the library for the request unless
// the calling thread holds a LibraryTurn (engine/library_turn.h).
ResultLine ProcessRequest(std::string_view request);

// True when the library refused to derive the linkage number (no key loaded,
// or the key already wiped): its place still holds the '?' filler. Such a
// line is no result and must never be given out as one.
bool LinkageNumberRefused(const ResultLine& line);

// Appends to `text` one CR LF-ended Windows-1252 message per non-zero code
// of `line` (a result line without its NUL), adds to `counts`, and returns
// whether it appended anything.
bool BuildErrorText(std::string_view line, ErrorCounts& counts, std::string& text);

}  // namespace orbal
