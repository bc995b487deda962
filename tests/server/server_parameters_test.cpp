/*
 * Checks how the server's parameter file orbal.par is read and saved. The authorised addresses
 * follow the NombreIP count in their own section, and the port and addresses fall back to
 * defaults. Saving rewrites only the port and the address section, and a refused save leaves the
 * file as it was. Each test writes raw Windows-1252 bytes into a temporary folder. Tests that go
 * through ReadServerSettings or SaveServerSettings first point the program directory at that
 * folder and reset it to "" at their end.
 */
#include "server/server_parameters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/windows1252.h"
#include "platform/program_directory.h"

namespace orbal {
namespace {

class ServerParametersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath("orbal.par").toStdString();
  }
  // Binary streams keep CR LF and the Windows-1252 bytes exactly as given, so Read can be compared
  // with the expected file byte for byte.
  void Write(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  QTemporaryDir dir_;
  std::string path_;
};

struct AddressCase {
  const char* name;
  std::string section;
  std::vector<std::string> expected;
};

class ReadAddressesTest : public ServerParametersTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(ReadAddressesTest, FollowsNombreIP) {
  // The trailing [Other] section holds an IP4 that must never be taken; HugeCount's count would
  // reach it if keys were read past their own section.
  Write("[IP Autorises]\r\n" + GetParam().section + "[Other]\r\nIP4=9.9.9.9\r\n");
  EXPECT_EQ(ReadAuthorisedAddresses(IniFile(path_)), GetParam().expected);
}

// Together the cases show that values come in index order and not file order (IP9 before IP10),
// and that empty or missing keys are skipped. They also show that key names ignore case, that the
// count may be written in hex, that IP01 is not IP1, and that a zero, negative or absent count
// gives no address.
INSTANTIATE_TEST_SUITE_P(
    Sections, ReadAddressesTest,
    ::testing::Values(
        AddressCase{"Ip2Empty", "NombreIP=3\r\nIP1=1.1.1.1\r\nIP2=\r\nIP3=3.3.3.3\r\n", {"1.1.1.1", "3.3.3.3"}},
        AddressCase{"Ip2Absent", "NombreIP=3\r\nIP3=3.3.3.3\r\nIP1=1.1.1.1\r\n", {"1.1.1.1", "3.3.3.3"}},
        AddressCase{"KeysBeyondCountIgnored", "NombreIP=1\r\nIP1=1.1.1.1\r\nIP2=2.2.2.2\r\n", {"1.1.1.1"}},
        AddressCase{"ZeroCount", "NombreIP=0\r\nIP1=1.1.1.1\r\n", {}},
        AddressCase{"NegativeCount", "NombreIP=-2\r\nIP1=1.1.1.1\r\n", {}},
        AddressCase{"NoCount", "IP1=1.1.1.1\r\n", {}},
        AddressCase{
            "HexCountAndLowerCaseKeys", "NombreIP=0x2\r\nip2=2.2.2.2\r\nIp1=1.1.1.1\r\n", {"1.1.1.1", "2.2.2.2"}},
        AddressCase{"LeadingZeroIsAnotherKey", "NombreIP=2\r\nIP01=1.1.1.1\r\nIP2=2.2.2.2\r\n", {"2.2.2.2"}},
        AddressCase{"TextTakenAsItStands", "NombreIP=1\r\nIP1=not an address\r\n", {"not an address"}},
        // A hand-edited huge count reads only the keys that exist.
        AddressCase{"HugeCount", "NombreIP=2000000000\r\nIP10=10.0.0.10\r\nIP9=9.0.0.9\r\n", {"9.0.0.9", "10.0.0.10"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerParametersTest, SavingTwoAddressesOverFiveLeavesTwo) {
  Write("[IP Autorises]\r\nNombreIP=5\r\nIP1=a\r\nIP2=b\r\nIP3=c\r\nIP4=d\r\nIP5=e\r\n[Local]\r\nDateTt=x\r\n");
  IniFile ini(path_);
  ASSERT_TRUE(WriteAuthorisedAddresses(ini, {"10.0.0.1", "10.0.0.2"}));
  // The address section is dropped where it stood and written again after [Local], with IP3 to IP5
  // gone and NombreIP lowered to match.
  EXPECT_EQ(Read(), "[Local]\r\nDateTt=x\r\n[IP Autorises]\r\nNombreIP=2\r\nIP1=10.0.0.1\r\nIP2=10.0.0.2\r\n");
  EXPECT_EQ(ReadAuthorisedAddresses(ini), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
}

TEST_F(ServerParametersTest, SettingsComeFromTheFileBesideTheProgramWithTheirDefaults) {
  SetProgramDirectoryForTesting(dir_.path().toStdString() + "/");
  const ServerSettings none = ReadServerSettings();
  EXPECT_EQ(none.port, DefaultPort);
  EXPECT_TRUE(none.authorisedAddresses.empty());

  // A section name in capitals, accented capitals included, still matches Général; 0x1F48 is read
  // as 8008.
  Write("[G\xC9N\xC9RAL]\r\nPort=0x1F48\r\n[IP Autorises]\r\nNombreIP=1\r\nIP1=10.0.0.1\r\n");
  const ServerSettings set = ReadServerSettings();
  EXPECT_EQ(set.port, 8008);
  EXPECT_EQ(set.authorisedAddresses, std::vector<std::string>{"10.0.0.1"});

  // A port that does not parse as a whole integer falls back to DefaultPort rather than to its
  // leading digits.
  Write("[G\xC9n\xE9ral]\r\nPort=80 07\r\n");
  EXPECT_EQ(ReadServerSettings().port, DefaultPort) << "a port that is not an integer";
  SetProgramDirectoryForTesting("");
}

TEST_F(ServerParametersTest, TheDialogsSettingsAreReadAsStoredAndAsTheServerReadsThem) {
  SetProgramDirectoryForTesting(dir_.path().toStdString() + "/");
  const EditableServerSettings none = ReadEditableServerSettings();
  // storedPort is the text kept for editing, so with no file it holds 8007 as text while port
  // holds DefaultPort.
  EXPECT_EQ(none.storedPort, "8007");
  EXPECT_EQ(none.port, DefaultPort);
  EXPECT_TRUE(none.authorisedAddresses.empty());

  Write(Utf8ToWindows1252("[Général]\r\nPort=0x1F48\r\n[IP Autorises]\r\nNombreIP=1\r\nIP1=010.0.0.1\r\n"));
  const EditableServerSettings set = ReadEditableServerSettings();
  EXPECT_EQ(set.storedPort, "0x1F48");
  EXPECT_EQ(set.port, 8008);
  // Addresses come back as they were stored, leading zero kept, with no parsing or normalising.
  EXPECT_EQ(set.authorisedAddresses, std::vector<std::string>{"010.0.0.1"});
  SetProgramDirectoryForTesting("");
}

TEST_F(ServerParametersTest, SavingWritesPortAndAddressesAndKeepsEverythingElseByteForByte) {
  SetProgramDirectoryForTesting(dir_.path().toStdString() + "/");
  Write(
      Utf8ToWindows1252("; hand-written\r\n[Général]\r\nAutre = x \r\nPort=8007\r\n\r\n"
                        "[IP Autorises]\r\nNombreIP=3\r\nIP1=a\r\nIP2=b\r\nIP3=c\r\n[Local]\r\nDateTt=x\r\n"));
  ASSERT_TRUE(SaveServerSettings("9000", {"10.0.0.1"}));
  // The comment line, the spaced Autre line and the blank line survive unchanged; Port is replaced
  // in place while the address section moves to the end of the file.
  EXPECT_EQ(Read(), Utf8ToWindows1252("; hand-written\r\n[Général]\r\nAutre = x \r\nPort=9000\r\n\r\n"
                                      "[Local]\r\nDateTt=x\r\n[IP Autorises]\r\nNombreIP=1\r\nIP1=10.0.0.1\r\n"));
  ASSERT_TRUE(SaveServerSettings("", {}));
  EXPECT_EQ(ReadServerSettings().port, DefaultPort) << "an empty port field saves the default port";
  EXPECT_TRUE(ReadServerSettings().authorisedAddresses.empty());
  SetProgramDirectoryForTesting("");
}

TEST_F(ServerParametersTest, ARefusedSaveLeavesTheFileAsItWasAndSaysWhereInFrench) {
  SetProgramDirectoryForTesting(dir_.path().toStdString() + "/");
  const std::string before = Utf8ToWindows1252("[Général]\r\nPort=8007\r\n[IP Autorises]\r\nNombreIP=1\r\nIP1=a\r\n");
  Write(before);
  // Read-only permissions make the write fail, so the save must report an error and keep the old
  // bytes.
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  std::string error;
  EXPECT_FALSE(SaveServerSettings("9000", {"10.0.0.1", "10.0.0.2"}, &error));
  // The message is a Windows-1252 string, like the file itself, and names the full path of
  // orbal.par.
  EXPECT_EQ(error, std::string("Impossible d'écrire dans "_w1252) + path_);
  EXPECT_EQ(Read(), before);
  SetProgramDirectoryForTesting("");
}

}  // namespace
}  // namespace orbal
