// The built converter on real files in a temporary working directory: on a
// real 80 x 25 terminal (tmux, LANG=C.UTF-8), and with standard output
// redirected to a pipe, where the exact stream bytes are checked.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e/program_run.h"
#include "e2e/tmux_screen.h"
#include "support/crlf.h"

namespace trijam::testing {
namespace {

namespace fs = std::filesystem;

const std::string kTitle = "TRIJAM Format Conversion";
const std::string kBriefInput =
    CrLf({"{ brief }", " 1 1 1 ", " 1 1 2 ", " 1 1 3 ", "", " 2 2 1 ", " 2 2 2 ", " 2 2 3 ", ""});
const std::string kBriefOutput = CrLf({" 1 1 1  1 1 2  1 1 3 ", " 2 2 1  2 2 2  2 2 3 "});
const std::string kColourInput =
    CrLf({"{ colour }", " 0.5 0.5 1.0 ", " 1 1 1 ", " 1 1 2 ", " 1 1 3 ", "", " 1.0 0.0 0.0 ",
          " 2 2 1 ", " 2 2 2 ", " 2 2 3 ", ""});
const std::string kColourOutput =
    CrLf({" 1 1 1  1 1 2  1 1 3  0.5 0.5 1.0 ", " 2 2 1  2 2 2  2 2 3  1.0 0.0 0.0 "});
const std::string kPrompt = "Hit any key to return to system";
const std::vector<std::string> kUsage = {"Usage:  inputfile[.ray] outputfile[.txt] [[-/]options]",
                                         "",
                                         "Options:  -b    -  brief Fractint RAW file",
                                         "          -c    -  color Fractint RAW file",
                                         "",
                                         "ex.  trijam sample.txt sample.dat -c"};

// The fatal report's line: its text, this fixed middle part, a location of
// four upper-case hexadecimal digits, ":" and four more.
const std::string kReportMiddle = " in line No line number in module TRIJAM   at address ";

bool IsLocation(const std::string& text) {
  if (text.size() != 9 || text[4] != ':') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != 4 && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    if (std::islower(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

/// The text and the location of the fatal report in `line`; both empty when
/// `line` is not a report line.
std::pair<std::string, std::string> ParseReport(const std::string& line) {
  const std::size_t middle = line.find(kReportMiddle);
  if (middle == std::string::npos) return {};
  const std::string location = line.substr(middle + kReportMiddle.size());
  if (!IsLocation(location)) return {};
  return {line.substr(0, middle), location};
}

std::string ReportText(const std::string& line) { return ParseReport(line).first; }
std::string ReportLocation(const std::string& line) { return ParseReport(line).second; }

/// True when every character of a capture with attributes stands on a
/// black background and every visible one is light grey. The capture holds
/// SGR sequences of single numbers, as tmux writes them.
::testing::AssertionResult InNormalColour(const std::string& capture) {
  int foreground = 39;
  int background = 49;
  for (std::size_t i = 0; i < capture.size(); ++i) {
    if (capture[i] == '\x1b') {
      const std::size_t end = capture.find('m', i);
      if (capture.compare(i, 2, "\x1b[") != 0 || end == std::string::npos) {
        return ::testing::AssertionFailure() << "unexpected sequence at " << i;
      }
      const int code = std::stoi(capture.substr(i + 2, end - i - 2));
      (code >= 40 && code <= 49 ? background : foreground) = code;
      i = end;
      continue;
    }
    if (capture[i] == '\n') continue;
    if (background != 40 || (capture[i] != ' ' && foreground != 37)) {
      return ::testing::AssertionFailure()
             << "colour " << foreground << "/" << background << " at " << i << ": " << capture;
    }
  }
  return ::testing::AssertionSuccess();
}

/// The last line of a stream that ends with CR LF, without its line end.
std::string LastLine(const std::string& stream) {
  if (stream.size() < 2) return "";
  const std::string body = stream.substr(0, stream.size() - 2);
  const std::size_t start = body.rfind("\r\n");
  return start == std::string::npos ? body : body.substr(start + 2);
}

class ConverterRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "trijam-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    UseDirectory("run");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  /// A fresh, empty working directory for the next run (one per table case).
  void UseDirectory(const std::string& name) {
    dir_ = root_ / name;
    fs::create_directory(dir_);
  }
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string FileBytes(const std::string& name) {
    std::ifstream file(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  /// The names in the working directory.
  std::set<std::string> Files() {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  std::vector<std::string> Command(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {TRIJAM_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }

  /// Runs the converter in `screen` to its end and returns its status.
  int RunOnScreen(TmuxScreen& screen, const std::vector<std::string>& arguments) {
    screen.RunProgram(Command(arguments), dir_.string());
    EXPECT_TRUE(screen.WaitForExit());
    return screen.ExitStatus();
  }
  /// Runs a failing converter in `screen`, answers its key prompt and
  /// returns its status.
  int RunOnScreenAnsweringPrompt(TmuxScreen& screen, const std::vector<std::string>& arguments) {
    screen.RunProgram(Command(arguments), dir_.string());
    EXPECT_TRUE(screen.WaitForText(kPrompt));
    // Keys typed before the prompt waits are discarded, so keep typing.
    for (int attempt = 0; attempt < 50 && !screen.WaitForExit(std::chrono::milliseconds(200));
         ++attempt) {
      screen.SendKeys({"Space"});
    }
    return screen.ExitStatus();
  }
  /// Runs the converter with standard output to a pipe.
  ProgramResult RunRedirected(const std::vector<std::string>& arguments) {
    ProgramOptions options;
    options.workingDir = dir_.string();
    return RunProgram(Command(arguments), options);
  }

  fs::path root_;
  fs::path dir_;
};

TEST_F(ConverterRun, SucceedsInEachLayout) {
  struct Case {
    std::string option;
    std::string input;
    std::string output;
  };
  const Case cases[] = {{"-b", kBriefInput, kBriefOutput},
                        {"/B", kBriefInput, kBriefOutput},
                        {"-c", kColourInput, kColourOutput},
                        {"/c", kColourInput, kColourOutput}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    UseDirectory("screen" + c.option.substr(1));
    WriteFile("sample.ray", c.input);
    TmuxScreen screen;
    EXPECT_EQ(RunOnScreen(screen, {"sample", "out", c.option}), 0);
    EXPECT_EQ(Files(), (std::set<std::string>{"OUT.TXT", "sample.ray"}));
    EXPECT_EQ(FileBytes("OUT.TXT"), c.output);
    const std::vector<std::string> rows = screen.Rows();
    EXPECT_EQ(rows[0], kTitle);
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], "");
    EXPECT_EQ(rows[3], "Done!");
    EXPECT_EQ(rows[4], "");
    EXPECT_EQ(rows[5], "  2  Triangles Processed.");
    EXPECT_EQ(screen.Cursor(), (CursorPlace{7, 1}));
    EXPECT_TRUE(screen.CursorVisible());

    UseDirectory("stream" + c.option.substr(1));
    WriteFile("sample.ray", c.input);
    const ProgramResult result = RunRedirected({"sample", "out", c.option});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(FileBytes("OUT.TXT"), c.output);
    EXPECT_EQ(Files(), (std::set<std::string>{"OUT.TXT", "sample.ray"}));
  }
}

TEST_F(ConverterRun, RedirectedSuccessStreamsEveryText) {
  WriteFile("sample.ray", CrLf({"{ one }", "C", "x", "y", "z"}));
  const ProgramResult result = RunRedirected({"sample", "out", "-c"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out,
            CrLf({kTitle, "", "Filtering...", "C", "x", "y", "z", "Processing...", "C", "x", "y",
                  "z", " 1  Triangles Processed.", std::string(24, ' '), "Done!", "", ""}));
  EXPECT_EQ(result.err, "");
}

TEST_F(ConverterRun, UsageWhenFewerThanThreeWords) {
  TmuxScreen screen;
  EXPECT_EQ(RunOnScreen(screen, {}), 2);
  const std::vector<std::string> rows = screen.Rows();
  EXPECT_EQ(rows[0], kTitle);
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 2, rows.begin() + 8), kUsage);
  EXPECT_EQ(rows[8], "");
  EXPECT_EQ(screen.Cursor(), (CursorPlace{9, 1}));
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_TRUE(InNormalColour(screen.RowsWithAttributes()));
  EXPECT_TRUE(Files().empty());

  const ProgramResult result = RunRedirected({"sample", "out"});
  EXPECT_EQ(result.exitStatus, 2);
  std::vector<std::string> lines = {kTitle, ""};
  lines.insert(lines.end(), kUsage.begin(), kUsage.end());
  EXPECT_EQ(result.out, CrLf(lines));
}

TEST_F(ConverterRun, MissingInputIsNamedAndNothingIsCreated) {
  TmuxScreen screen;
  EXPECT_EQ(RunOnScreen(screen, {"sample", "out", "-b"}), 53);
  EXPECT_EQ(screen.Row(3), "Input file SAMPLE.RAY not found.");
  EXPECT_EQ(screen.Row(4), "Terminating application.");
  EXPECT_EQ(screen.Cursor(), (CursorPlace{5, 1}));
  EXPECT_TRUE(Files().empty());

  const ProgramResult result = RunRedirected({"sample", "out", "-b"});
  EXPECT_EQ(result.exitStatus, 53);
  EXPECT_EQ(result.out,
            CrLf({kTitle, "", "Input file SAMPLE.RAY not found.", "Terminating application."}));
  EXPECT_TRUE(Files().empty());
}

TEST_F(ConverterRun, UnrecognisedOptionLeavesTempAndNoOutput) {
  struct Case {
    std::string input;
    std::string temp;
    int status;
    std::string text;
    int messageRow;
  };
  const Case cases[] = {
      {kBriefInput, CrLf({" 1 1 1 ", " 1 1 2 ", " 1 1 3 ", " 2 2 1 ", " 2 2 2 ", " 2 2 3 "}), 11,
       "Division by zero", 7},
      {CrLf({"{ nothing kept }", ""}), "", 6, "Overflow", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    UseDirectory("screen" + std::to_string(c.status));
    WriteFile("sample.ray", c.input);
    TmuxScreen screen;
    EXPECT_EQ(RunOnScreenAnsweringPrompt(screen, {"sample", "out", "-x"}), c.status);
    EXPECT_EQ(Files(), (std::set<std::string>{"TEMP", "sample.ray"}));
    EXPECT_EQ(FileBytes("TEMP"), c.temp);
    EXPECT_EQ(screen.Row(4), "Filtering...");
    EXPECT_EQ(screen.Row(c.messageRow), "Unrecoverable error-- " + std::to_string(c.status));
    EXPECT_EQ(ReportText(screen.Row(c.messageRow + 2)), c.text);
    EXPECT_EQ(screen.Row(c.messageRow + 4), kPrompt);
    EXPECT_TRUE(screen.CursorVisible());

    UseDirectory("stream" + std::to_string(c.status));
    WriteFile("sample.ray", c.input);
    const ProgramResult result = RunRedirected({"sample", "out", "-x"});
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(FileBytes("TEMP"), c.temp);
    const std::string head = "Unrecoverable error-- " + std::to_string(c.status) + " \r\n\r\n";
    const std::size_t at = result.out.find(head);
    ASSERT_NE(at, std::string::npos) << result.out;
    const std::string report = result.out.substr(at + head.size());
    EXPECT_EQ(report, LastLine(report) + "\r\n");
    EXPECT_EQ(ReportText(LastLine(report)), c.text) << report;
  }
}

TEST_F(ConverterRun, IncompleteLastGroupKeepsTheCompleteOnes) {
  const std::string input = CrLf({"1", "2", "3", "4", "5", "6", "7"});
  WriteFile("sample.ray", input);
  TmuxScreen screen;
  EXPECT_EQ(RunOnScreenAnsweringPrompt(screen, {"sample", "out", "-b"}), 62);
  EXPECT_EQ(FileBytes("OUT.TXT"), CrLf({"123", "456"}));
  EXPECT_EQ(FileBytes("TEMP"), input);
  EXPECT_EQ(screen.Row(4), "Processing...");
  EXPECT_EQ(screen.Row(6), " 7");
  EXPECT_EQ(screen.Row(7), "Unrecoverable error-- 62");
  // The report's line is 85 characters long and wraps onto row 10.
  EXPECT_EQ(ReportText(screen.Row(9) + screen.Row(10)), "Input past end of file");
  EXPECT_EQ(screen.Row(12), kPrompt);
  EXPECT_TRUE(screen.CursorVisible());

  UseDirectory("stream");
  WriteFile("sample.ray", input);
  const ProgramResult result = RunRedirected({"sample", "out", "-b"});
  EXPECT_EQ(result.exitStatus, 62);
  EXPECT_EQ(FileBytes("OUT.TXT"), CrLf({"123", "456"}));
  EXPECT_EQ(FileBytes("TEMP"), input);
  const std::string head = CrLf({kTitle,
                                 "",
                                 "Filtering...",
                                 "1",
                                 "2",
                                 "3",
                                 "4",
                                 "5",
                                 "6",
                                 "7",
                                 "Processing...",
                                 "1",
                                 "2",
                                 "3",
                                 "4",
                                 "5",
                                 "6",
                                 "7",
                                 "Unrecoverable error-- 62 ",
                                 ""});
  ASSERT_EQ(result.out.substr(0, head.size()), head);
  const std::string report = result.out.substr(head.size());
  EXPECT_EQ(report, LastLine(report) + "\r\n");
  EXPECT_EQ(ReportText(LastLine(report)), "Input past end of file");
}

TEST_F(ConverterRun, DifferentFailingStatementsGiveDifferentLocations) {
  UseDirectory("option");
  WriteFile("sample.ray", kBriefInput);
  const std::string optionOut = RunRedirected({"sample", "out", "-x"}).out;
  UseDirectory("group");
  WriteFile("sample.ray", CrLf({"1"}));
  const std::string groupOut = RunRedirected({"sample", "out", "-b"}).out;
  const std::string optionAt = ReportLocation(LastLine(optionOut));
  const std::string groupAt = ReportLocation(LastLine(groupOut));
  EXPECT_NE(optionAt, "");
  EXPECT_NE(groupAt, "");
  EXPECT_NE(optionAt, groupAt);
}

TEST_F(ConverterRun, LongEchoedLineStartsOnTheNextRow) {
  const std::string longLine(85, 'L');
  WriteFile("sample.ray", CrLf({"a", longLine, "c"}));
  TmuxScreen screen;
  EXPECT_EQ(RunOnScreen(screen, {"sample", "out", "-b"}), 0);
  EXPECT_EQ(FileBytes("OUT.TXT"), CrLf({"a" + longLine + "c"}));
  EXPECT_EQ(screen.Row(6), "  1  Triangles Processed.");
  EXPECT_EQ(screen.Row(7), std::string(80, 'L'));
  EXPECT_EQ(screen.Row(8), std::string(5, 'L'));

  UseDirectory("stream");
  WriteFile("sample.ray", CrLf({"a", longLine, "c"}));
  const ProgramResult result = RunRedirected({"sample", "out", "-b"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out,
            CrLf({kTitle, "", "Filtering...", "a", longLine, "c", "Processing...", "a", longLine,
                  "c", " 1  Triangles Processed.", std::string(24, ' '), "Done!", "", ""}));
}

TEST_F(ConverterRun, CountsMoreLinesThanSixteenBitsHold) {
  constexpr int kTriangles = 40000;
  std::string input;
  std::string output;
  for (int i = 0; i < kTriangles; ++i) {
    input += " 1 2 3 \r\n 4 5 6 \r\n 7 8 9 \r\n\r\n";
    output += " 1 2 3  4 5 6  7 8 9 \r\n";
  }
  WriteFile("big.ray", input);
  TmuxScreen screen;
  EXPECT_EQ(RunOnScreen(screen, {"big", "out", "-b"}), 0);
  EXPECT_EQ(screen.Row(6), "  40000  Triangles Processed.");
  EXPECT_EQ(FileBytes("OUT.TXT"), output);
  EXPECT_EQ(Files(), (std::set<std::string>{"OUT.TXT", "big.ray"}));

  UseDirectory("stream");
  WriteFile("big.ray", input);
  const ProgramResult result = RunRedirected({"big", "out", "-b"});
  EXPECT_EQ(result.exitStatus, 0);
  const std::string end =
      CrLf({" 40000  Triangles Processed.", std::string(24, ' '), "Done!", "", ""});
  ASSERT_GE(result.out.size(), end.size());
  EXPECT_EQ(result.out.substr(result.out.size() - end.size()), end);
}

TEST_F(ConverterRun, InputNamedTempCannotBeFilteredIntoItself) {
  WriteFile("TEMP", CrLf({"kept"}));
  const ProgramResult result = RunRedirected({".\\TEMP", "out", "-b"});
  EXPECT_EQ(result.exitStatus, 55);
  EXPECT_NE(result.out.find("Unrecoverable error-- 55 \r\n"), std::string::npos) << result.out;
  EXPECT_EQ(FileBytes("TEMP"), CrLf({"kept"}));
  EXPECT_EQ(Files(), (std::set<std::string>{"TEMP"}));
}

TEST_F(ConverterRun, OutputNamingTheInputReplacesIt) {
  WriteFile("SAMPLE.RAY", kBriefInput);
  const ProgramResult result = RunRedirected({"sample", "sample.ray", "-b"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(FileBytes("SAMPLE.RAY"), kBriefOutput);
  EXPECT_EQ(Files(), (std::set<std::string>{"SAMPLE.RAY"}));
}

TEST_F(ConverterRun, ConvertsTheBundledExamples) {
  struct Case {
    std::string file;
    std::string option;
    int triangles;
  };
  const Case cases[] = {{"brief.ray", "-b", 3}, {"colour.ray", "-c", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    UseDirectory(c.option.substr(1));
    fs::copy_file(fs::path(TRIJAM_SOURCE_DIR) / "examples" / c.file, dir_ / c.file);
    const std::string stem = c.file.substr(0, c.file.find('.'));
    const ProgramResult result = RunRedirected({stem, "out", c.option});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.out.find(" " + std::to_string(c.triangles) + "  Triangles Processed.\r\n"),
              std::string::npos)
        << result.out;
    const std::string output = FileBytes("OUT.TXT");
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), c.triangles);
  }
}

}  // namespace
}  // namespace trijam::testing
