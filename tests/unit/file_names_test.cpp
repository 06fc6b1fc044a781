/*
 * Runs tables of names through the functions that shape, look up and match 8.3 file names, and
 * compares each result with a literal one. The shaping tests share a fixture: their ShapeCase rows
 * go to Check, which shapes the name against the working directory in `work_` and compares the
 * raised error or the shaped path, pattern flag and base. The pattern tests split names into
 * eleven bytes first and then match the split forms. A row's name is streamed into its failure
 * message, so a failing row can be found in its table.
 */
#include "services/file_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "services/error_code.h"
#include "support/raised_by.h"

namespace trijam {
namespace {

using testing::RaisedBy;

// The colon has to be the fifth byte: "LPT:" has it too early, and "C:LPT1:" shows that a drive in
// front is not skipped. What follows the colon plays no part, as in "com2:9600".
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
  // Whether the shaped last component holds a wildcard.
  bool pattern = false;
  const char* base = "";  // the host directory the name starts from
};

class ShapeFileNameTest : public ::testing::Test {
 protected:
  // The error is compared in every case, the other fields only where a path is expected and
  // nothing was raised. A name that fails by surprise thus reports its error alone, not the fields
  // of an unfilled ShapedName as well.
  void Check(const ShapeCase& c) {
    ShapedName shaped;
    const ErrorCode error = RaisedBy([&] { shaped = ShapeFileName(c.name, work_); });
    EXPECT_EQ(error, c.error) << c.name;
    if (c.expected != nullptr && error == kNoError) {
      EXPECT_EQ(shaped.path, c.expected) << c.name;
      EXPECT_EQ(shaped.pattern, c.pattern) << c.name;
      EXPECT_EQ(shaped.base, c.base) << c.name;
    }
  }
  // A name that starts from the working directory `base`.
  static ShapeCase Relative(const char* name, const char* expected, const char* base = kWork) {
    // The fields go by position, so the error and the pattern flag must be spelled out to reach
    // `base`. Rows written without this helper leave `base` empty, as names with a root do.
    return {name, expected, kNoError, false, base};
  }

  // Check reads this at each call, so a test may change it between cases; each test gets a fixture
  // of its own and starts from kWork again.
  std::string work_ = kWork;  // the current directory of drive C:
};

// The working directory shows in `base`, not in the path. "..\x.ray" takes one component off kWork
// and leaves "/home/ann", while the path is plain "C:\X.RAY"; "sub\.." cancels within the name and
// leaves the base whole. A "/" in the name stays a "/" in the path.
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
  work_ = "/home/x\\y/Fract als";
  const ShapeCase cases[] = {
      Relative("brief.ray", "C:\\BRIEF.RAY", "/home/x\\y/Fract als"),
      Relative("..\\out", "C:\\OUT", "/home/x\\y"),
      Relative("..\\..\\out", "C:\\OUT", "/home"),
  };
  for (const ShapeCase& c : cases) Check(c);
  // The root has no component to step over, so one ".." fails here, while from kWork three of them
  // still pass.
  work_ = "/";
  Check(Relative("temp", "C:\\TEMP", ""));  // the root is where an absolute name starts
  Check({"..", nullptr, kBadFileName});
}

// Without a dot the bytes after the eighth become the extension: "LONGFILENAME" gives "LONGFILE"
// and "NAM", and the last "E" is dropped. With a dot, an extension is cut to three bytes, but nine
// bytes before the dot raise an error.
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

// In "ABCDEFGH*" the star is the ninth byte, so it moves into the extension and still makes a
// pattern. A star in a directory component is kept in the path but does not set the flag.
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

// The names with ".." climb one step past the root: kWork has three components, so its fourth step
// up fails.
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
    // The temporary string lives until Check has returned, so the pointer in the case stays valid.
    Check({(std::string("\\A") + forbidden).c_str(), nullptr, kBadFileName});
  }
  // The length is given because a C string would end at the NUL and leave the valid name "a".
  EXPECT_EQ(RaisedBy([&] { ShapeFileName(ByteString(std::string_view("a\0b", 3)), work_); }),
            kBadFileName);
}

TEST_F(ShapeFileNameTest, LimitsTheShapedPathTo129Bytes) {
  // One separator, fifteen components of eight bytes with their separators and a last one of six
  // make 127 bytes.
  std::string name = "\\";
  for (int i = 0; i < 15; ++i) name += "ABCDEFG\\";
  name += "ABCDEF";
  ASSERT_EQ(name.size() + 2, 129u);  // with "C:" in front
  EXPECT_EQ(ShapeFileName(ByteString(name), work_).path.size(), 129u);
  // The "G" makes the last component seven bytes, still within eight, so only the total of 130 can
  // raise the error.
  EXPECT_EQ(RaisedBy([&] { ShapeFileName(ByteString(name + "G"), work_); }), kBadFileName);
  // A relative name is measured by what it contributes ("C:\\" and its own
  // components), whatever the depth of the working directory.
  const std::string deep = "/" + std::string(150, 'd') + "/" + std::string(149, 'e');
  work_ = deep;
  const std::string relative = name.substr(1);
  EXPECT_EQ(ShapeFileName(ByteString(relative), work_).path, "C:\\" + relative);
  EXPECT_EQ(RaisedBy([&] { ShapeFileName(ByteString(relative + "G"), work_); }), kBadFileName);
  // The "..\" adds nothing to the shaped path, which stays at 129 bytes; it only takes the last
  // component off the base.
  const ShapedName climbed = ShapeFileName(ByteString("..\\" + relative), work_);
  EXPECT_EQ(climbed.path, "C:\\" + relative);
  EXPECT_EQ(climbed.base, "/" + std::string(150, 'd'));
  EXPECT_EQ(climbed.stepsUp, 1u);
}

// A separator at the start or right after the drive is a root, and then there is no drive to give.
// Without a drive letter the answer is C, and the byte before a colon is returned as it is, even a
// NUL.
TEST(CurrentDirectoryDriveTest, IsTheNamesDriveUnlessTheNameHasARoot) {
  const struct {
    std::string name;
    std::optional<char> drive;
  } cases[] = {{"FILE", 'C'},
               {"d:FILE", 'D'},
               {"C:", 'C'},
               {"", 'C'},
               {"\\FILE", std::nullopt},
               {"/tmp/x", std::nullopt},
               {"d:\\x", std::nullopt},
               {"..\\x", 'C'},
               {std::string("\0:", 2), '\0'}};
  for (const auto& c : cases) {
    EXPECT_EQ(CurrentDirectoryDrive(ByteString(c.name)), c.drive) << c.name;
  }
}

// A name that cannot be shaped gives an empty optional here. A backslash is a byte of the host's
// name and not a separator, so "a\b" has no shaped form.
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

// Names without a shaped form still get one to be looked up by: "abcdefghi.txt" is cut to
// "ABCDEFGH.TXT", and ".profile" keeps an empty name before ".PRO".
TEST(LookupFormOfTest, IsTheShapedFormOrTheShortForm) {
  const struct {
    const char* name;
    const char* form;
  } cases[] = {{"fractals2024", "FRACTALS.202"},    {"mountain_scene.ray", "MOUNTAIN.RAY"},
               {"abcdefghi.txt", "ABCDEFGH.TXT"},   {"a.b.c", "A.B.C"},
               {"project_files.v2", "PROJECT_.V2"}, {".profile", ".PRO"}};
  for (const auto& c : cases) EXPECT_EQ(LookupFormOf(c.name), c.form) << c.name;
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

// Both sides are compared in split form, position by position. "A?C" fails on "AC" because its "C"
// meets the blank in third place, and "*" fails on "NOTES.TXT" because its extension is blank.
// Case counts, so both sides must be upper-cased beforehand.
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

}  // namespace
}  // namespace trijam
