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

// The working directory of the shaping tests, as the host reports it.
constexpr const char* kWork = "/home/ann/fractals2024";

struct ShapeCase {
  const char* name;
  const char* expected;  // the shaped path, or nullptr when `error` is raised
  ErrorCode error = kNoError;
  bool pattern = false;
  const char* base = "";  // the host directory the name starts from
};

class ShapeFileNameTest : public ::testing::Test {
 protected:
  void SetUp() override { host_.SetWorkingDirectory(kWork); }

  void Check(const ShapeCase& c) {
    ShapedName shaped;
    const ErrorCode error = RaisedBy([&] { shaped = ShapeFileName(c.name, host_); });
    EXPECT_EQ(error, c.error) << c.name;
    if (c.expected != nullptr && error == kNoError) {
      EXPECT_EQ(shaped.path, c.expected) << c.name;
      EXPECT_EQ(shaped.pattern, c.pattern) << c.name;
      EXPECT_EQ(shaped.base, c.base) << c.name;
    }
  }
  // A name that starts from the working directory `base`.
  static ShapeCase Relative(const char* name, const char* expected, const char* base = kWork) {
    return {name, expected, kNoError, false, base};
  }

  FakeHostFiles host_;
};

TEST_F(ShapeFileNameTest, PutsInDriveAndWorkingDirectoryAndUpperCases) {
  const ShapeCase cases[] = {
      Relative("Temp", "C:\\TEMP"),
      Relative("temp", "C:\\TEMP"),
      Relative(".\\TEMP", "C:\\TEMP"),
      Relative("c:temp", "C:\\TEMP"),
      Relative("sub\\..\\FILE.TXT", "C:\\FILE.TXT"),
      Relative("..\\x.ray", "C:\\X.RAY", "/home/ann"),
      Relative("../../x.ray", "C:\\X.RAY", "/home"),
      Relative("..\\..\\..\\x.ray", "C:\\X.RAY", ""),  // back at the root: as "\\x.ray"
      Relative("sub/dir/a.b", "C:\\SUB/DIR/A.B"),
      {"\\data\\f.raw", "C:\\DATA\\F.RAW"},
      {"/tmp/out.txt", "C:/TMP/OUT.TXT"},
      {"c:\\", "C:\\"},
      Relative("C:", "C:\\"),
      {"\\a\\.", "C:\\A\\"},
      {"\\a\\b\\..", "C:\\A\\"},
      {"\\a\\b\\..\\..", "C:\\"},
      {"\\.\\a", "C:\\A"},
      Relative("\xe9t\xe9.txt", "C:\\\xe9T\xe9.TXT"),  // only a-z change
  };
  for (const ShapeCase& c : cases) Check(c);
}

TEST_F(ShapeFileNameTest, KeepsTheWorkingDirectoryAsTheHostReportsIt) {
  // "x\\y" is one directory of the host: its backslash is no separator.
  host_.SetWorkingDirectory("/home/x\\y/Fract als");
  const ShapeCase cases[] = {
      Relative("brief.ray", "C:\\BRIEF.RAY", "/home/x\\y/Fract als"),
      Relative("..\\out", "C:\\OUT", "/home/x\\y"),
      Relative("..\\..\\out", "C:\\OUT", "/home"),
  };
  for (const ShapeCase& c : cases) Check(c);
  host_.SetWorkingDirectory("/");
  Check(Relative("temp", "C:\\TEMP", ""));  // the root is where an absolute name starts
  Check({"..", nullptr, kBadFileName});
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
  // A relative name is measured by what it contributes ("C:\\" and its own
  // components), whatever the depth of the working directory.
  const std::string deep = "/" + std::string(150, 'd') + "/" + std::string(149, 'e');
  host_.SetWorkingDirectory(deep);
  const std::string relative = name.substr(1);
  EXPECT_EQ(ShapeFileName(ByteString(relative), host_).path, "C:\\" + relative);
  EXPECT_EQ(RaisedBy([&] { ShapeFileName(ByteString(relative + "G"), host_); }), kBadFileName);
  const ShapedName climbed = ShapeFileName(ByteString("..\\" + relative), host_);
  EXPECT_EQ(climbed.path, "C:\\" + relative);
  EXPECT_EQ(climbed.base, "/" + std::string(150, 'd'));
  EXPECT_EQ(climbed.stepsUp, 1u);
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
  std::string HostPathFor(const char* name, NameLookup lookup = NameLookup::kWhole) {
    return HostPathOf(ShapeFileName(ByteString(name), host_), lookup, host_);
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
      {"sample.ray", "./sample.ray"},
      {"mixed.ray", "./MIXED.RAY"},       // exact bytes win over case
      {"twin.txt", "./TWIN.txt"},         // smallest of two case matches
      {"landscap.e10", "./landscape10"},  // smallest shaped match
      {"notes.mar", "./notes.markdown"},
      {"out.txt", "./OUT.TXT"},  // to be created
      {"Temp", "./TEMP"},
      {"..\\FRACTALS.202\\SAMPLE.RAY", "../fractals2024/sample.ray"},
      {"\\HOME\\ANN\\FRACTALS.202\\SAMPLE.RAY", "/home/Ann/fractals2024/sample.ray"},
      {"\\home\\nobody\\x", "/home/NOBODY/X"},
      {"c:\\", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(HostPathFor(c.name), c.hostPath) << c.name;
}

// A long host name that the 8.3 rules refuse is found by its short form:
// the part before its last dot cut to eight, the part after it to three.
TEST_F(HostPathOfTest, FindsALongNameThatTheRulesRefuseByItsShortForm) {
  host_.SetWorkingDirectory("/w");
  for (const char* name : {"mountain_view.ray", "mountain_scene.ray", "abcdefghi.txt",
                           "project_files.v2/inner.txt", "a.b.c", ".profile"}) {
    host_.AddFile(std::string("/w/") + name);
  }
  const struct {
    const char* name;
    const char* hostPath;
  } cases[] = {
      {"mountain.ray", "./mountain_scene.ray"},  // the smallest of two
      {"abcdefgh.txt", "./abcdefghi.txt"},
      {"project_.v2\\inner.txt", "./project_files.v2/inner.txt"},
      {"a.b", "./A.B"},  // names with two dots keep both in their short form
      {"a.c", "./A.C"},
  };
  for (const auto& c : cases) EXPECT_EQ(HostPathFor(c.name), c.hostPath) << c.name;
}

// A file to be written or deleted is found by its own name alone: never by
// the shaped form of a host name, which would reach a file nobody named.
TEST_F(HostPathOfTest, FindsAFileToWriteByItsExactNameOrItsCaseOnly) {
  host_.SetWorkingDirectory("/w");
  for (const char* name :
       {"out.txt~", "notes.markdown", "Mixed.Txt", "mountain_scene.ray", "fractals2024/x"}) {
    host_.AddFile(std::string("/w/") + name);
  }
  const struct {
    const char* name;
    const char* whole;  // the host path the whole lookup finds
    const char* own;    // the host path by the exact name or its case
  } cases[] = {
      {"out.txt", "./out.txt~", "./OUT.TXT"},
      {"notes.mar", "./notes.markdown", "./NOTES.MAR"},
      {"mountain.ray", "./mountain_scene.ray", "./MOUNTAIN.RAY"},
      {"mixed.txt", "./Mixed.Txt", "./Mixed.Txt"},
      // Directories on the way are always found by the whole lookup.
      {"fractals.202\\x", "./fractals2024/x", "./fractals2024/x"},
      {"fractals.202\\new", "./fractals2024/NEW", "./fractals2024/NEW"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostPathFor(c.name), c.whole) << c.name;
    EXPECT_EQ(HostPathFor(c.name, NameLookup::kExactOrCase), c.own) << c.name;
  }
}

// The base is reached from the working directory, never by its bytes, so
// that a working directory of any depth, whatever its name holds, works.
TEST_F(HostPathOfTest, ReachesTheBaseFromTheWorkingDirectoryAndLooksUpOnlyTheNamesOwnComponents) {
  host_.SetWorkingDirectory("/w/x\\y");
  host_.AddFile("/w/x\\y/brief.ray");
  host_.AddFile("/w/x/y/brief.ray");
  EXPECT_EQ(HostPathFor("brief.ray"), "./brief.ray");
  EXPECT_EQ(HostPathFor("..\\x\\y\\brief.ray"), "../x/y/brief.ray");
  EXPECT_EQ(HostPathFor("..\\..\\w\\x\\y\\brief.ray"), "/w/x/y/brief.ray");  // the root
  const std::size_t calls = host_.Calls().size();
  EXPECT_EQ(HostPathOf({"/w/x\\y", "C:\\OUT.TXT"}, NameLookup::kExactOrCase, host_), "./OUT.TXT");
  for (std::size_t i = calls; i < host_.Calls().size(); ++i) {
    EXPECT_EQ(host_.Calls()[i].path.rfind("/w/x\\y", 0), 0u) << host_.Calls()[i].path;
  }
}

TEST_F(HostPathOfTest, RaisesDeviceUnavailableForOtherDrives) {
  EXPECT_EQ(RaisedBy([&] {
              HostPathOf({"", "D:\\FILE"}, NameLookup::kWhole, host_);
            }),
            kDeviceUnavailable);
}

TEST_F(HostPathOfTest, KeepsTheComponentWhenTheDirectoryCannotBeListed) {
  host_.AddFile("/locked/file.txt");
  host_.FailOnPath(HostCall::kListDirectory, "/locked", EACCES);
  EXPECT_EQ(HostPathOf({"", "C:\\LOCKED\\FILE.TXT"}, NameLookup::kWhole, host_),
            "/locked/FILE.TXT");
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
    return HostPathOf(ShapeFileName(ByteString(name), host_), NameLookup::kWhole, host_);
  }

  testing::ScratchDir scratch_{"trijam-names"};
  PosixHostFiles host_;
  std::filesystem::path work_, previous_;
};

TEST_F(RealHostPathTest, FindsRealFilesFromTheWorkingDirectory) {
  EXPECT_EQ(HostPathFor("sample.ray"), "./sample.ray");
  EXPECT_EQ(HostPathFor("SUBDIREC.TOR\\inner.txt"), "./subDirectory/Inner.Txt");
  EXPECT_EQ(HostPathFor("subdirec.tor\\..\\SAMPLE.RAY"), "./sample.ray");
  EXPECT_EQ(HostPathFor("..\\FRACTALS.202\\sample.ray"), "../Fractals2024Landscapes/sample.ray");
  EXPECT_EQ(HostPathFor("out.txt"), "./OUT.TXT");
  // The same file reached by its absolute shaped name.
  const std::string absolute = ShapeFileName(ByteString(work_.string()), host_).path;
  EXPECT_EQ(HostPathFor(absolute + "\\Sample.Ray"), (work_ / "sample.ray").string());
}

}  // namespace
}  // namespace trijam
