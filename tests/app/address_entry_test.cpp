/*
 * Table-driven checks of the address and port field helpers. NormaliseAddress turns a masked
 * field's text into the stored dotted form, and AddressRefusal and PortRefusal give a refusal text
 * or nothing. PortFieldText picks what the port field shows from the stored text and its integer
 * reading. Each table is a gtest parameter list, and the PrintTo overloads make a failing case
 * print its input.
 */
#include "app/address_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace orbal::app {
namespace {

struct NormaliseCase {
  const char* field;
  const char* address;
};

// gtest finds this overload by argument-dependent lookup and uses it to print the parameter in
// failure output; without it a case would show as a byte dump.
void PrintTo(const NormaliseCase& c, std::ostream* os) { *os << '"' << c.field << '"'; }

class NormaliseAddressTest : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(NormaliseAddressTest, GivesTheStoredAddress) {
  EXPECT_EQ(NormaliseAddress(GetParam().field), GetParam().address) << "field \"" << GetParam().field << '"';
}

// Every expected text has exactly four plain decimal groups; blanks count as nothing, and an
// all-blank group becomes 0, as the '___.___.___.___' row shows.
INSTANTIATE_TEST_SUITE_P(Fields, NormaliseAddressTest,
                         ::testing::Values(NormaliseCase{"192.168.1__.5__", "192.168.1.5"},
                                           // Blanks on either side of the digits, as '_' or ' '.
                                           NormaliseCase{"192.168._1_.__5", "192.168.1.5"},
                                           NormaliseCase{" 10.  0.  0. 99", "10.0.0.99"},
                                           NormaliseCase{"___.___.___.___", "0.0.0.0"}, NormaliseCase{"", "0.0.0.0"},
                                           NormaliseCase{"   .   .   .   ", "0.0.0.0"},
                                           // Leading zeros go, so that the text matches the client's.
                                           NormaliseCase{"010.001.000.255", "10.1.0.255"},
                                           NormaliseCase{"192.168.001.010", "192.168.1.10"},
                                           // A digit deleted inside a group leaves the digits typed.
                                           NormaliseCase{"1_2.3__.4__.5__", "12.3.4.5"},
                                           // A short text: the missing positions are blanks.
                                           NormaliseCase{"127.0__.0", "127.0.0.0"},
                                           // Out-of-range groups are kept for the range check to refuse.
                                           NormaliseCase{"300.256.999.1__", "300.256.999.1"}));

// One address, and whether AddressRefusal must give a message for it; only presence is checked
// here, not the wording.
struct RefusalCase {
  const char* address;
  bool refused;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.address; }

class AddressRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(AddressRefusalTest, RefusesWhatNoClientCanHave) {
  EXPECT_EQ(AddressRefusal(GetParam().address).has_value(), GetParam().refused) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(Addresses, AddressRefusalTest,
                         ::testing::Values(RefusalCase{"0.0.0.0", false}, RefusalCase{"255.255.255.255", false},
                                           RefusalCase{"127.0.0.1", false}, RefusalCase{"192.168.1.256", true},
                                           RefusalCase{"300.1.1.1", true}, RefusalCase{"1.999.1.1", true},
                                           RefusalCase{"1.2.3", true}, RefusalCase{"1.2.3.4.5", true},
                                           RefusalCase{"1.2.x.4", true}, RefusalCase{"1..3.4", true}));

// Only this case checks the wording of an address refusal.
TEST(AddressRefusalTest, NamesTheRangeForAGroupAbove255) {
  EXPECT_EQ(AddressRefusal("192.168.1.300"),
            "Adresse invalide : chaque nombre d'une adresse doit être compris entre 0 et 255 !");
}

struct PortCase {
  const char* text;
  bool refused;
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class PortRefusalTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortRefusalTest, AcceptsEveryPortAndTheEmptyField) {
  EXPECT_EQ(PortRefusal(GetParam().text).has_value(), GetParam().refused) << GetParam().text;
}

// The empty field passes because saving turns it into DefaultPort, and '08007' passes with its
// leading zero. A number far beyond int range is still refused.
INSTANTIATE_TEST_SUITE_P(Ports, PortRefusalTest,
                         ::testing::Values(PortCase{"", false}, PortCase{"0", false}, PortCase{"8007", false},
                                           PortCase{"10007", false}, PortCase{"65535", false}, PortCase{"08007", false},
                                           PortCase{"65536", true}, PortCase{"99999", true},
                                           PortCase{"123456789012345", true}, PortCase{"80 07", true},
                                           PortCase{"-1", true}));

// 70000 is just past 65535, and the message names the range that the table tests.
TEST(PortRefusalTest, NamesTheRange) {
  EXPECT_EQ(PortRefusal("70000"), "Port invalide : le port doit être compris entre 0 et 65535 !");
}

// A stored port text, the integer the parameter file reads from it, and what the port field must
// show.
struct FieldCase {
  const char* stored;
  int asInteger;  // what the parameter file's integer reading gives for it
  const char* shown;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.stored; }

class PortFieldTextTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(PortFieldTextTest, ShowsThePortTheServerUses) {
  EXPECT_EQ(PortFieldText(GetParam().stored, GetParam().asInteger), GetParam().shown) << GetParam().stored;
}

// A stored text of plain digits is shown unchanged, even out of range. Other texts show their
// integer reading, while 123456 and -5 show nothing because the field cannot hold them.
INSTANTIATE_TEST_SUITE_P(StoredPorts, PortFieldTextTest,
                         ::testing::Values(FieldCase{"8007", 8007, "8007"}, FieldCase{"10007", 10007, "10007"},
                                           FieldCase{"65535", 65535, "65535"}, FieldCase{"0", 0, "0"},
                                           // A value typed by hand keeps its digits; OK refuses it.
                                           FieldCase{"70000", 70000, "70000"},
                                           // Texts the field cannot hold show the port they mean.
                                           FieldCase{"0x2717", 10007, "10007"}, FieldCase{"+8007", 8007, "8007"},
                                           FieldCase{"80 07", 8007, "8007"}, FieldCase{"123456", 123456, ""},
                                           FieldCase{"-5", -5, ""}));

}  // namespace
}  // namespace orbal::app
