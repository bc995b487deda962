/*
 * Builds the JSON summary of a convert run and writes it to disk. Members collects the name/value
 * pairs of one object at a given indent, and a nested object's finished text is passed as a value
 * to the outer Add. Strings go through Quoted, which reads non-UTF-8 bytes as Windows-1252.
 * WriteFileAtomically writes the text to a temporary file, syncs it and moves it onto the target.
 */
#include "cli/run_summary.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/posix_file.h"
#include "base/windows1252.h"

namespace orbal::cli {

namespace {

// Checks lead bytes and continuation bytes only: C3 A9 passes, while a lone E9 fails and is then
// read as Windows-1252.
bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    if (c < 0x80)
      extra = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      extra = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      extra = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      extra = 3;
    else
      return false;
    // A sequence cut off by the end of the string fails; for example, a final C3 has no byte after
    // it.
    if (extra > 0 && i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

std::string Quoted(std::string_view bytes) {
  const std::string text = IsUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + '"';
}

// An empty path means no such file and is written as JSON null.
std::string PathOrNull(const std::string& path) { return path.empty() ? "null" : Quoted(path); }

// UTC with milliseconds, so that a script needs no time zone to compare runs.
std::string Iso8601(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // For 1 500 ms, seconds is 1 and the suffix is ".500Z".
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
  return text;
}

const char* OutcomeName(batch::ConversionOutcome outcome) {
  switch (outcome) {
    case batch::ConversionOutcome::Completed:
      return "completed";
    case batch::ConversionOutcome::InputMissing:
      return "input missing";
    case batch::ConversionOutcome::SortFailed:
      return "sort failed";
    case batch::ConversionOutcome::ReadFailed:
      return "read failed";
    case batch::ConversionOutcome::WriteFailed:
      return "write failed";
    case batch::ConversionOutcome::AlreadyRunning:
      return "already running";
    case batch::ConversionOutcome::LinkageRefused:
      return "linkage number refused";
  }
  // Reached only for a value the switch does not list.
  return "failed";
}

// Named members of one JSON object, written in the order they are added.
class Members {
 public:
  explicit Members(int indent) : indent_(indent) {}
  Members& Add(std::string_view name, const std::string& value) {
    // Members are separated by a comma and a line end, with none before the first.
    if (!text_.empty()) text_ += ",\n";
    text_ += std::string(indent_, ' ') + '"' + std::string(name) + "\": " + value;
    return *this;
  }
  Members& Add(std::string_view name, std::int64_t value) { return Add(name, std::to_string(value)); }
  // The closing brace sits two spaces left of the members: members at 4 close at 2, under the name
  // that holds the object.
  std::string Object() const { return "{\n" + text_ + "\n" + std::string(indent_ - 2, ' ') + "}"; }

 private:
  int indent_;
  std::string text_;
};

template <std::size_t N>
std::int64_t Total(const std::array<std::int32_t, N>& counts) {
  std::int64_t sum = 0;
  for (const std::int32_t n : counts) sum += n;
  return sum;
}

// One field with its causes, in the order and with the meaning of the
// report's lines.
template <std::size_t N>
std::string FieldWithCauses(const std::array<std::int32_t, N>& counts, const std::array<const char*, N>& causes) {
  // Indent 6, because these objects sit inside "errors", whose members are at 4.
  Members m(6);
  m.Add("total", Total(counts));
  for (std::size_t i = 0; i < N; ++i) m.Add(causes[i], counts[i]);
  return m.Object();
}

std::string ErrorsObject(const ErrorCounts& e) {
  Members m(4);
  m.Add("wrongLength", e.WrongLength);
  m.Add("nir", FieldWithCauses(e.Nir, {"wrongLength", "missingValue", "notNumeric", "wrongFormat"}));
  m.Add("birthDate", FieldWithCauses(e.BirthDate, {"wrongLength", "missingValue", "notNumeric", "notADate"}));
  m.Add("sex", FieldWithCauses(e.Sex, {"missingValue", "notAllowed"}));
  m.Add("stayNumberMissing", e.StayNumberMissing);
  m.Add("codeJustTm", FieldWithCauses(e.CodeJustTm, {"notAllowed", "missingValue"}));
  m.Add("codePecFj", FieldWithCauses(e.CodePecFj, {"notAllowed", "missingValue"}));
  m.Add("natAssur", FieldWithCauses(e.NatAssur, {"notAllowed", "missingValue"}));
  m.Add("sejFactAm", e.SejFactAm);
  m.Add("fact18Euro", e.Fact18Euro);
  m.Add("nbVenues", e.NbVenues);
  m.Add("mntFactTm", e.MntFactTm);
  m.Add("mntFactFj", e.MntFactFj);
  m.Add("mntTotSejRembAm", e.MntTotSejRembAm);
  m.Add("mntMajorParcoursSoins", e.MntMajorParcoursSoins);
  return m.Object();
}

}  // namespace

std::string RunSummaryJson(const RunSummary& s) {
  const batch::ConversionResult& r = s.result;
  const batch::ConversionCounters& c = r.counters;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(s.end - s.start).count();
  char duration[32];
  // Written unquoted, as a JSON number: 12 345 ms gives 12.345.
  std::snprintf(duration, sizeof duration, "%lld.%03lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));

  Members counts(4);
  counts.Add("vidHospLines", r.sortProcessed)
      .Add("duplicatesRemoved", r.sortFiltered)
      .Add("recordsRead", c.RecordsRead)
      .Add("ignored", c.RecordsIgnored)
      .Add("correct", std::int64_t{c.RecordsRead} - c.RecordsInError - c.RecordsIgnored)
      .Add("inError", c.RecordsInError);
  Members ctrlZ(4);
  // When reading did not stop at a Ctrl-Z, "file" and "afterLine" are null.
  ctrlZ.Add("stoppedReading", r.stoppedAtCtrlZ ? "true" : "false")
      .Add("file", r.stoppedAtCtrlZ ? (r.ctrlZInSortedFile ? "\"sorted\"" : "\"input\"") : "null")
      .Add("afterLine", r.stoppedAtCtrlZ ? std::to_string(r.ctrlZAfterLine) : "null");

  Members top(2);
  top.Add("version", Quoted(s.version))
      .Add("input", Quoted(s.input))
      .Add("start", Quoted(Iso8601(s.start)))
      .Add("end", Quoted(Iso8601(s.end)))
      .Add("durationSeconds", duration)
      .Add("outcome", Quoted(OutcomeName(r.outcome)))
      .Add("counts", counts.Object())
      .Add("errors", ErrorsObject(c.Errors))
      .Add("ctrlZ", ctrlZ.Object())
      .Add("report", PathOrNull(s.reportPath))
      .Add("anoHosp", PathOrNull(s.anoHospPath))
      .Add("exitStatus", s.exitStatus)
      .Add("keyCheckValue", s.keyCheckValue.empty() ? "null" : Quoted(s.keyCheckValue));
  return top.Object() + "\n";
}

// Each step runs only if the ones before it succeeded, and the errno of the first failure is
// reported. Returns empty on success, or else "path : reason".
std::string WriteFileAtomically(const std::string& path, const std::string& text) {
  TempFile file;
  int error = 0;
  if (!file.Create(path, "summary", false, 0666))
    error = errno;
  else if ((error = WriteAll(file.fd(), text)) == 0 && ::fsync(file.fd()) != 0)
    error = errno;
  else if (error == 0 && !file.MoveTo(path))
    error = errno;
  if (error == 0) return {};
  // The temporary file is removed on failure, so no partial summary is left in its place.
  file.Remove();
  return path + " : " + std::strerror(error);
}

}  // namespace orbal::cli
