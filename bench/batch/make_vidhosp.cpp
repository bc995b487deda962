// Writes a VID-HOSP file of N made-up records, as varied as a hospital's:
// stay numbers of several shapes (numeric with leading zeros, led by a year
// or by a site number, left-aligned and padded with spaces), about 2% of them
// repeating one seen anywhere earlier in the file, about 4% of records in
// error (a letter in the social-security number, an impossible date, a wrong
// sex, a billing field not numeric, a record too short or too long), a few
// blank lines, and lines ended by CR LF or, one in eight, by LF alone. The
// same N and seed always give the same file.
//
// Usage: make_vidhosp RECORDS OUTPUT [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t Next() {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
  // A chance of `perMillion` in a million.
  bool Chance(std::uint64_t perMillion) { return Below(1000000) < perMillion; }

 private:
  std::uint64_t state_;
};

std::string StayNumber(Random& rng) {
  static const char* const kSites[] = {"750100042", "130783293", "690781810", "330781196", "590780193"};
  char stay[64];
  switch (rng.Below(4)) {
    case 0:
      std::snprintf(stay, sizeof stay, "%020llu", static_cast<unsigned long long>(rng.Below(1ull << 40)));
      break;
    case 1:
      std::snprintf(stay, sizeof stay, "%d%012llu    ", 2015 + static_cast<int>(rng.Below(10)),
                    static_cast<unsigned long long>(rng.Below(1ull << 36)));
      break;
    case 2:
      std::snprintf(stay, sizeof stay, "%s%07llu    ", kSites[rng.Below(5)],
                    static_cast<unsigned long long>(rng.Below(1ull << 23)));
      break;
    default:
      std::snprintf(stay, sizeof stay, "SEJ%-17llu", static_cast<unsigned long long>(rng.Below(1ull << 30)));
      break;
  }
  return std::string(stay, 20);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: make_vidhosp RECORDS OUTPUT [SEED]\n");
    return 2;
  }
  const long long count = std::atoll(argv[1]);
  Random rng(argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 20061005);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  static const char* const kBilling[] = {
      "0A10100010000012345000000000000000110000000", "1L13000020000004200000001500000000570000150",
      "CR30310120000100000000000000000000990000000", "1110110010000000100000000020000000003000000"};
  constexpr std::size_t kKept = 200000;  // stay numbers a repeat is drawn from
  std::vector<std::string> stays;
  stays.reserve(kKept);
  std::string record;
  for (long long i = 0; i < count; ++i) {
    if (rng.Chance(500)) {
      std::fputs("\r\n", out);
      continue;
    }
    std::string stay;
    if (!stays.empty() && rng.Chance(20000)) {
      stay = stays[rng.Below(stays.size())];
    } else {
      stay = StayNumber(rng);
      if (stays.size() < kKept)
        stays.push_back(stay);
      else
        stays[rng.Below(kKept)] = stay;
    }
    char head[64];
    std::snprintf(head, sizeof head, "%c%012llu%02d%02d%04d%c", "12782"[rng.Below(5)],
                  static_cast<unsigned long long>(rng.Below(1000000000000ull)), 1 + static_cast<int>(rng.Below(28)),
                  1 + static_cast<int>(rng.Below(12)), 1920 + static_cast<int>(rng.Below(105)), "12"[rng.Below(2)]);
    record.assign(head);
    record += stay;
    record += kBilling[i % 3];
    if (rng.Chance(40000)) {
      switch (rng.Below(6)) {
        case 0:
          record[4] = 'A';
          break;
        case 1:
          record.replace(13, 4, "3102");
          break;
        case 2:
          record[21] = '3';
          break;
        case 3:
          record[60] = 'x';
          break;
        case 4:
          record.resize(43 + rng.Below(42));
          break;
        default:
          record.append(1 + rng.Below(30), '0');
          break;
      }
    }
    record += rng.Chance(125000) ? "\n" : "\r\n";
    std::fwrite(record.data(), 1, record.size(), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
