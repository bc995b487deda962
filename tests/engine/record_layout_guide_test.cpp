// The staff guide's field tables of the VID-HOSP record and the ANO-HOSP
// line against the layouts the engine cuts and writes by: a site checks its
// own export with those tables, so a moved field must move there too.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/anonym.h"
#include "engine/request_layout.h"
#include "engine/result_layout.h"

namespace orbal {
namespace {

struct Row {
  std::string positions;  // "1-13", or "22" for one character
  std::string width;
  std::string field;

  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "| " << r.positions << " | " << r.width << " | " << r.field << " |";
}

// A field of `width` characters at 0-based `at`, in the guide's 1-based form.
Row At(std::size_t at, std::size_t width, std::string field) {
  const std::string first = std::to_string(at + 1);
  const std::string last = std::to_string(at + width);
  return {width == 1 ? first : first + "-" + last, std::to_string(width), std::move(field)};
}

std::string Trim(const std::string& s) {
  const auto begin = s.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  return s.substr(begin, s.find_last_not_of(' ') - begin + 1);
}

// The first three cells of each row of the table that follows the comment
// "<!-- layout: NAME -->", after its heading and separator lines.
std::vector<Row> GuideTable(const std::string& name) {
  std::ifstream in(ORBAL_STAFF_GUIDE);
  EXPECT_TRUE(in) << "cannot read " << ORBAL_STAFF_GUIDE;
  const std::string marker = "<!-- layout: " + name + " -->";
  std::string line;
  while (std::getline(in, line) && line != marker) {
  }
  EXPECT_EQ(line, marker) << "no table marked " << marker;
  std::vector<Row> rows;
  int header = 2;
  while (std::getline(in, line) && line.rfind("|", 0) == 0) {
    if (header > 0) {
      --header;
      continue;
    }
    std::vector<std::string> cells;
    std::stringstream split(line.substr(1));
    for (std::string cell; std::getline(split, cell, '|');) cells.push_back(Trim(cell));
    if (cells.size() < 3) {
      ADD_FAILURE() << "a row with fewer than three cells: " << line;
      continue;
    }
    rows.push_back({cells[0], cells[1], cells[2]});
  }
  return rows;
}

// The billing fields in request order, with the names the error texts use.
struct BillingField {
  request::FieldCut cut;
  const char* name;
};
const BillingField kBilling[] = {
    {request::kCodeJustTm, "CODE JUST. TM"},
    {request::kCodePecFj, "CODE PEC FJ"},
    {request::kNatAssur, "NAT ASSUR"},
    {request::kSejFactAm, "SEJ FACT AM"},
    {request::kFact18Euro, "FACT 18 EURO"},
    {request::kNumericFields[0], "NB VENUES"},
    {request::kNumericFields[1], "MNT FACT TM"},
    {request::kNumericFields[2], "MNT FACT FJ"},
    {request::kNumericFields[3], "MNT TOT SEJ REMB AM"},
    {request::kNumericFields[4], "MNT MAJOR PARCOURS SOINS"},
};

TEST(RecordLayoutGuide, TheVidHospTableIsTheRequestLayout) {
  std::vector<Row> expected = {
      At(request::kNir.start, request::kNir.width, "N° SECURITE SOCIALE"),
      At(request::kBirthDate.start, request::kBirthDate.width, "DATE DE NAISSANCE"),
      At(request::kSex.start, request::kSex.width, "SEXE"),
      At(request::kStayNumber.start, request::kStayNumber.width, "N° IDENT ADMIN SEJ"),
  };
  for (const auto& f : kBilling)
    expected.push_back(At(request::kIdentityPartLength + f.cut.start, f.cut.width, f.name));
  EXPECT_EQ(GuideTable("vid-hosp"), expected);
}

TEST(RecordLayoutGuide, TheAnoHospTableIsTheResultLayout) {
  using namespace result;
  const char* const identityCodes[] = {"Code N° SECURITE SOCIALE", "Code DATE DE NAISSANCE", "Code SEXE",
                                       "Code N° IDENT ADMIN SEJ"};
  std::vector<Row> expected = {At(kIdentityCheckValueAt, kCheckValueWidth, "Valeur de contrôle 1")};
  for (std::size_t i = 0; i < std::size(identityCodes); ++i)
    expected.push_back(At(kIdentityCodesAt + i, 1, identityCodes[i]));
  expected.push_back(At(kLinkageNumberAt, kLinkageNumberWidth, "Numéro de chaînage anonyme"));
  expected.push_back(At(kStayNumberAt, request::kStayNumber.width, "N° IDENT ADMIN SEJ"));
  expected.push_back(At(kBillingCheckValueAt, kCheckValueWidth, "Valeur de contrôle 2"));
  expected.push_back(At(kBillingCodesAt, kBillingCodeCount, "Codes de facturation"));
  for (const auto& f : kBilling) expected.push_back(At(kBillingFieldsAt + f.cut.start, f.cut.width, f.name));
  EXPECT_EQ(GuideTable("ano-hosp"), expected);
}

}  // namespace
}  // namespace orbal
