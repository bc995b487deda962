#pragma once
// Reading of the eight-line key image text. The reading rules are part of
// the image format and are kept exactly, quirks included: a line that ends
// early keeps the digits that were already in the storage.

#include "lib/src/bignum.h"
#include "lib/src/certificate.h"

namespace brume {

// Characters of a file read in text mode: a CR LF pair reads as one LF.
// Reads through a small buffer of its own, so no heap is involved.
class ImageReader {
 public:
  static constexpr int kEnd = -1;
  explicit ImageReader(int fd) : fd_(fd) {}
  ~ImageReader();
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;
  // The next character, or kEnd at the end of the file or on an error.
  int Get();

 private:
  int Next();
  int Peek();

  int fd_;
  unsigned char buffer_[512];
  int position_ = 0;
  int length_ = 0;
  bool ended_ = false;
};

// Reads a line of k numbers into digits (n = k digits, the first number
// being the most significant). False on a read failure: the end of the file
// before the line is complete, or a number longer than 7 characters.
bool ReadNumberLine(ImageReader& in, Digit* digits, int k);

// Lines 1 to 8: the sealed share, then the certificate and its key. False on
// any read failure. Does not close fd.
bool ReadKeyImage(int fd, Digit* sealed, KeyCertificate& cert);

}  // namespace brume
