// orbal-cli anonymise: request lines on standard input, result lines on
// standard output, one for one and in order.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cli/commands.h"
#include "engine/anonym.h"

namespace orbal::cli {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// No usable request is longer than 85 bytes, so a line is kept only up to
// this many; anything longer is answered as the over-long request it is
// without holding the rest of it in memory.
constexpr std::size_t kKeptLineBytes = 128;

class Output {
 public:
  explicit Output(bool lineByLine) : lineByLine_(lineByLine) {}

  bool Put(std::string_view resultLine) {
    if (used_ + resultLine.size() + 1 > kBufferSize && !Flush()) return false;
    std::memcpy(buffer_ + used_, resultLine.data(), resultLine.size());
    used_ += resultLine.size();
    buffer_[used_++] = '\n';
    return !lineByLine_ || Flush();
  }

  bool Flush() {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t n = write(STDOUT_FILENO, buffer_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
    return true;
  }

  bool pending() const { return used_ != 0; }

 private:
  bool lineByLine_;
  char buffer_[kBufferSize];
  std::size_t used_ = 0;
};

bool InputWaiting() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int n;
  do n = poll(&p, 1, 0);
  while (n < 0 && errno == EINTR);
  return n > 0;
}

class LineReader {
 public:
  // Answers the line read so far (its LF not included). CR LF ends a line
  // as LF does; any other CR, a last one without LF included, is part of
  // the request.
  bool Answer(Output& out, bool endedByLf) {
    std::size_t n = std::min(length_, kKeptLineBytes);
    if (endedByLf && length_ <= kKeptLineBytes && n > 0 && line_[n - 1] == '\r') --n;
    const ResultLine result = ProcessRequest({line_, n});
    length_ = 0;
    return out.Put(result.withoutNul());
  }

  void Take(const char* bytes, std::size_t count) {
    if (length_ < kKeptLineBytes) {
      const std::size_t keep = std::min(count, kKeptLineBytes - length_);
      std::memcpy(line_ + length_, bytes, keep);
    }
    length_ += count;
  }

  bool partial() const { return length_ != 0; }

 private:
  char line_[kKeptLineBytes];
  std::size_t length_ = 0;  // the whole line's length, kept bytes or not
};

}  // namespace

int RunAnonymise() {
  // A reader that goes away must not kill the process before the key is
  // wiped: a failed write ends the command instead.
  signal(SIGPIPE, SIG_IGN);

  static Output out(isatty(STDOUT_FILENO) == 1);
  static char input[kBufferSize];
  LineReader reader;
  const auto writeFailed = [] {
    std::fprintf(stderr, "orbal-cli: anonymise: cannot write standard output: %s\n", std::strerror(errno));
    return 1;
  };

  for (;;) {
    // Answer what has been read before waiting for more, so that a client
    // that sends one line and waits gets its answer; while more input is
    // already there, results keep accumulating.
    if (out.pending() && !InputWaiting() && !out.Flush()) return writeFailed();
    const ssize_t n = read(STDIN_FILENO, input, sizeof input);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "orbal-cli: anonymise: cannot read standard input: %s\n", std::strerror(errno));
      out.Flush();
      return 1;
    }
    if (n == 0) {
      // A last line without its LF is a request too.
      if (reader.partial() && !reader.Answer(out, false)) return writeFailed();
      return out.Flush() ? 0 : writeFailed();
    }
    const char* p = input;
    const char* const end = input + n;
    while (p < end) {
      const auto left = static_cast<std::size_t>(end - p);
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', left));
      if (lf == nullptr) {
        reader.Take(p, left);
        break;
      }
      reader.Take(p, static_cast<std::size_t>(lf - p));
      if (!reader.Answer(out, true)) return writeFailed();
      p = lf + 1;
    }
  }
}

}  // namespace orbal::cli
