/*
 * Writes one system-log line per conversion run. RunAuditedConversion times RunConversion and
 * fills an AuditRecord whose result pointer refers to its own local result. WriteAuditLine formats
 * that record with AuditLine and sends it to syslog. AuditLine treats a null result as a default
 * ConversionResult.
 */
#include "batch/audit_log.h"

#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/key_check_value.h"

namespace orbal::batch {

namespace {

// Backslash-escapes '"' and '\', and writes bytes below 0x20 and 0x7F as \xNN, so a path holding a
// newline stays on one line; bytes 0x80 and above pass unchanged, e.g. a<LF>b becomes "a\x0ab".
std::string Quoted(const std::string& bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + '"';
}

const char* OutcomeWord(ConversionOutcome outcome) {
  switch (outcome) {
    case ConversionOutcome::Completed:
      return "completed";
    case ConversionOutcome::InputMissing:
      return "input-missing";
    case ConversionOutcome::SortFailed:
      return "sort-failed";
    case ConversionOutcome::ReadFailed:
      return "read-failed";
    case ConversionOutcome::WriteFailed:
      return "write-failed";
    case ConversionOutcome::AlreadyRunning:
      return "already-running";
    case ConversionOutcome::LinkageRefused:
      return "linkage-refused";
  }
  // Reached only for a value outside the listed enumerators.
  return "failed";
}

}  // namespace

std::string CurrentUserName() {
  const uid_t uid = ::getuid();
  // getpwuid_r keeps the entry's strings in this buffer; if the lookup fails or finds no entry,
  // the uid's digits are used instead.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr)
    return found->pw_name;
  return std::to_string(uid);
}

int PlainExitStatus(const ConversionResult& result) {
  // Any outcome but Completed gives 1, even after a Ctrl-Z; a completed run stopped at a Ctrl-Z
  // gives 3.
  if (result.outcome != ConversionOutcome::Completed) return 1;
  return result.stoppedAtCtrlZ ? 3 : 0;
}

std::string AuditLine(const AuditRecord& r) {
  // With no result, the line shows outcome completed and zero counts.
  static const ConversionResult kNone{};
  const ConversionResult& result = r.result != nullptr ? *r.result : kNone;
  const ConversionCounters& c = result.counters;
  const long long ms = r.duration.count();
  char duration[32];
  // The milliseconds are split into seconds and a three-digit fraction, e.g. 12345 becomes
  // "12.345".
  std::snprintf(duration, sizeof duration, "%lld.%03lld", ms / 1000, ms % 1000);
  std::string line = "conversion program=" + r.program;
  line += " user=" + Quoted(r.user);
  line += " uid=" + std::to_string(r.uid);
  line += " input=" + Quoted(r.input);
  line += " read=" + std::to_string(c.RecordsRead);
  // Widened to 64 bits before subtracting; e.g. read 100, in error 3, ignored 2 gives 95.
  line += " correct=" + std::to_string(std::int64_t{c.RecordsRead} - c.RecordsInError - c.RecordsIgnored);
  line += " in_error=" + std::to_string(c.RecordsInError);
  line += " duplicates=" + std::to_string(result.sortFiltered);
  line += " duration_s=" + std::string(duration);
  line += " outcome=" + std::string(OutcomeWord(result.outcome));
  line += " status=" + std::to_string(r.status);
  line += " key_check=" + (r.keyCheckValue.empty() ? std::string("unknown") : r.keyCheckValue);
  return line;
}

void WriteAuditLine(const AuditRecord& record) {
  const std::string line = AuditLine(record);
  // Opened and closed around the one line: the programs log nothing else,
  // and no descriptor is left for a child to inherit.
  ::openlog(kAuditIdentifier, LOG_PID | LOG_NDELAY, LOG_USER);
  ::syslog(LOG_NOTICE, "%s", line.c_str());
  ::closelog();
}

ConversionResult RunAuditedConversion(const std::string& program, const std::string& vidHospPath,
                                      ConversionView& view) {
  const auto start = std::chrono::steady_clock::now();
  const ConversionResult result = RunConversion(vidHospPath, view);
  AuditRecord record;
  record.program = program;
  record.user = CurrentUserName();
  record.uid = ::getuid();
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(vidHospPath, ec);
  // An empty path, or one that cannot be made absolute, is logged as given.
  record.input = ec || vidHospPath.empty() ? vidHospPath : absolute.lexically_normal().string();
  // Points at the local result, so the record is only valid until this function returns.
  record.result = &result;
  record.duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  record.status = PlainExitStatus(result);
  record.keyCheckValue = KeyCheckValue();
  WriteAuditLine(record);
  return result;
}

}  // namespace orbal::batch
