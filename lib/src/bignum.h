#pragma once
// Fixed-size multi-precision arithmetic on 16-bit digits, least significant
// digit first. Digit products and carries fit in 32 bits. Nothing here
// checks its preconditions: moduli are odd and below 2^(16n-1), N' and
// R^2 mod N belong to N, with R = 2^(16n).
#include <cstdint>

namespace brume {

using Digit = std::uint16_t;

enum class MulMode { Full, LowHalf };

// The four numbers of one public key; the three n-digit numbers and the
// one-digit exponent are taken from the pool together (3n + 1 words).
struct ModulusKey {
  Digit* montgomery;  // N' = -N^-1 mod R
  Digit* modulus;     // N
  Digit* rSquared;    // R^2 mod N
  Digit* exponent;    // one digit
};

void Copy(Digit* dst, const Digit* src, int n);
// 1 if x > y, -1 if x < y, 0 if equal.
int Compare(const Digit* x, const Digit* y, int n);
// out may be x or y. Return the carry (borrow) out, 0 or 1.
int Add(Digit* out, const Digit* x, const Digit* y, int carry, int n);
int Subtract(Digit* out, const Digit* x, const Digit* y, int borrow, int n);
// Full: out has 2n digits, = x * y. LowHalf: out has n digits, = x * y mod R.
// out must not overlap x or y.
void Multiply(Digit* out, const Digit* x, const Digit* y, MulMode mode, int n);

// The operations below take their temporaries from the pool and return 0,
// or kPoolExhausted (45) having given back whatever they took.

// out = T * R^-1 mod N for T of 2n digits; T is overwritten. out must not
// overlap T, N' or N (it holds an intermediate value).
int Redc(Digit* out, Digit* t, const Digit* montgomery, const Digit* modulus, int n);
// out = REDC(x * y); out may be x or y.
int MontMultiply(Digit* out, const Digit* x, const Digit* y, const Digit* montgomery, const Digit* modulus, int n);
// out = x^e mod N with a fixed 4-bit window; x need not be below N.
int ModPow(const ModulusKey& key, const Digit* x, Digit* out, int n);

}  // namespace brume
