#include "batch/sort_failure.h"

#include <cstring>

#include "base/windows1252.h"
#include "batch/report.h"
#include "components/sortsol/sort_sol.h"

namespace orbal::batch {
namespace {

struct Action {
  std::string_view english;  // how the component's message begins
  std::string_view french;
};

// The component's own phrases, each followed by a quoted path.
constexpr Action kActions[] = {
    {"cannot open input file", "lecture impossible du fichier VID-HOSP "_w1252},
    {"cannot read input file", "lecture impossible du fichier VID-HOSP "_w1252},
    {"cannot create output file", "création impossible du fichier trié "_w1252},
    {"cannot write output file", "écriture impossible du fichier trié "_w1252},
    {"cannot create temporary file beside", "création impossible d'un fichier temporaire du tri à côté de "_w1252},
    {"cannot write temporary file", "écriture impossible d'un fichier temporaire du tri "_w1252},
    {"cannot read temporary file", "lecture impossible d'un fichier temporaire du tri "_w1252},
    {"cannot open log file", "ouverture impossible du rapport "_w1252},
    {"cannot write log file", "écriture impossible du rapport "_w1252},
};

// The component ends a file's message with the system's text for errno:
// the number is found back from it, so that the reason can be given in
// French.
int ErrorNumberOf(std::string_view message) {
  for (int number = 1; number < 256; ++number) {
    const std::string text = std::string(": ") + std::strerror(number);
    if (message.size() > text.size() && message.substr(message.size() - text.size()) == text) return number;
  }
  return 0;
}

// The quoted path after the phrase, in the file system's bytes.
std::string QuotedPath(std::string_view message) {
  const auto open = message.find('"');
  const auto close = message.rfind('"');
  if (open == std::string_view::npos || close <= open) return {};
  return std::string(message.substr(open + 1, close - open - 1));
}

}  // namespace

std::string SortFailureReason(std::int32_t error, std::string_view message) {
  for (const Action& action : kActions) {
    if (message.substr(0, action.english.size()) != action.english) continue;
    std::string reason = std::string(action.french) + PathForDisplay(QuotedPath(message));
    if (const int number = ErrorNumberOf(message)) reason += " : " + FailureReason(number);
    return reason;
  }
  switch (error) {
    case sortsol::kSortBadProfile:
      return std::string("profil de tri refusé par le composant de tri"_w1252);
    case sortsol::kSortBadInput:
      return std::string("aucun fichier VID-HOSP indiqué"_w1252);
    case sortsol::kSortNoMemory:
      return std::string("mémoire insuffisante pour trier le fichier VID-HOSP"_w1252);
    default:
      return "erreur " + std::to_string(error) + " du composant de tri";
  }
}

}  // namespace orbal::batch
