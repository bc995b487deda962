/*
 * Converts an authority's validated built-in record into brume::BuiltinMaterial. The texts are
 * copied byte for byte, the RSA numbers become 32 little-endian 16-bit digits, and field elements
 * become four 32-bit words. A value too large for its slot throws, naming that slot.
 */
#include "tools/keyauthority/builtin_material_of.h"

#include <cstring>
#include <string>

namespace orbal::keys {

namespace {

void certificate(const CertificateRecord& c, const std::string& name, brume::BuiltinCertificate& out) {
  out.kind = c.kind[0];
  // Copies as many bytes as the field holds, so it relies on readCertificate having fixed the
  // holder and serial lengths; no terminator is added.
  std::memcpy(out.holder, c.holder.data(), sizeof out.holder);
  std::memcpy(out.serial, c.serial.data(), sizeof out.serial);
  out.version = c.version[0];
  hexToDigits16(c.n, out.modulus, 32, name + ".n");
  // The exponent fills one 16-bit digit, the same limit readCertificate places on e.
  hexToDigits16(c.e, &out.exponent, 1, name + ".e");
  hexToDigits16(c.nprime, out.montgomery, 32, name + ".nprime");
  hexToDigits16(c.r2, out.rSquared, 32, name + ".r2");
  hexToDigits16(c.signature, out.signature, 32, name + ".signature");
}

}  // namespace

void fillBuiltinMaterial(const BuiltinRecord& record, brume::BuiltinMaterial& out) {
  certificate(record.root, "root", out.root);
  certificate(record.holder, "holder", out.holder);
  hexToDigits16(record.sealedShare, out.sealedShare, 32, "sealed_share");
  // Four 32-bit words hold the 127-bit share.
  hexToWords32(record.share1, out.share1, 4, "share1");
  for (int i = 0; i < 10; ++i)
    for (int k = 0; k < 2; ++k)
      hexToWords32(record.coefficients[i][k], out.coefficients[i][k], 4, "coefficients[" + std::to_string(i) + "]");
}

}  // namespace orbal::keys
