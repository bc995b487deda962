#include "lib/src/bignum.h"

#include "lib/src/work_pool.h"

namespace brume {

void Copy(Digit* dst, const Digit* src, int n) {
  for (int i = 0; i < n; ++i) dst[i] = src[i];
}

int Compare(const Digit* x, const Digit* y, int n) {
  for (int i = n - 1; i >= 0; --i) {
    if (x[i] > y[i]) return 1;
    if (x[i] < y[i]) return -1;
  }
  return 0;
}

int Add(Digit* out, const Digit* x, const Digit* y, int carry, int n) {
  std::uint32_t c = static_cast<std::uint32_t>(carry);
  for (int i = 0; i < n; ++i) {
    std::uint32_t s = std::uint32_t{x[i]} + y[i] + c;
    out[i] = static_cast<Digit>(s);
    c = s >> 16;
  }
  return static_cast<int>(c);
}

int Subtract(Digit* out, const Digit* x, const Digit* y, int borrow, int n) {
  std::uint32_t b = static_cast<std::uint32_t>(borrow);
  for (int i = 0; i < n; ++i) {
    std::uint32_t d = std::uint32_t{x[i]} - y[i] - b;
    out[i] = static_cast<Digit>(d);
    b = (d >> 16) & 1;
  }
  return static_cast<int>(b);
}

void Multiply(Digit* out, const Digit* x, const Digit* y, MulMode mode, int n) {
  const int width = mode == MulMode::Full ? 2 * n : n;
  for (int i = 0; i < width; ++i) out[i] = 0;
  for (int i = 0; i < n; ++i) {
    const int columns = mode == MulMode::Full ? n : n - i;
    std::uint32_t carry = 0;
    for (int j = 0; j < columns; ++j) {
      // At most 0xFFFF + 0xFFFF * 0xFFFF + 0xFFFF = 0xFFFFFFFF: no overflow.
      std::uint32_t t = std::uint32_t{out[i + j]} + std::uint32_t{x[i]} * y[j] + carry;
      out[i + j] = static_cast<Digit>(t);
      carry = t >> 16;
    }
    if (mode == MulMode::Full) out[i + n] = static_cast<Digit>(carry);
  }
}

int Redc(Digit* out, Digit* t, const Digit* montgomery, const Digit* modulus, int n) {
  PoolLease mn(static_cast<std::size_t>(2 * n));
  if (!mn.ok()) return kPoolExhausted;
  // m = (T mod R) * N' mod R is only needed until m * N is formed, so it
  // lives in out, which the result overwrites at the end.
  Digit* m = out;
  Multiply(m, t, montgomery, MulMode::LowHalf, n);
  Multiply(mn.get(), m, modulus, MulMode::Full, n);
  // With N < 2^(16n-1) the sum stays within 2n digits; a carry would mean a
  // broken key, which verification then rejects.
  (void)Add(t, t, mn.get(), 0, 2 * n);
  const Digit* upper = t + n;
  if (Compare(upper, modulus, n) < 0) {
    Copy(out, upper, n);
  } else {
    (void)Subtract(out, upper, modulus, 0, n);
  }
  return 0;
}

int MontMultiply(Digit* out, const Digit* x, const Digit* y, const Digit* montgomery, const Digit* modulus, int n) {
  PoolLease product(static_cast<std::size_t>(2 * n));
  if (!product.ok()) return kPoolExhausted;
  Multiply(product.get(), x, y, MulMode::Full, n);
  return Redc(out, product.get(), montgomery, modulus, n);
}

namespace {

// Window exponentiation of a (Montgomery form) by e into acc (Montgomery
// form, n digits).
int WindowPower(Digit* acc, const Digit* a, Digit e, const ModulusKey& key, int n, Digit* product) {
  PoolLease table(static_cast<std::size_t>(15 * n));
  if (!table.ok()) return kPoolExhausted;
  Digit* entry = table.get();  // entry k (1..15) at entry + (k-1)*n
  Copy(entry, a, n);
  for (int k = 2; k <= 15; ++k) {
    int r = MontMultiply(entry + (k - 1) * n, entry + (k - 2) * n, a, key.montgomery, key.modulus, n);
    if (r != 0) return r;
  }
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const int w = (e >> shift) & 0xF;
    if (started) {
      for (int s = 0; s < 4; ++s) {
        int r = MontMultiply(acc, acc, acc, key.montgomery, key.modulus, n);
        if (r != 0) return r;
      }
    }
    if (w != 0) {
      if (started) {
        int r = MontMultiply(acc, acc, entry + (w - 1) * n, key.montgomery, key.modulus, n);
        if (r != 0) return r;
      } else {
        Copy(acc, entry + (w - 1) * n, n);
        started = true;
      }
    }
  }
  if (!started) {
    // e = 0: the accumulator is 1 in Montgomery form, R mod N.
    for (int i = 0; i < n; ++i) product[i] = key.rSquared[i];
    for (int i = n; i < 2 * n; ++i) product[i] = 0;
    return Redc(acc, product, key.montgomery, key.modulus, n);
  }
  return 0;
}

}  // namespace

int ModPow(const ModulusKey& key, const Digit* x, Digit* out, int n) {
  PoolLease product(static_cast<std::size_t>(2 * n));
  if (!product.ok()) return kPoolExhausted;
  PoolLease montForm(static_cast<std::size_t>(2 * n));
  if (!montForm.ok()) return kPoolExhausted;
  Digit* a = montForm.get();
  Digit* acc = montForm.get() + n;

  Multiply(product.get(), x, key.rSquared, MulMode::Full, n);
  int r = Redc(a, product.get(), key.montgomery, key.modulus, n);
  if (r != 0) return r;
  r = WindowPower(acc, a, key.exponent[0], key, n, product.get());
  if (r != 0) return r;
  Copy(product.get(), acc, n);
  for (int i = n; i < 2 * n; ++i) product.get()[i] = 0;
  return Redc(out, product.get(), key.montgomery, key.modulus, n);
}

}  // namespace brume
