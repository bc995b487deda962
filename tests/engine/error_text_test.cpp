// BuildErrorText: the French texts and counters of a result line.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/windows1252.h"
#include "engine/anonym.h"

namespace orbal {
namespace {

// A full result line whose fourteen codes are all 0; the check values and
// the linkage number do not matter to the texts.
std::string CorrectFullLine() {
  // A 102-character line: positions 1-4 first check value, 5-8 the four identity codes, 9-25 the
  // linkage number, 26-45 the stay number, 46-49 second check value, 50-59 the ten billing codes,
  // and the 43 zeros appended below fill the billing fields.
  std::string line =
      "AAAA"
      "0000"
      "0123456789ABCDEFC"
      "SEJ-1               "
      "BBBB"
      "0000000000";
  line += std::string(43, '0');
  return line;
}

// Sets the code at a 1-based position, the numbering the cases below use; the line is taken by
// value, so calls nest on a fresh copy.
std::string WithCode(std::string line, std::size_t position, char code) {
  line[position - 1] = code;
  return line;
}

// Texts are compared as UTF-8 after the runtime conversion, which does not
// share the compile-time conversion that produced them.
std::string Utf8(const std::string& w1252) { return Windows1252ToUtf8(w1252); }

// One row per code that has a message: where the code sits, its value, the expected text, and an
// accessor picking the one ErrorCounts counter that code must raise.
struct MessageCase {
  std::size_t position;
  char code;
  std::string message;  // UTF-8, without its CR LF
  std::function<std::int32_t&(ErrorCounts&)> counter;
};

// Names a failing case by position and code in the test output instead of by its raw bytes.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << "position " << c.position << " code " << c.code; }

class ErrorMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(ErrorMessage, OneCodeGivesItsLineAndOneCount) {
  const MessageCase& c = GetParam();
  ErrorCounts counts, expected;
  // The accessor raises the same counter in expected, so comparing whole structs below also proves
  // that no other counter moved.
  ++c.counter(expected);
  std::string text;
  EXPECT_TRUE(BuildErrorText(WithCode(CorrectFullLine(), c.position, c.code), counts, text));
  // Every message is one line ending in CR LF; with a single nonzero code the text holds exactly
  // that line.
  EXPECT_EQ(Utf8(text), c.message + "\r\n");
  EXPECT_EQ(counts, expected);
}

// Codes 1 to n at one position map to counter indexes 0 to n-1: code '3' at position 5, for
// example, raises Nir[2]. Position 8 has code 1 only.
INSTANTIATE_TEST_SUITE_P(
    Identity, ErrorMessage,
    testing::Values(
        MessageCase{5, '1', "  [N° SECURITE SOCIALE] : longueur incorrecte (différente de 13)",
                    [](ErrorCounts& e) -> std::int32_t& { return e.Nir[0]; }},
        MessageCase{5, '2', "  [N° SECURITE SOCIALE] : renseigné avec valeur manquante (i.e. 'XXXXXXXXXXXXX')",
                    [](ErrorCounts& e) -> std::int32_t& { return e.Nir[1]; }},
        MessageCase{5, '3', "  [N° SECURITE SOCIALE] : présence caractères non numériques",
                    [](ErrorCounts& e) -> std::int32_t& { return e.Nir[2]; }},
        MessageCase{5, '4',
                    "  [N° SECURITE SOCIALE] : format incorrect (i.e ne commence pas par '1', '2', '5', '6', '7' "
                    "ou '8')",
                    [](ErrorCounts& e) -> std::int32_t& { return e.Nir[3]; }},
        MessageCase{6, '1', "  [DATE DE NAISSANCE] : longueur incorrecte (différente de 8)",
                    [](ErrorCounts& e) -> std::int32_t& { return e.BirthDate[0]; }},
        MessageCase{6, '2', "  [DATE DE NAISSANCE] : renseignée avec valeur manquante (i.e. 'XXXXXXXX')",
                    [](ErrorCounts& e) -> std::int32_t& { return e.BirthDate[1]; }},
        MessageCase{6, '3', "  [DATE DE NAISSANCE] : présence de caractères non numériques",
                    [](ErrorCounts& e) -> std::int32_t& { return e.BirthDate[2]; }},
        MessageCase{6, '4',
                    "  [DATE DE NAISSANCE] : date incorrecte (i.e. ne peut être interprétée en tant que date au "
                    "format jj/mm/aaaa)",
                    [](ErrorCounts& e) -> std::int32_t& { return e.BirthDate[3]; }},
        MessageCase{7, '1', "  [SEXE] : renseigné avec valeur manquante (i.e. 'X')",
                    [](ErrorCounts& e) -> std::int32_t& { return e.Sex[0]; }},
        MessageCase{7, '2', "  [SEXE] : valeur illicite (i.e. n'appartenant pas à [1,2])",
                    [](ErrorCounts& e) -> std::int32_t& { return e.Sex[1]; }},
        MessageCase{8, '1', "  [N° IDENT ADMIN SEJ] : non renseigné (longueur nulle)",
                    [](ErrorCounts& e) -> std::int32_t& { return e.StayNumberMissing; }}));

// Positions 50 to 54 are the five coded billing fields and 55 to 59 the five numeric ones, whose
// only message is for non-digit characters.
INSTANTIATE_TEST_SUITE_P(
    Billing, ErrorMessage,
    testing::Values(
        MessageCase{50, '1', "  [CODE JUST. TM] : valeur illicite (i.e. n'appartenant pas à [0,1,2,3,4,5,6,7,8,9,C])",
                    [](ErrorCounts& e) -> std::int32_t& { return e.CodeJustTm[0]; }},
        MessageCase{50, '2', "  [CODE JUST. TM] : renseigné avec valeur manquante (i.e. 'X')",
                    [](ErrorCounts& e) -> std::int32_t& { return e.CodeJustTm[1]; }},
        MessageCase{51, '1', "  [CODE PEC FJ] : valeur illicite (i.e. n'appartenant pas à [A,L,R])",
                    [](ErrorCounts& e) -> std::int32_t& { return e.CodePecFj[0]; }},
        MessageCase{51, '2', "  [CODE PEC FJ] : renseigné avec valeur manquante (i.e. 'X')",
                    [](ErrorCounts& e) -> std::int32_t& { return e.CodePecFj[1]; }},
        MessageCase{52, '1', "  [NAT ASSUR] : valeur illicite (i.e. n'appartenant pas à [10,13,30,41,90])",
                    [](ErrorCounts& e) -> std::int32_t& { return e.NatAssur[0]; }},
        MessageCase{52, '2', "  [NAT ASSUR] : renseigné avec valeur manquante (i.e. 'XX')",
                    [](ErrorCounts& e) -> std::int32_t& { return e.NatAssur[1]; }},
        MessageCase{53, '1', "  [SEJ FACT AM] : valeur illicite (i.e. n'appartenant pas à [0,1,2,3])",
                    [](ErrorCounts& e) -> std::int32_t& { return e.SejFactAm; }},
        MessageCase{54, '1', "  [FACT 18 EURO] : valeur illicite (i.e. n'appartenant pas à [0,1])",
                    [](ErrorCounts& e) -> std::int32_t& { return e.Fact18Euro; }},
        MessageCase{55, '1', "  [NB VENUES] : présence de caractères non numériques",
                    [](ErrorCounts& e) -> std::int32_t& { return e.NbVenues; }},
        MessageCase{56, '1', "  [MNT FACT TM] : présence de caractères non numériques",
                    [](ErrorCounts& e) -> std::int32_t& { return e.MntFactTm; }},
        MessageCase{57, '1', "  [MNT FACT FJ] : présence de caractères non numériques",
                    [](ErrorCounts& e) -> std::int32_t& { return e.MntFactFj; }},
        MessageCase{58, '1', "  [MNT TOT SEJ REMB AM] : présence de caractères non numériques",
                    [](ErrorCounts& e) -> std::int32_t& { return e.MntTotSejRembAm; }},
        MessageCase{59, '1', "  [MNT MAJOR PARCOURS SOINS] : présence de caractères non numériques",
                    [](ErrorCounts& e) -> std::int32_t& { return e.MntMajorParcoursSoins; }}));

TEST(BuildErrorText, TextsAreWindows1252Bytes) {
  ErrorCounts counts;
  std::string text;
  BuildErrorText(WithCode(CorrectFullLine(), 5, '3'), counts, text);
  // "  [N° ..." : the degree sign and the accents are single bytes.
  EXPECT_EQ(text.substr(0, 5), std::string_view("  [N\xB0"));
  EXPECT_NE(text.find("pr\xE9sence caract\xE8res non num\xE9riques"), std::string::npos);
}

TEST(BuildErrorText, CorrectFullLineGivesNothing) {
  ErrorCounts counts;
  std::string text;
  // All fourteen codes '0' give false, leave the text untouched and raise no counter.
  EXPECT_FALSE(BuildErrorText(CorrectFullLine(), counts, text));
  EXPECT_EQ(text, "");
  EXPECT_EQ(counts, ErrorCounts{});
}

TEST(BuildErrorText, RejectionLineGivesOnlyTheLengthMessage) {
  ErrorCounts counts, expected;
  expected.WrongLength = 1;
  std::string text;
  // The comparisons of the whole text and the whole struct show that this line yields the length
  // message and WrongLength only.
  EXPECT_TRUE(BuildErrorText(kLengthRejectionLine, counts, text));
  EXPECT_EQ(text, "  Enregistrement de longueur incorrecte pour VID-HOSP (42 ou 85  attendue)\r\n");
  EXPECT_EQ(counts, expected);
}

TEST(BuildErrorText, IdentityOnlyLineLooksAtPositionsFiveToEightOnly) {
  ErrorCounts counts, expected;
  expected.Sex[1] = 1;
  std::string text;
  // Cut to 45 characters, the line ends with the stay number, so there is no billing code to read.
  const std::string line = WithCode(CorrectFullLine().substr(0, 45), 7, '2');
  EXPECT_TRUE(BuildErrorText(line, counts, text));
  EXPECT_EQ(Utf8(text), "  [SEXE] : valeur illicite (i.e. n'appartenant pas à [1,2])\r\n");
  EXPECT_EQ(counts, expected);

  // A result line that is neither 45 nor 102 long has no billing part either.
  std::string longer = WithCode(CorrectFullLine(), 53, '1') + " ";
  text.clear();
  EXPECT_FALSE(BuildErrorText(longer, counts, text));
  EXPECT_EQ(counts, expected);
}

TEST(BuildErrorText, SeveralCodesGiveTheirLinesInFieldOrderAndAccumulate) {
  std::string line = CorrectFullLine();
  // Codes are set in the order 52, 7, 6, yet the text comes out in field order 6, 7, 52.
  line = WithCode(WithCode(WithCode(line, 52, '2'), 7, '1'), 6, '4');
  ErrorCounts counts, expected;
  expected.BirthDate[3] = 2;
  expected.Sex[0] = 2;
  expected.NatAssur[1] = 2;
  // Existing text is kept and each call appends after it; counts also add across calls, so two
  // calls give counts of 2.
  std::string text = "before\r\n";
  EXPECT_TRUE(BuildErrorText(line, counts, text));
  EXPECT_TRUE(BuildErrorText(line, counts, text));
  const std::string three =
      "  [DATE DE NAISSANCE] : date incorrecte (i.e. ne peut être interprétée en tant que date au format "
      "jj/mm/aaaa)\r\n"
      "  [SEXE] : renseigné avec valeur manquante (i.e. 'X')\r\n"
      "  [NAT ASSUR] : renseigné avec valeur manquante (i.e. 'XX')\r\n";
  EXPECT_EQ(Utf8(text), "before\r\n" + three + three);
  EXPECT_EQ(counts, expected);
}

TEST(BuildErrorText, CodesWithoutAMessageCountNothing) {
  // 9 outside the rejection line, 3 for the sex, 2 for single-code fields.
  std::string line = CorrectFullLine();
  // Each value lies beyond the codes the suites above give a message for at that position, such as
  // 3 for the sex, which has codes 1 and 2 only; none yields text or a count.
  for (const auto& [position, code] : std::initializer_list<std::pair<std::size_t, char>>{
           {5, '9'}, {6, '5'}, {7, '3'}, {8, '2'}, {50, '3'}, {53, '2'}, {59, '9'}})
    line = WithCode(line, position, code);
  ErrorCounts counts;
  std::string text;
  EXPECT_FALSE(BuildErrorText(line, counts, text));
  EXPECT_EQ(text, "");
  EXPECT_EQ(counts, ErrorCounts{});
}

TEST(BuildErrorText, TruncatedLineIsReadSafely) {
  ErrorCounts counts;
  std::string text;
  // An empty line has no code to read and gives false.
  EXPECT_FALSE(BuildErrorText("", counts, text));
  // Five characters reach only the NIR code, which is read as usual; the absent positions 6 onward
  // add nothing.
  EXPECT_TRUE(BuildErrorText("AAAA2", counts, text));
  EXPECT_EQ(counts.Nir[1], 1);
}

}  // namespace
}  // namespace orbal
