// Whole runs of the converter in process, on a fake terminal and an
// in-memory file system whose working directory is /work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "conversion/driver.h"
#include "conversion/filtering_pass.h"
#include "conversion/grouping_pass.h"
#include "conversion/program_state.h"
#include "fakes/fake_host_files.h"
#include "fakes/fake_terminal.h"
#include "services/runtime.h"
#include "support/crlf.h"

namespace trijam {
namespace {

const std::string kDir = "/work/";

using testing::CrLf;

class ConversionRun : public ::testing::Test {
 protected:
  // Also called again by tests that run several cases: each starts on a fresh
  // file system, with no failure left over from the case before.
  void SetUp() override {
    ResetProgramState();
    files_ = FakeHostFiles();
    files_.AddDirectory("/work");
    files_.SetWorkingDirectory("/work");
  }

  void WriteFile(const std::string& name, const std::string& bytes) {
    files_.AddFile(kDir + name, bytes);
  }
  bool HasFile(const std::string& name) const { return files_.Exists(kDir + name); }
  std::string FileBytes(const std::string& name) const { return files_.FileBytes(kDir + name); }

  /// Runs the converter with `arguments`; `redirected` sends standard output
  /// to a stream instead of the terminal.
  int RunConverter(std::vector<std::string> arguments, bool redirected = false) {
    FakeTerminal terminal(80, 25, !redirected);
    Runtime runtime(terminal, files_, std::move(arguments));
    const int status = runtime.Run(RunConversion);
    rows_.clear();
    const ScreenGrid& grid = runtime.TheConsole().Grid();
    for (int row = 1; row <= grid.Height(); ++row) {
      std::string text;
      for (int column = 1; column <= grid.Width(); ++column) {
        text += static_cast<char>(grid.At(row, column).code);
      }
      rows_.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
    }
    cursor_ = {runtime.TheConsole().OutputRow(), runtime.TheConsole().OutputColumn()};
    stream_ = terminal.stream;
    keyPrompts_ =
        static_cast<int>(std::count(terminal.calls.begin(), terminal.calls.end(), "wait"));
    return status;
  }

  /// Row `row` of the screen after the run, without trailing blanks.
  const std::string& ScreenRow(int row) const { return rows_.at(row - 1); }

  FakeHostFiles files_;
  std::vector<std::string> rows_;
  std::pair<int, int> cursor_;
  std::string stream_;
  int keyPrompts_ = 0;
};

// The six lines of a triangle pair used by most runs: a header, empty lines
// between triangles, vertex lines with a trailing blank.
const std::string kBriefInput =
    CrLf({"{ header }", " 1 1 1 ", " 1 1 2 ", " 1 1 3 ", "", " 2 2 1 ", " 2 2 2 ", " 2 2 3 ", ""});
const std::string kColourInput =
    CrLf({"{ header }", "C1", "a1", "b1", "c1", "", "C2", "a2", "b2", "c2"});

TEST_F(ConversionRun, EachOptionFormJoinsItsLayout) {
  struct Case {
    std::string option;
    std::string input;
    std::string output;
    std::string summary;
  };
  const Case cases[] = {
      {"-b", kBriefInput, CrLf({" 1 1 1  1 1 2  1 1 3 ", " 2 2 1  2 2 2  2 2 3 "}),
       "  2  Triangles Processed."},
      {"/B", kBriefInput, CrLf({" 1 1 1  1 1 2  1 1 3 ", " 2 2 1  2 2 2  2 2 3 "}),
       "  2  Triangles Processed."},
      {"-c", kColourInput, CrLf({"a1b1c1C1", "a2b2c2C2"}), "  2  Triangles Processed."},
      {"/c", kColourInput, CrLf({"a1b1c1C1", "a2b2c2C2"}), "  2  Triangles Processed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    SetUp();
    WriteFile("SAMPLE.RAY", c.input);
    EXPECT_EQ(RunConverter({"sample", "out", c.option}), 0);
    EXPECT_EQ(FileBytes("OUT.TXT"), c.output);
    EXPECT_FALSE(HasFile("TEMP"));
    EXPECT_EQ(ScreenRow(1), "TRIJAM Format Conversion");
    EXPECT_EQ(ScreenRow(2), "");
    EXPECT_EQ(ScreenRow(4), "Done!");
    // The summary overwrites the start of the last echoed line only.
    EXPECT_EQ(ScreenRow(6).substr(0, c.summary.size()), c.summary);
    EXPECT_EQ(cursor_, std::make_pair(7, 1));
    EXPECT_EQ(keyPrompts_, 0);
  }
}

TEST_F(ConversionRun, FiltersEmptyAndBraceLinesOnly) {
  WriteFile("IN.RAY", CrLf({"{", "{x", "", " {", "a{b", "   ", "x"}));
  EXPECT_EQ(RunConverter({"in", "out", "-x"}), 11);
  EXPECT_EQ(FileBytes("TEMP"), CrLf({" {", "a{b", "   ", "x"}));
  EXPECT_FALSE(HasFile("OUT.TXT"));
}

TEST_F(ConversionRun, LastLineWithoutLineEndGetsOneInTemp) {
  WriteFile("IN.RAY", "a\r\nb");
  EXPECT_EQ(RunConverter({"in", "out", "-q"}), 11);
  EXPECT_EQ(FileBytes("TEMP"), "a\r\nb\r\n");
}

TEST_F(ConversionRun, EmptyInputGivesAnEmptyOutputAndZeroTriangles) {
  WriteFile("IN.RAY", CrLf({"{ only a header }", ""}));
  EXPECT_EQ(RunConverter({"in", "out", "-c"}), 0);
  EXPECT_TRUE(HasFile("OUT.TXT"));
  EXPECT_EQ(FileBytes("OUT.TXT"), "");
  EXPECT_EQ(ScreenRow(6), "  0  Triangles Processed.");
}

TEST_F(ConversionRun, FewerThanThreeWordsShowsTheUsageAndTouchesNoFile) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"sample"}, {"sample", "out"}, {"  ", "\t"}}) {
    SetUp();
    EXPECT_EQ(RunConverter(arguments), 2);
    EXPECT_EQ(ScreenRow(1), "TRIJAM Format Conversion");
    EXPECT_EQ(ScreenRow(3), "Usage:  inputfile[.ray] outputfile[.txt] [[-/]options]");
    EXPECT_EQ(ScreenRow(4), "");
    EXPECT_EQ(ScreenRow(5), "Options:  -b    -  brief Fractint RAW file");
    EXPECT_EQ(ScreenRow(6), "          -c    -  color Fractint RAW file");
    EXPECT_EQ(ScreenRow(7), "");
    EXPECT_EQ(ScreenRow(8), "ex.  trijam sample.txt sample.dat -c");
    EXPECT_EQ(cursor_, std::make_pair(9, 1));
    EXPECT_EQ(files_.CountOf(HostCall::kOpen) + files_.CountOf(HostCall::kCreate), 0u);
  }
}

TEST_F(ConversionRun, MissingInputNamesItAndCreatesNothing) {
  WriteFile("TEMP", "left by an earlier run\r\n");
  EXPECT_EQ(RunConverter({"sample", "out", "-b"}), 53);
  EXPECT_EQ(ScreenRow(3), "Input file SAMPLE.RAY not found.");
  EXPECT_EQ(ScreenRow(4), "Terminating application.");
  EXPECT_EQ(FileBytes("TEMP"), "left by an earlier run\r\n");
  EXPECT_FALSE(HasFile("OUT.TXT"));
  EXPECT_EQ(keyPrompts_, 0);
}

TEST_F(ConversionRun, UnrecognisedOptionFailsAfterTheFilteringPass) {
  struct Case {
    std::string input;
    int status;
    std::string number;
    std::string text;
  };
  const Case cases[] = {
      {kBriefInput, 11, " 11 ", "Division by zero"},
      {CrLf({"{ header }"}), 6, " 6 ", "Overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SetUp();
    WriteFile("SAMPLE.RAY", c.input);
    EXPECT_EQ(RunConverter({"sample", "out", "-brief"}), c.status);
    EXPECT_EQ(ScreenRow(4), "Filtering...");
    if (c.status == 11) {
      EXPECT_EQ(ScreenRow(6), "  2 2 3");  // the last kept line stays
    }
    const int messageRow = c.status == 11 ? 7 : 5;
    EXPECT_EQ(ScreenRow(messageRow),
              "Unrecoverable error--" + c.number.substr(0, c.number.size() - 1));
    EXPECT_EQ(
        ScreenRow(messageRow + 2).rfind(c.text + " in line No line number in module TRIJAM", 0), 0u)
        << ScreenRow(messageRow + 2);
    EXPECT_TRUE(HasFile("TEMP"));
    EXPECT_FALSE(HasFile("OUT.TXT"));
    EXPECT_EQ(keyPrompts_, 1);
  }
}

TEST_F(ConversionRun, IncompleteLastGroupKeepsTheCompleteGroups) {
  WriteFile("SAMPLE.RAY", CrLf({"1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(RunConverter({"sample", "out", "-b"}), 62);
  EXPECT_EQ(FileBytes("OUT.TXT"), CrLf({"123", "456"}));
  EXPECT_EQ(FileBytes("TEMP"), CrLf({"1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(ScreenRow(4), "Processing...");
  EXPECT_EQ(ScreenRow(6), " 7");
  EXPECT_EQ(ScreenRow(7), "Unrecoverable error-- 62");
  EXPECT_EQ(ScreenRow(9).rfind("Input past end of file in line", 0), 0u) << ScreenRow(9);
}

TEST_F(ConversionRun, JoinedLineTooLongForAByteStringIsIllegal) {
  const std::string line(10000, 'x');
  WriteFile("SAMPLE.RAY", CrLf({line, line, line, line}));
  EXPECT_EQ(RunConverter({"sample", "out", "-c"}), 5);
  EXPECT_EQ(FileBytes("OUT.TXT"), "");
  EXPECT_TRUE(HasFile("TEMP"));
}

TEST_F(ConversionRun, InputNamedTempCannotBeFilteredIntoItself) {
  WriteFile("TEMP", CrLf({"a"}));
  EXPECT_EQ(RunConverter({".\\TEMP", "out", "-b"}), 55);
  EXPECT_EQ(FileBytes("TEMP"), CrLf({"a"}));
}

TEST_F(ConversionRun, OutputNamingTheInputReplacesIt) {
  WriteFile("SAMPLE.RAY", kBriefInput);
  EXPECT_EQ(RunConverter({"sample", "sample.ray", "-b"}), 0);
  EXPECT_EQ(FileBytes("SAMPLE.RAY"), CrLf({" 1 1 1  1 1 2  1 1 3 ", " 2 2 1  2 2 2  2 2 3 "}));
}

TEST_F(ConversionRun, OutputNamingTempIsAlreadyOpen) {
  WriteFile("SAMPLE.RAY", kBriefInput);
  EXPECT_EQ(RunConverter({"sample", ".\\temp", "-b"}), 55);
  EXPECT_FALSE(HasFile("TEMP.TXT"));
  EXPECT_EQ(FileBytes("TEMP"),
            CrLf({" 1 1 1 ", " 1 1 2 ", " 1 1 3 ", " 2 2 1 ", " 2 2 2 ", " 2 2 3 "}));
}

TEST_F(ConversionRun, CountsBeyondSixteenBits) {
  std::string input;
  for (int i = 0; i < 3 * 40000; ++i) input += "v\r\n";
  WriteFile("BIG.RAY", input);
  EXPECT_EQ(RunConverter({"big", "out", "-b"}), 0);
  EXPECT_EQ(ScreenRow(6), "  40000  Triangles Processed.");
  EXPECT_EQ(FileBytes("OUT.TXT").size(), 40000u * 5);
}

TEST_F(ConversionRun, RedirectedStreamIsTheTextsWithCrLf) {
  WriteFile("SAMPLE.RAY", CrLf({"{h}", "C", "a", "b", "c"}));
  EXPECT_EQ(RunConverter({"sample", "out", "-C"}, true), 0);
  EXPECT_EQ(stream_, CrLf({"TRIJAM Format Conversion", "", "Filtering...", "C", "a", "b", "c",
                           "Processing...", "C", "a", "b", "c", " 1  Triangles Processed.",
                           "                        ", "Done!", "", ""}));
}

TEST_F(ConversionRun, RedirectedFailuresWriteTheMessagesAndNoPrompt) {
  EXPECT_EQ(RunConverter({"sample", "out", "-b"}, true), 53);
  EXPECT_EQ(stream_, CrLf({"TRIJAM Format Conversion", "", "Input file SAMPLE.RAY not found.",
                           "Terminating application."}));
  SetUp();
  WriteFile("SAMPLE.RAY", CrLf({"x"}));
  EXPECT_EQ(RunConverter({"sample", "out", "-b"}, true), 62);
  const std::string head = CrLf({"TRIJAM Format Conversion", "", "Filtering...", "x",
                                 "Processing...", "x", "Unrecoverable error-- 62 ", "",
                                 "Input past end of file in line No line number in module "
                                 "TRIJAM   at address "});
  EXPECT_EQ(stream_.substr(0, head.size() - 2), head.substr(0, head.size() - 2));
  EXPECT_EQ(stream_.size(), head.size() - 2 + 9 + 2) << stream_;
  EXPECT_EQ(keyPrompts_, 0);
}

TEST_F(ConversionRun, JoiningAndWritingAGroupFailAtOneStatement) {
  // The location is the last 9 bytes of the fatal report's line.
  const auto failureAt = [this](const std::string& input, const std::string& failingWrite) {
    SetUp();
    WriteFile("SAMPLE.RAY", input);
    if (!failingWrite.empty()) files_.FailOnPath(HostCall::kWrite, kDir + failingWrite, EIO);
    EXPECT_NE(RunConverter({"sample", "out", "-b"}, true), 0);
    return stream_.substr(stream_.size() - 11, 9);
  };
  const std::string tooLong(11000, 'x');
  const std::string joinFails = failureAt(CrLf({tooLong, tooLong, tooLong}), "");
  // Joined lines longer than the channel's buffer are written by their print.
  const std::string wide(200, 'w');
  const std::string writeFails = failureAt(CrLf({wide, wide, wide}), "OUT.TXT");
  const std::string readFails = failureAt(CrLf({"1"}), "");
  EXPECT_EQ(joinFails, writeFails);
  EXPECT_NE(joinFails, readFails);
}

TEST(KeepsLine, DropsOnlyEmptyLinesAndLinesStartingWithABrace) {
  struct Case {
    std::string line;
    bool kept;
  };
  const Case cases[] = {{"", false},
                        {"{", false},
                        {"{ x", false},
                        {" {", true},
                        {"a{", true},
                        {"   ", true},
                        {std::string(1, '\0'), true}};
  for (const Case& c : cases) EXPECT_EQ(KeepsLine(ByteString(c.line)), c.kept) << c.line;
}

TEST(JoinGroup, ThreeLinesInOrderFourWithTheFirstMovedLast) {
  std::array<ByteString, 11> lines;
  lines[1] = "a";
  lines[2] = "b ";
  lines[3] = "c";
  lines[4] = "d";
  ByteString joined = "left over";
  JoinGroupInto(lines, 3, joined);
  EXPECT_EQ(joined.View(), "ab c");
  JoinGroupInto(lines, 4, joined);
  EXPECT_EQ(joined.View(), "b cda");
}

}  // namespace
}  // namespace trijam
