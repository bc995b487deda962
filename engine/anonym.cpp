// AnonymiseRequest: the length gate, the library call, the field checks and
// the two check values, assembled into a result line.
#include "engine/anonym.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "engine/CRC16.h"
#include "engine/fast_paths.h"
#include "engine/library_turn.h"
#include "engine/request_layout.h"
#include "engine/result_layout.h"
#include "lib/include/brume1.h"

namespace orbal {

namespace {

using namespace result;

void Put(ResultLine& line, std::size_t at, const std::array<char, 4>& bytes) {
  std::memcpy(line.bytes.data() + at, bytes.data(), bytes.size());
}

// The identity part padded with spaces to 42 bytes. A full or 42-byte
// request is read where it lies; a shorter one is padded on the stack.
class PaddedIdentity {
 public:
  explicit PaddedIdentity(std::string_view text) : bytes_(text.data()) {
    if (text.size() < kIdentityLength) {
      std::memcpy(padded_, text.data(), text.size());
      std::memset(padded_ + text.size(), ' ', kIdentityLength - text.size());
      bytes_ = padded_;
    }
  }
  PaddedIdentity(const PaddedIdentity&) = delete;
  PaddedIdentity& operator=(const PaddedIdentity&) = delete;

  const char* data() const { return bytes_; }
  std::string_view view() const { return {bytes_, kIdentityLength}; }
  const char* at(request::FieldCut f) const { return bytes_ + f.start; }

 private:
  const char* bytes_;
  char padded_[kIdentityLength];
};

// Writes the linkage number at its place in `line`. The library gets each
// field as a terminated text, as it stands whatever its code, NUL and control
// bytes included.
void DeriveLinkageNumber(const PaddedIdentity& p, ResultLine& line) {
  // Each copy is made with one store (16 bytes can be read from the start of
  // the 42-byte part): the library reads them back in words at once, and a
  // word read over several smaller fresh stores would stall on every request.
  char nir[16];
  std::memcpy(nir, p.at(request::kNir), sizeof nir);
  nir[request::kNir.width] = '\0';
  // ddmmyyyy becomes yyyymmdd: the year's four bytes, then the month's two,
  // then the day's two.
  std::uint64_t date;
  static_assert(request::kBirthDate.width == sizeof date);
  std::memcpy(&date, p.at(request::kBirthDate), sizeof date);
  if constexpr (std::endian::native == std::endian::little) {
    date = (date >> 32) | ((date >> 16 & 0xFFFF) << 32) | ((date & 0xFFFF) << 48);
  } else {
    date = (date << 32) | ((date >> 32 & 0xFFFF) << 16) | (date >> 48);
  }
  char birth[sizeof date + 1];
  std::memcpy(birth, &date, sizeof date);
  birth[sizeof date] = '\0';
  const char sex[2] = {*p.at(request::kSex), '\0'};
  // The library writes the linkage number straight into place, and the 18th
  // byte of its output area is the stay number's first, written afterwards.
  // '?' is outside the linkage alphabet: should the library ever refuse to
  // derive, the line shows it plainly and carries no NUL that would cut a
  // server reply short.
  char* const area = line.bytes.data() + kLinkageNumberAt;
  static_assert(kLinkageNumberAt + kLibraryOutputArea <= kIdentityResultLength);
  std::memset(area, '?', kLibraryOutputArea);
  std::int32_t status = 0;
  ANODRUV_1("1", &status, nir, birth, sex, area);
}

// Writes the length rejection line; false, with nothing written, for a
// request of usable length.
bool RejectLength(std::string_view identity, ResultLine& line) {
  if (identity.size() >= kShortestIdentityRequest && identity.size() <= kIdentityLength) return false;
  std::memcpy(line.bytes.data(), kLengthRejectionLine.data(), kLengthRejectionLine.size());
  line.bytes[kLengthRejectionLine.size()] = '\0';
  line.size = kLengthRejectionLine.size() + 1;
  return true;
}

// Everything of the result but the linkage number and the identity check
// value, which covers it: the field codes, the billing block with its check
// value, the stay number and the line's end.
IdentityCodes CheckFields(const PaddedIdentity& p, std::string_view request, bool full, ResultLine& line) {
  char* const out = line.bytes.data();
#if ORBAL_ENGINE_FAST_PATHS
  const IdentityCodes codes = fast::CheckIdentityPart(p.data());
  if (full) {
    // The identity part before the billing part gives the 16 bytes that the
    // numeric fields may read before theirs.
    const std::uint16_t crc = fast::WriteBillingBlock(request.data() + kIdentityLength, out + kBillingBlockAt);
    Put(line, kBillingCheckValueAt, FormatCheckValue(crc));
  }
#else
  const IdentityCodes codes = CheckIdentity(p.view());
  if (full) {
    const BillingResult billing = CheckBilling(request.substr(kIdentityLength));
    std::memcpy(out + kBillingCodesAt, billing.codes.data(), billing.codes.size());
    std::memcpy(out + kBillingFieldsAt, billing.normalised.bytes.data(), billing.normalised.size);
    Put(line, kBillingCheckValueAt, CheckValue({out + kBillingBlockAt, kBillingBlockLength}));
  }
#endif
  if (full) {
    out[kFullResultLength] = '\0';
    line.size = kFullResultLength + 1;
  } else {
    std::memset(out + kIdentityResultLength, 0, line.bytes.size() - kIdentityResultLength);
    line.size = kIdentityResultLength + 1;
  }
  Put(line, kIdentityCodesAt, codes);
  std::memcpy(out + kStayNumberAt, p.at(request::kStayNumber), request::kStayNumber.width);
  return codes;
}

// The identity check value, once the linkage number and the stay number
// are in place.
void WriteIdentityCheckValue(const PaddedIdentity& p, const IdentityCodes& codes, ResultLine& line) {
  char* const out = line.bytes.data();
#if ORBAL_ENGINE_FAST_PATHS
  const std::uint16_t crc =
      fast::IdentityBlockCrc(out + kIdentityBlockAt, codes, out + kLinkageNumberAt, p.at(request::kStayNumber));
  Put(line, kIdentityCheckValueAt, FormatCheckValue(crc));
#else
  (void)p;
  (void)codes;
  Put(line, kIdentityCheckValueAt, CheckValue({out + kIdentityBlockAt, kIdentityBlockLength}));
#endif
}

}  // namespace

ResultLine AnonymiseRequest(std::string_view request) {
  ResultLine line;
  const bool full = request.size() == kFullRequestLength;
  const std::string_view identity = full ? request.substr(0, kIdentityLength) : request;
  if (RejectLength(identity, line)) return line;

  const PaddedIdentity p(identity);
  // Nothing but the identity check value needs the linkage number: the
  // checks and the whole billing block come after the call so that they run
  // while the derive is still finishing.
  DeriveLinkageNumber(p, line);
  const IdentityCodes codes = CheckFields(p, request, full, line);
  WriteIdentityCheckValue(p, codes, line);
  return line;
}

void PrepareRequest(std::string_view request, PreparedRequest& prepared) {
  const bool full = request.size() == kFullRequestLength;
  const std::string_view identity = full ? request.substr(0, kIdentityLength) : request;
  prepared.rejected = RejectLength(identity, prepared.line);
  if (prepared.rejected) return;
  const PaddedIdentity p(identity);
  std::memcpy(prepared.identity.data(), p.data(), kIdentityLength);
  prepared.codes = CheckFields(p, request, full, prepared.line);
}

void CompleteRequest(PreparedRequest& prepared) {
  if (prepared.rejected) return;
  const PaddedIdentity p({prepared.identity.data(), kIdentityLength});
  {
    std::optional<LibraryTurn> turn;
    if (!HoldsLibraryTurn()) turn.emplace();
    DeriveLinkageNumber(p, prepared.line);
  }
  // The library's output area ends on the stay number's first byte.
  std::memcpy(prepared.line.bytes.data() + kStayNumberAt, p.at(request::kStayNumber), request::kStayNumber.width);
  WriteIdentityCheckValue(p, prepared.codes, prepared.line);
}

bool LinkageNumberRefused(const ResultLine& line) {
  // A length rejection carries no linkage number, and 'X' there.
  if (line.size <= kLinkageNumberAt + kLinkageNumberWidth) return false;
  return std::memchr(line.bytes.data() + kLinkageNumberAt, '?', kLinkageNumberWidth) != nullptr;
}

ResultLine ProcessRequest(std::string_view request) {
  if (HoldsLibraryTurn()) return AnonymiseRequest(request);
  const LibraryTurn turn;
  return AnonymiseRequest(request);
}

}  // namespace orbal
