// Whether the authority's tool hands memory back to the heap with a private
// value still in it. While a FreedLog is open, every block freed through
// operator delete or through OpenSSL is copied into the log, and a test then
// looks in the log for the private values it knows. This is a program of its
// own because it replaces the global allocation functions, and zeroes every
// new block so that stale bytes of an earlier block never pass for a leak.
#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "tools/keyauthority/authority.h"
#include "tools/keyauthority/builtin_source.h"
#include "tools/keyauthority/issuer.h"
#include "tools/keyauthority/json.h"
#include "tools/keyauthority/secret.h"

namespace {

// Each block carries its size in front, so that a free knows how much to log.
constexpr std::size_t kHeader = alignof(std::max_align_t);

struct FreedBlock {
  FreedBlock* next;
  std::size_t size;  // the freed bytes follow
};

FreedBlock* gFreed = nullptr;
bool gLogging = false;

void* allocateZeroed(std::size_t n) {
  auto* raw = static_cast<unsigned char*>(std::malloc(kHeader + n));
  if (!raw) return nullptr;
  std::memcpy(raw, &n, sizeof n);
  std::memset(raw + kHeader, 0, n);
  return raw + kHeader;
}

std::size_t blockSize(void* p) {
  std::size_t n;
  std::memcpy(&n, static_cast<unsigned char*>(p) - kHeader, sizeof n);
  return n;
}

void release(void* p) {
  if (!p) return;
  std::size_t n = blockSize(p);
  if (gLogging) {
    // malloc, not new: this runs inside operator delete.
    auto* copy = static_cast<FreedBlock*>(std::malloc(sizeof(FreedBlock) + n));
    if (!copy) std::abort();  // a block left out of the log could hide a leak
    copy->next = gFreed;
    copy->size = n;
    std::memcpy(copy + 1, p, n);
    gFreed = copy;
  }
  std::free(static_cast<unsigned char*>(p) - kHeader);
}

void* opensslMalloc(std::size_t n, const char*, int) { return allocateZeroed(n); }

void* opensslRealloc(void* p, std::size_t n, const char*, int) {
  if (!p) return allocateZeroed(n);
  if (n == 0) {
    release(p);
    return nullptr;
  }
  void* moved = allocateZeroed(n);
  if (!moved) return nullptr;
  std::memcpy(moved, p, std::min(n, blockSize(p)));
  release(p);
  return moved;
}

void opensslFree(void* p, const char*, int) { release(p); }

// OpenSSL takes the functions only before its first allocation, so they are
// set while statics are initialised, before any test runs.
const bool kOpenSslObserved = CRYPTO_set_mem_functions(opensslMalloc, opensslRealloc, opensslFree) == 1;

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = allocateZeroed(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace orbal::keys {
namespace {

class FreedLog {
 public:
  FreedLog() { gLogging = true; }
  ~FreedLog() {
    gLogging = false;
    while (gFreed) {
      FreedBlock* next = gFreed->next;
      std::free(gFreed);
      gFreed = next;
    }
  }
  FreedLog(const FreedLog&) = delete;
  FreedLog& operator=(const FreedLog&) = delete;

  void stop() { gLogging = false; }

  // The first of `needles` that a logged block holds; empty when none.
  static std::string_view firstFound(const std::vector<std::string>& needles) {
    for (const FreedBlock* b = gFreed; b; b = b->next) {
      std::string_view bytes(reinterpret_cast<const char*>(b + 1), b->size);
      for (const std::string& needle : needles)
        if (bytes.find(needle) != std::string_view::npos) return needle;
    }
    return {};
  }
};

// A test works out its needles with logging paused, so that its own scratch
// copies of private values are not taken for the tool's.
struct Paused {
  Paused() { gLogging = false; }
  ~Paused() { gLogging = true; }
};

int hexDigit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Bytes [from, from + count) of a hexadecimal number, least significant
// first: the order of a field element's words, a seal message and a big
// number's limbs on this machine.
std::string littleEndian(std::string_view hex, std::size_t from, std::size_t count) {
  std::string out(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t low = 2 * (from + i);
    int b = 0;
    if (low < hex.size()) b = hexDigit(hex[hex.size() - 1 - low]);
    if (low + 1 < hex.size()) b |= hexDigit(hex[hex.size() - 2 - low]) << 4;
    out[i] = char(b);
  }
  return out;
}

std::string middleOf(std::string_view text) {
  std::size_t length = std::min<std::size_t>(24, text.size());
  return std::string(text.substr((text.size() - length) / 2, length));
}

// How a private value of the authority would show in freed memory.
std::vector<std::string> needlesOf(const AuthorityRecord& a) {
  std::vector<std::string> out;
  for (const Secret* hex : {&a.secret, &a.linkKey, &a.builtin.sealedShare, &a.rootKey.d, &a.holderKey.d})
    out.push_back(middleOf(*hex));
  for (const Secret& share : a.shares) {
    out.push_back(middleOf(share));
    out.push_back(littleEndian(share, 0, 16));
  }
  for (const Secret* d : {&a.rootKey.d, &a.holderKey.d}) out.push_back(littleEndian(*d, 8, 16));
  // A word of share 1 as the built-in source spells it.
  std::string words = littleEndian(a.builtin.share1, 0, 16);
  std::uint32_t w[4];
  std::memcpy(w, words.data(), sizeof w);
  char source[16];
  std::snprintf(source, sizeof source, "0x%08XU", unsigned(w[2]));
  out.emplace_back(source);
  return out;
}

std::vector<std::string> demoNeedles() {
  Paused paused;
  return needlesOf(readAuthority(readManifest(ORBAL_KEYS_DEMO)));
}

std::filesystem::path scratch(const char* name) {
  std::filesystem::path p = std::filesystem::path(::testing::TempDir()) / name;
  std::filesystem::remove_all(p);
  return p;
}

// Each piece of work runs with the log open and returns the needles of the
// private values it handled; what it made is destroyed before the log is read.
struct Work {
  const char* what;
  std::function<std::vector<std::string>()> run;
};

const Work kWork[] = {
    {"read and check an authority",
     [] {
       AuthorityRecord a = readAuthority(readManifest(ORBAL_KEYS_DEMO));
       checkAuthority(a);
       Paused paused;
       return needlesOf(a);
     }},
    {"issue an image and write it",
     [] {
       AuthorityRecord a = readAuthority(readManifest(ORBAL_KEYS_DEMO));
       IssueOptions o;
       o.share = 3;
       IssuedImage image = issueImage(a, o);
       std::filesystem::path file = scratch("freed_memory_share3.image");
       writePrivateFile(file, image.text, false);
       std::filesystem::remove(file);
       Paused paused;
       std::vector<std::string> needles = needlesOf(a);
       needles.push_back(middleOf(image.text.view().substr(0, image.text.view().find('\n'))));
       return needles;
     }},
    {"create an authority and write its manifest",
     [] {
       AuthorityRecord a = createAuthority();
       std::filesystem::path dir = scratch("freed_memory_authority");
       std::filesystem::create_directory(dir);
       writePrivateFile(dir / kManifestName, writeJson(authorityToJson(a, "")), false);
       AuthorityRecord back = readAuthority(readManifest(dir));
       std::filesystem::remove_all(dir);
       Paused paused;
       return needlesOf(a);
     }},
    {"generate the built-in source",
     [] {
       std::filesystem::path file = scratch("freed_memory_builtin.cpp");
       writeBuiltinSourceFile(ORBAL_KEYS_DEMO, file);
       Secret source = builtinSource(readBuiltin(readManifest(ORBAL_KEYS_DEMO)));
       std::filesystem::remove(file);
       return demoNeedles();
     }},
};

TEST(FreedMemory, HoldsNoPrivateValueOfTheToolsWork) {
  ASSERT_TRUE(kOpenSslObserved) << "OpenSSL allocated before its functions could be set";
  for (const Work& work : kWork) {
    FreedLog log;
    std::vector<std::string> needles = work.run();
    log.stop();
    ASSERT_FALSE(needles.empty()) << work.what;
    EXPECT_EQ(FreedLog::firstFound(needles), "") << work.what;
  }
}

// The same container work on a Secret and on a std::string: the log must
// catch the std::string, or its silence about the Secret proves nothing.
template <typename Text>
void grow(std::string_view v) {
  Text s(v);
  for (int i = 0; i < 8; ++i) s += v;
}

template <typename Text>
void assignLonger(std::string_view v) {
  Text s(v);
  const std::string longer(4096, '-');
  s = longer;
}

template <typename Text>
void shortenThenDestroy(std::string_view v) {
  Text s(v);
  for (int i = 0; i < 4; ++i) s.pop_back();
}

template <typename Text>
void copyMoveThenDestroy(std::string_view v) {
  Text s(v);
  Text copy = s;
  Text moved = std::move(copy);
}

struct ContainerWork {
  const char* what;
  void (*onSecret)(std::string_view);
  void (*onString)(std::string_view);
};

const ContainerWork kContainerWork[] = {
    {"grown past its capacity", grow<Secret>, grow<std::string>},
    {"assigned a longer text", assignLonger<Secret>, assignLonger<std::string>},
    {"shortened, then destroyed", shortenThenDestroy<Secret>, shortenThenDestroy<std::string>},
    {"copied, moved, then destroyed", copyMoveThenDestroy<Secret>, copyMoveThenDestroy<std::string>},
};

TEST(FreedMemory, SecretWipesWhatAStdStringLeaves) {
  // Longer than a std::string keeps inside itself, so that it reaches the
  // heap. Only its start is looked for: a std::string writes a terminator
  // after what it keeps.
  const std::string value = "private value 0123456789";
  const std::vector<std::string> needle = {value.substr(0, 16)};
  for (const ContainerWork& work : kContainerWork) {
    {
      FreedLog log;
      work.onSecret(value);
      log.stop();
      EXPECT_EQ(FreedLog::firstFound(needle), "") << "Secret " << work.what;
    }
    {
      FreedLog log;
      work.onString(value);
      log.stop();
      EXPECT_EQ(FreedLog::firstFound(needle), needle[0]) << "std::string " << work.what;
    }
  }
}

TEST(FreedMemory, LogSeesBigNumbersFreedWithoutClearing) {
  ASSERT_TRUE(kOpenSslObserved) << "OpenSSL allocated before its functions could be set";
  // The form in which needlesOf looks for a private exponent.
  const std::string d(readAuthority(readManifest(ORBAL_KEYS_DEMO)).rootKey.d);
  const std::string dBytes = littleEndian(d, 8, 16);
  FreedLog log;
  BIGNUM* b = nullptr;
  ASSERT_EQ(BN_hex2bn(&b, d.c_str()), int(d.size()));
  BN_free(b);
  log.stop();
  EXPECT_EQ(FreedLog::firstFound({dBytes}), dBytes);
}

}  // namespace
}  // namespace orbal::keys
