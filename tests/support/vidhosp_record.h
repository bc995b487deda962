#pragma once
// Test helper shared by the suites that feed requests to the engine, the
// conversion, the server and the programs: a VID-HOSP record with every
// field correct, built from its identity fields so that a test changes only
// the field it is about.
#include <string>

namespace orbal::testing {

struct VidHospRecord {
  std::string nir = "1750512345678";
  std::string birthDate = "01021980";  // ddmmyyyy
  std::string sex = "1";
  std::string stayNumber = "SEJ1";  // padded to its 20 bytes
  // Every field after the stay number: codes, counts and amounts.
  std::string billing = "1110110010000000100000000020000000003000000";

  std::string Line() const {
    std::string stay = stayNumber;
    stay.resize(20, ' ');
    return nir + birthDate + sex + stay + billing;
  }
};

// A correct record whose stay number ("SEJ<n>") is varied by `n`.
inline std::string FullRecord(int n = 1) {
  VidHospRecord record;
  record.stayNumber = "SEJ" + std::to_string(n);
  return record.Line();
}

}  // namespace orbal::testing
