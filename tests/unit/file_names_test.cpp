#include "services/file_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/fake_host_files.h"
#include "services/error_code.h"
#include "services/posix_host_files.h"
#include "support/raised_by.h"
#include "support/scratch_dir.h"

namespace trijam {
namespace {

using testing::RaisedBy;

TEST(IsDeviceNameTest, NeedsFourKnownLettersThenAColonInAnyCase) {
  const struct {
    const char* name;
    DeviceCode code;
  } cases[] = {
      {"KYBD:", kKeyboardDevice},    {"scrn:", kScreenDevice},
      {"Cons:", kConsoleDevice},     {"COM1:", kSerial1Device},
      {"com2:9600", kSerial2Device}, {"LPT1:", kPrinter1Device},
      {"lpt2:", kPrinter2Device},    {"LPT3:x", kPrinter3Device},
      {"PIPE:", kPipeDevice},        {"LPT1", kNoDevice},
      {"LPT4:", kNoDevice},          {"LPT:", kNoDevice},
      {"C:LPT1:", kNoDevice},        {"", kNoDevice},
      {"SCRN.TXT", kNoDevice},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDeviceName(c.name), c.code) << c.name;
}

struct ShapeCase {
  const char* name;
  const char* expected;  // the shaped path, or nullptr when `error` is raised
  ErrorCode error = kNoError;
  bool pattern = false;
};

class ShapeFileNameTest : public ::testing::Test {
 protected:
  void SetUp() override { host_.SetWorkingDirectory("/home/ann/fractals2024"); }

  void Check(const ShapeCase& c) {
    ShapedName shaped;
    const ErrorCode error = RaisedBy([&] { shaped = ShapeFileName(c.name, host_); });
    EXPECT_EQ(error, c.error) << c.name;
    if (c.expected != nullptr && error == kNoError) {
      EXPECT_EQ(shaped.path, c.expected) << c.name;
      EXPECT_EQ(shaped.pattern, c.pattern) << c.name;
    }
  }

  FakeHostFiles host_;
};

TEST_F(ShapeFileNameTest, PutsInDriveAndWorkingDirectoryAndUpperCases) {
  const ShapeCase cases[] = {
      {"Temp", "C:\\home\\ann\\fractals2024\\TEMP"},
      {"temp", "C:\\home\\ann\\fractals2024\\TEMP"},
      {".\\TEMP", "C:\\home\\ann\\fractals2024\\TEMP"},
      {"c:temp", "C:\\home\\ann\\fractals2024\\TEMP"},
      {"sub\\..\\FILE.TXT", "C:\\home\\ann\\fractals2024\\FILE.TXT"},
      {"..\\x.ray", "C:\\home\\ann\\X.RAY"},
      {"sub/dir/a.b", "C:\\home\\ann\\fractals2024\\SUB/DIR/A.B"},
      {"\\data\\f.raw", "C:\\DATA\\F.RAW"},
      {"/tmp/out.txt", "C:/TMP/OUT.TXT"},
      {"c:\\", "C:\\"},
      {"C:", "C:\\home\\ann\\fractals2024\\"},
      {"\\a\\.", "C:\\A\\"},
      {"\\a\\b\\..", "C:\\A\\"},
      {"\\a\\b\\..\\..", "C:\\"},
      {"\\.\\a", "C:\\A"},
      {"\xe9t\xe9.txt", "C:\\home\\ann\\fractals2024\\\xe9T\xe9.TXT"},  // only a-z change
  };
  for (const ShapeCase& c : cases) Check(c);
}

TEST_F(ShapeFileNameTest, CutsEveryComponentToEightDotThree) {
  const ShapeCase cases[] = {
      {"\\LONGFILENAME", "C:\\LONGFILE.NAM"},
      {"\\NAME.TEXT", "C:\\NAME.TEX"},
      {"\\fractals2024\\sample.ray", "C:\\FRACTALS.202\\SAMPLE.RAY"},
      {"\\ABCDEFGH.RAY", "C:\\ABCDEFGH.RAY"},
      {"\\A.", "C:\\A."},
      {"\\ABCDEFGHIJKLMNOP", "C:\\ABCDEFGH.IJK"},
      {"\\ABCDEFGHI.RAY", nullptr, kBadFileName},
      {"\\A.B.C", nullptr, kBadFileName},
  };
  for (const ShapeCase& c : cases) Check(c);
}

TEST_F(ShapeFileNameTest, MarksPatternsInTheLastComponentOnly) {
  const ShapeCase cases[] = {
      {"\\*.*", "C:\\*.*", kNoError, true},
      {"\\DIR\\FILE?.TXT", "C:\\DIR\\FILE?.TXT", kNoError, true},
      {"\\D*R\\FILE.TXT", "C:\\D*R\\FILE.TXT", kNoError, false},
      {"\\NAME.TXT*", "C:\\NAME.TXT", kNoError, false},  // the dropped "*" is not there
      {"\\ABCDEFGH*", "C:\\ABCDEFGH.*", kNoError, true},
  };
  for (const ShapeCase& c : cases) Check(c);
}

TEST_F(ShapeFileNameTest, RaisesBadFileNameForBrokenRules) {
  const ShapeCase cases[] = {
      {"\\..", nullptr, kBadFileName},
      {"\\a\\..\\..\\b", nullptr, kBadFileName},
      {"..\\..\\..\\..", nullptr, kBadFileName},
      {".profile", nullptr, kBadFileName},
      {"..x", nullptr, kBadFileName},
      {"...", nullptr, kBadFileName},
      {"a\tb", nullptr, kBadFileName},
  };
  for (const ShapeCase& c : cases) Check(c);
  for (const char forbidden : std::string("\"+,:;<=>[]|\x01\x1f")) {
    Check({(std::string("\\A") + forbidden).c_str(), nullptr, kBadFileName});
  }
  EXPECT_EQ(RaisedBy([&] { ShapeFileName(ByteString(std::string_view("a\0b", 3)), host_); }),
            kBadFileName);
}

TEST_F(ShapeFileNameTest, LimitsTheShapedPathTo129Bytes) {
  std::string name = "\\";
  for (int i = 0; i < 15; ++i) name += "ABCDEFG\\";
  name += "ABCDEF";
  ASSERT_EQ(name.size() + 2, 129u);  // with "C:" in front
  EXPECT_EQ(ShapeFileName(ByteString(name), host_).path.size(), 129u);
  EXPECT_EQ(RaisedBy([&] { ShapeFileName(ByteString(name + "G"), host_); }), kBadFileName);
  // The working directory counts towards the limit.
  host_.SetWorkingDirectory("/" + std::string(120, 'd'));
  EXPECT_EQ(RaisedBy([&] { ShapeFileName("ABCDEFGH", host_); }), kBadFileName);
}

TEST_F(ShapeFileNameTest, RaisesDeviceUnavailableWhenTheCurrentDirectoryIsNeededButUnknown) {
  EXPECT_EQ(RaisedBy([&] { ShapeFileName("D:FILE", host_); }), kDeviceUnavailable);
  EXPECT_EQ(RaisedBy([&] { ShapeFileName("d:", host_); }), kDeviceUnavailable);
  EXPECT_EQ(ShapeFileName("d:\\FILE", host_).path, "D:\\FILE");  // no directory needed
  host_.FailNext(HostCall::kWorkingDirectory, ENOENT);
  EXPECT_EQ(RaisedBy([&] { ShapeFileName("FILE", host_); }), kDeviceUnavailable);
  EXPECT_EQ(ShapeFileName("\\FILE", host_).path, "C:\\FILE");
}

TEST(ShapeHostNameTest, GivesTheShapedFormOrNothing) {
  const struct {
    const char* name;
    std::optional<std::string> shaped;
  } cases[] = {
      {"fractals2024", "FRACTALS.202"},
      {"sample.ray", "SAMPLE.RAY"},
      {"report.html", "REPORT.HTM"},
      {"a.", "A."},
      {".profile", std::nullopt},
      {"a.b.c", std::nullopt},
      {"a+b", std::nullopt},
      {"abcdefghi.txt", std::nullopt},
      {"a\\b", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ShapeHostName(c.name), c.shaped) << c.name;
}

TEST(PatternTest, SplitsAComponentIntoEightAndThreeBytes) {
  const struct {
    const char* component;
    const char* split;  // the eleven bytes
  } cases[] = {
      {"TEMP", "TEMP       "},        {"NOTES.TXT", "NOTES   TXT"},
      {"A.", "A          "},          {"", "           "},
      {"LONGERNA.ME", "LONGERNAME "}, {"ABCDEFGHIJ.KLMN", "ABCDEFGHKLM"},
      {"*", "????????   "},           {"*.*", "???????????"},
      {"A*.T?", "A???????T? "},       {"AB*CD.X*Y", "AB??????X??"},
      {"TEMP?", "TEMP?      "},       {".X", "        X  "},
  };
  for (const auto& c : cases) {
    const NameAndExtension split = SplitNameAndExtension(c.component);
    EXPECT_EQ(std::string(split.begin(), split.end()), c.split) << c.component;
  }
}

TEST(PatternTest, MatchesQuestionMarksAnywhereAndEveryOtherByteExactly) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"TEMP", "TEMP", true},
      {"TEMP", "TEMP1", false},
      {"TEMP", "temp", false},
      {"TEMP?", "TEMP", true},  // "?" also matches a blank
      {"TEMP?", "TEMP1", true},
      {"TEMP?", "TEMP12", false},
      {"TEMP?", "TEMP.X", false},
      {"*", "NOTES", true},
      {"*", "NOTES.TXT", false},
      {"*.*", "NOTES", true},
      {"*.*", "A.B", true},
      {"*.TXT", "NOTES.TXT", true},
      {"*.TXT", "NOTES.TX", false},
      {"*.T??", "DATA.TMP", true},
      {"A?C", "ABC", true},
      {"A?C", "AC", false},
      {"LONGER*.M?", "LONGERNA.ME", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPattern(SplitNameAndExtension(c.pattern), SplitNameAndExtension(c.name)),
              c.matches)
        << c.pattern << " against " << c.name;
  }
}

class HostPathOfTest : public ::testing::Test {
 protected:
  std::string HostPathFor(const char* name) {
    return HostPathOf(ShapeFileName(ByteString(name), host_).path, host_);
  }

  FakeHostFiles host_;
};

TEST_F(HostPathOfTest, FindsEntriesByBytesThenCaseThenShapedForm) {
  host_.SetWorkingDirectory("/home/Ann/fractals2024");
  host_.AddFile("/home/Ann/fractals2024/sample.ray");
  host_.AddFile("/home/Ann/fractals2024/Mixed.Ray");
  host_.AddFile("/home/Ann/fractals2024/MIXED.RAY");
  host_.AddFile("/home/Ann/fractals2024/twin.txt");
  host_.AddFile("/home/Ann/fractals2024/TWIN.txt");
  host_.AddFile("/home/Ann/fractals2024/landscape100");
  host_.AddFile("/home/Ann/fractals2024/landscape10");
  host_.AddFile("/home/Ann/fractals2024/notes.markdown");
  const struct {
    const char* name;
    const char* hostPath;
  } cases[] = {
      {"sample.ray", "/home/Ann/fractals2024/sample.ray"},
      {"mixed.ray", "/home/Ann/fractals2024/MIXED.RAY"},       // exact bytes win over case
      {"twin.txt", "/home/Ann/fractals2024/TWIN.txt"},         // smallest of two case matches
      {"landscap.e10", "/home/Ann/fractals2024/landscape10"},  // smallest shaped match
      {"notes.mar", "/home/Ann/fractals2024/notes.markdown"},
      {"out.txt", "/home/Ann/fractals2024/OUT.TXT"},  // to be created
      {"Temp", "/home/Ann/fractals2024/TEMP"},
      {"\\HOME\\ANN\\FRACTALS.202\\SAMPLE.RAY", "/home/Ann/fractals2024/sample.ray"},
      {"\\home\\nobody\\x", "/home/NOBODY/X"},
      {"c:\\", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(HostPathFor(c.name), c.hostPath) << c.name;
}

TEST_F(HostPathOfTest, RaisesDeviceUnavailableForOtherDrives) {
  EXPECT_EQ(RaisedBy([&] { HostPathOf("D:\\FILE", host_); }), kDeviceUnavailable);
}

TEST_F(HostPathOfTest, KeepsTheComponentWhenTheDirectoryCannotBeListed) {
  host_.AddFile("/locked/file.txt");
  host_.FailOnPath(HostCall::kListDirectory, "/locked", EACCES);
  EXPECT_EQ(HostPathOf("C:\\LOCKED\\FILE.TXT", host_), "/locked/FILE.TXT");
}

// The same lookups on a real directory tree, from a working directory whose
// name is long and in mixed case.
class RealHostPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = scratch_.Path() / "Fractals2024Landscapes";
    std::filesystem::create_directories(work_ / "subDirectory");
    std::ofstream(work_ / "sample.ray") << "x";
    std::ofstream(work_ / "subDirectory" / "Inner.Txt") << "y";
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(work_);
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  std::string HostPathFor(const std::string& name) {
    return HostPathOf(ShapeFileName(ByteString(name), host_).path, host_);
  }

  testing::ScratchDir scratch_{"trijam-names"};
  PosixHostFiles host_;
  std::filesystem::path work_, previous_;
};

TEST_F(RealHostPathTest, FindsRealFilesFromTheWorkingDirectory) {
  EXPECT_EQ(HostPathFor("sample.ray"), (work_ / "sample.ray").string());
  EXPECT_EQ(HostPathFor("SUBDIREC.TOR\\inner.txt"), (work_ / "subDirectory/Inner.Txt").string());
  EXPECT_EQ(HostPathFor("subdirec.tor\\..\\SAMPLE.RAY"), (work_ / "sample.ray").string());
  EXPECT_EQ(HostPathFor("out.txt"), (work_ / "OUT.TXT").string());
  // The same file reached by its absolute shaped name.
  const std::string absolute = ShapeFileName(ByteString(work_.string()), host_).path;
  EXPECT_EQ(HostPathFor(absolute + "\\Sample.Ray"), (work_ / "sample.ray").string());
}

}  // namespace
}  // namespace trijam
