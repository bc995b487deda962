// BuildErrorText: the French texts and counters of one result line.
#include <string>

#include "base/windows1252.h"
#include "engine/anonym.h"

namespace orbal {

namespace {

// Code digit at a 1-based result position; a line too short to hold it
// reads as correct, so a damaged line can never index past its end.
char CodeAt(std::string_view line, std::size_t position) { return position <= line.size() ? line[position - 1] : '0'; }

// Collects one result line's messages into the caller's string through a reference, so that string
// must outlive it; appended_ records whether this call added a message, since the string may
// already hold messages of earlier lines.
class ErrorText {
 public:
  explicit ErrorText(std::string& text) : text_(text) {}

  // Each part is appended in order, string views as they are and sizes as decimal digits, then CR
  // LF ends the message: ("de ", std::size_t{13}, ")") gives "de 13)\r\n".
  template <typename... Parts>
  void Message(const Parts&... parts) {
    (Put(parts), ...);
    text_ += "\r\n";
    appended_ = true;
  }
  bool appended() const { return appended_; }

 private:
  void Put(std::string_view s) { text_ += s; }
  void Put(std::size_t n) { text_ += std::to_string(n); }

  std::string& text_;
  bool appended_ = false;
};

// Counts and reports a code that has one counter per value 1..N.
template <std::size_t N>
void Coded(char code, std::array<std::int32_t, N>& counters, ErrorText& out,
           const std::array<std::string_view, N>& messages) {
  // Any code outside '1' to '0'+N is ignored, '0' and non-digit bytes included. With N = 2, code
  // '2' gives i = 1, so counters[1] is counted and messages[1] is appended.
  if (code < '1' || code > static_cast<char>('0' + N)) return;
  const std::size_t i = static_cast<std::size_t>(code - '1');
  ++counters[i];
  out.Message(messages[i]);
}

// Only '1' reports; every other code byte, '0' included, is ignored.
void Single(char code, std::int32_t& counter, ErrorText& out, std::string_view message) {
  if (code != '1') return;
  ++counter;
  out.Message(message);
}

}  // namespace

// A line equal to the rejection line gives only the length message. Any other line gets its
// identity codes at positions 5 to 8, and its billing codes at positions 50 to 59 only when it is
// 102 bytes long.
bool BuildErrorText(std::string_view line, ErrorCounts& counts, std::string& text) {
  ErrorText out(text);

  // The comparison is exact over the whole line, without its NUL, so a line that only resembles
  // the rejection line goes through the code checks below.
  if (line == kLengthRejectionLine) {
    ++counts.WrongLength;
    // The expected lengths come from the engine constants, 42 and 85, so the text follows them if
    // they change.
    out.Message("  Enregistrement de longueur incorrecte pour VID-HOSP ("_w1252, kIdentityLength, " ou "_w1252,
                kFullRequestLength, "  attendue)"_w1252);
    return out.appended();
  }

  // Messages with an inserted value are assembled on demand; they are the
  // rare path of a batch run.
  switch (CodeAt(line, 5)) {
    case '1':
      ++counts.Nir[0];
      out.Message("  [N° SECURITE SOCIALE] : longueur incorrecte (différente de "_w1252, std::size_t{13}, ")"_w1252);
      break;
    case '2':
      ++counts.Nir[1];
      out.Message("  [N° SECURITE SOCIALE] : renseigné avec valeur manquante (i.e. '"_w1252, kNirMarker, "')"_w1252);
      break;
    case '3':
      ++counts.Nir[2];
      out.Message("  [N° SECURITE SOCIALE] : présence caractères non numériques"_w1252);
      break;
    case '4':
      ++counts.Nir[3];
      out.Message(
          "  [N° SECURITE SOCIALE] : format incorrect (i.e ne commence pas par '1', '2', '5', '6', '7' ou '8')"_w1252);
      break;
    default:
      break;
  }

  // Birth-date codes use the same numbering as the social-security codes: 1 length, 2 marker, 3
  // non-digit, 4 not a date.
  switch (CodeAt(line, 6)) {
    case '1':
      ++counts.BirthDate[0];
      out.Message("  [DATE DE NAISSANCE] : longueur incorrecte (différente de "_w1252, std::size_t{8}, ")"_w1252);
      break;
    case '2':
      ++counts.BirthDate[1];
      out.Message("  [DATE DE NAISSANCE] : renseignée avec valeur manquante (i.e. '"_w1252, kBirthDateMarker,
                  "')"_w1252);
      break;
    case '3':
      ++counts.BirthDate[2];
      out.Message("  [DATE DE NAISSANCE] : présence de caractères non numériques"_w1252);
      break;
    case '4':
      ++counts.BirthDate[3];
      out.Message(
          "  [DATE DE NAISSANCE] : date incorrecte (i.e. ne peut être interprétée en tant que date au format jj/mm/aaaa)"_w1252);
      break;
    default:
      break;
  }

  switch (CodeAt(line, 7)) {
    case '1':
      ++counts.Sex[0];
      out.Message("  [SEXE] : renseigné avec valeur manquante (i.e. '"_w1252, kSexMarker, "')"_w1252);
      break;
    case '2':
      ++counts.Sex[1];
      out.Message("  [SEXE] : valeur illicite (i.e. n'appartenant pas à [1,2])"_w1252);
      break;
    default:
      break;
  }

  Single(CodeAt(line, 8), counts.StayNumberMissing, out,
         "  [N° IDENT ADMIN SEJ] : non renseigné (longueur nulle)"_w1252);

  // An identity-only line of 45 bytes, or a line of any other length, stops here: billing codes
  // sit in a 102-byte line only.
  if (line.size() != kFullResultLength) return out.appended();

  // Positions 50 to 59 hold the ten billing codes in CheckBilling's order. For the first three
  // fields, code '1' is an illicit value and '2' the missing marker, matching the order of each
  // message array.
  Coded<2>(CodeAt(line, 50), counts.CodeJustTm, out,
           {"  [CODE JUST. TM] : valeur illicite (i.e. n'appartenant pas à [0,1,2,3,4,5,6,7,8,9,C])"_w1252,
            "  [CODE JUST. TM] : renseigné avec valeur manquante (i.e. 'X')"_w1252});
  Coded<2>(CodeAt(line, 51), counts.CodePecFj, out,
           {"  [CODE PEC FJ] : valeur illicite (i.e. n'appartenant pas à [A,L,R])"_w1252,
            "  [CODE PEC FJ] : renseigné avec valeur manquante (i.e. 'X')"_w1252});
  Coded<2>(CodeAt(line, 52), counts.NatAssur, out,
           {"  [NAT ASSUR] : valeur illicite (i.e. n'appartenant pas à [10,13,30,41,90])"_w1252,
            "  [NAT ASSUR] : renseigné avec valeur manquante (i.e. 'XX')"_w1252});
  Single(CodeAt(line, 53), counts.SejFactAm, out,
         "  [SEJ FACT AM] : valeur illicite (i.e. n'appartenant pas à [0,1,2,3])"_w1252);
  Single(CodeAt(line, 54), counts.Fact18Euro, out,
         "  [FACT 18 EURO] : valeur illicite (i.e. n'appartenant pas à [0,1])"_w1252);
  Single(CodeAt(line, 55), counts.NbVenues, out, "  [NB VENUES] : présence de caractères non numériques"_w1252);
  Single(CodeAt(line, 56), counts.MntFactTm, out, "  [MNT FACT TM] : présence de caractères non numériques"_w1252);
  Single(CodeAt(line, 57), counts.MntFactFj, out, "  [MNT FACT FJ] : présence de caractères non numériques"_w1252);
  Single(CodeAt(line, 58), counts.MntTotSejRembAm, out,
         "  [MNT TOT SEJ REMB AM] : présence de caractères non numériques"_w1252);
  Single(CodeAt(line, 59), counts.MntMajorParcoursSoins, out,
         "  [MNT MAJOR PARCOURS SOINS] : présence de caractères non numériques"_w1252);
  // Tells whether this call appended anything, not whether text is non-empty.
  return out.appended();
}

}  // namespace orbal
