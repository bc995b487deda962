#pragma once
// The audit trail of conversions: one line per run in the system log, from
// the desktop program and from orbal-cli alike, so that a site can tell who
// converted which file, when, and how it went. The line holds counts,
// names and times, never an identity or a record.
#include <chrono>
#include <string>

#include "batch/conversion.h"

namespace orbal::batch {

// The system log's identifier of these lines: journalctl -t orbal-audit.
inline constexpr const char* kAuditIdentifier = "orbal-audit";

struct AuditRecord {
  std::string program;  // "orbal" or "orbal-cli"
  std::string user;     // login name, or the user number when it has none
  unsigned long uid = 0;
  std::string input;  // the input's path (file-system bytes)
  const ConversionResult* result = nullptr;
  std::chrono::milliseconds duration{0};
  int status = 0;             // the exit status (orbal-cli) or the one orbal-cli would give
  std::string keyCheckValue;  // empty when unknown
};

// The login name of the process's real user, or its number.
std::string CurrentUserName();

// The status orbal-cli convert gives for a result, without options.
int PlainExitStatus(const ConversionResult& result);

// The line's text: key=value pairs, the input quoted with its '"', '\' and
// control characters escaped, so that one line always stays one line.
std::string AuditLine(const AuditRecord& record);

// Sends AuditLine(record) to the system log (syslog(3), facility user,
// priority notice, identifier kAuditIdentifier). Where no log listens, the
// line is lost and the run goes on.
void WriteAuditLine(const AuditRecord& record);

// RunConversion, timed, followed by its audit line with PlainExitStatus:
// the desktop program's road. (orbal-cli writes its own line, whose status
// depends on its options.)
ConversionResult RunAuditedConversion(const std::string& program, const std::string& vidHospPath, ConversionView& view);

}  // namespace orbal::batch
