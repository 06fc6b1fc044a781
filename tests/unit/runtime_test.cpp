#include "services/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/fake_host_files.h"
#include "fakes/fake_terminal.h"
#include "support/program_texts.h"
#include "support/screen_text.h"
#include "support/text_match.h"

namespace trijam {
namespace {

// What a program below saw while it ran.
ByteString commandLine;

// Behaves as the converter's handler does for every error but a missing file.
void ReportingHandler() {
  PrintText(ByteString(testing::kUnrecoverable), false);
  PrintInteger(CurrentError(), true);
  SetErrorHandler(nullptr);
}

// Leaves a buffered line on channel 2 and channel 2 selected, then fails in
// a console operation.
void FailWithChannelSelected() {
  SetErrorHandler(ReportingHandler);
  OpenFile("OUT.TXT", 2, -1, kOutputMode);
  SelectOutputChannel(2);
  PrintText("kept", true);
  SelectOutputChannel(2);
  SetCursorPosition(0, 1);
}

class RuntimeTest : public ::testing::Test {
 protected:
  int Run(void (*program)(), std::vector<std::string> arguments = {}) {
    Runtime runtime(terminal_, host_, std::move(arguments));
    return runtime.Run(program);
  }

  FakeTerminal terminal_{80, 25};
  FakeHostFiles host_;
};

TEST_F(RuntimeTest, ErrorGivesTheHandlerTheConsoleAndTheEndKeepsTheFileOutput) {
  EXPECT_EQ(Run(FailWithChannelSelected), kIllegalFunctionCall);
  EXPECT_EQ(testing::TrimmedRight(terminal_.ShownRow(1)),
            testing::TrimmedRight(testing::HandlerText(5)));
  // 84 bytes: the report wraps from row 3 into row 4.
  const std::string report = testing::TrimmedRight(terminal_.ShownRow(3) + terminal_.ShownRow(4));
  EXPECT_TRUE(testing::IsReportLine(report, "Illegal function call"));
  EXPECT_TRUE(testing::ReportLocation(report).value_or("").starts_with("1000:")) << report;
  EXPECT_EQ(testing::TrimmedRight(terminal_.ShownRow(6)), testing::kKeyPrompt);
  EXPECT_EQ(host_.FileBytes("/OUT.TXT"), "kept\r\n");
  const std::vector<std::string> prompt = {"pause", "discard", "wait"};
  EXPECT_NE(
      std::search(terminal_.calls.begin(), terminal_.calls.end(), prompt.begin(), prompt.end()),
      terminal_.calls.end());
  EXPECT_EQ(terminal_.calls.back(), "restore");
}

TEST_F(RuntimeTest, RedirectedOutputGetsTheReportAndNoPrompt) {
  terminal_.outputIsConsole = false;
  EXPECT_EQ(Run(FailWithChannelSelected), kIllegalFunctionCall);
  // The handler's line, the report and nothing more: no key prompt.
  EXPECT_TRUE(testing::MatchesPattern(
      terminal_.stream,
      testing::StreamEndingInReport(testing::HandlerLines(5), "Illegal function call")));
  for (const char* call : {"pause", "discard", "wait"}) {
    EXPECT_EQ(std::count(terminal_.calls.begin(), terminal_.calls.end(), call), 0) << call;
  }
}

// An exception that is neither a raised error nor an allocation failure is
// a fault of the program: it leaves the run with the console drawn and put
// back, and the runtime no longer running.
TEST_F(RuntimeTest, FaultOfTheProgramLeavesTheRunWithTheConsolePutBack) {
  EXPECT_THROW(Run([] {
                 SetErrorHandler(ReportingHandler);
                 PrintText("shown", true);
                 throw std::logic_error("a fault");
               }),
               std::logic_error);
  EXPECT_EQ(testing::TrimmedRight(terminal_.ShownRow(1)), "shown");
  EXPECT_EQ(testing::TrimmedRight(terminal_.ShownRow(2)), "");  // no handler, no report
  EXPECT_EQ(terminal_.calls.back(), "restore");
  EXPECT_THROW(PrintText("after the run", true), std::logic_error);
}

TEST_F(RuntimeTest, PrintingGoesToTheSelectedChannelForOneOperation) {
  EXPECT_EQ(Run([] {
              OpenFile("OUT.TXT", 2, -1, kOutputMode);
              SelectOutputChannel(2);
              PrintInteger(-7, false);
              SelectOutputChannel(2);
              PrintText("|", true);
              PrintText("on screen", true);
              CloseChannels({});
              EndProgram(0);
            }),
            0);
  EXPECT_EQ(host_.FileBytes("/OUT.TXT"), "-7 |\r\n");
  EXPECT_EQ(terminal_.ShownRow(1).substr(0, 10), "on screen ");
}

TEST_F(RuntimeTest, CommandLineTextJoinsTheArgumentsWithSingleBlanks) {
  struct Case {
    std::vector<std::string> arguments;
    const char* text;
  };
  for (const Case& c :
       {Case{{}, ""}, Case{{"sample"}, "sample"},
        Case{{"  sample", "out", "-c "}, "  sample out -c "}, Case{{"", "x"}, " x"}}) {
    commandLine = "unset";
    EXPECT_EQ(Run(
                  [] {
                    commandLine = CommandLineText();
                    EndProgram(0);
                  },
                  c.arguments),
              0);
    EXPECT_EQ(commandLine, ByteString(c.text));
  }
}

}  // namespace
}  // namespace trijam
