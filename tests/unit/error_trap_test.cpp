/*
 * Small programs run under RunUnderTrap against a fake environment, and the tests compare the
 * returned status, the recorded steps and the written text with what is expected. A program marks
 * a statement and then raises an error. The trap offers the error to the registered handler or
 * turns it into a fatal report that names the marked place. The programs are plain function
 * pointers and can capture nothing, so they pass what they observe through the global seen. The
 * last tests call the line lookup, the statement locations and RaiseError directly, without a
 * fixture.
 */
#include "services/error_trap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/fake_run_environment.h"
#include "services/service_calls.h"
#include "support/program_texts.h"
#include "support/text_match.h"

namespace trijam {
namespace {

using Steps = std::vector<std::string>;

// What the programs below saw while they ran.
struct Seen {
  // Counts entries of the handlers that bump it; a second offer of an error to such a handler
  // would show as 2.
  int handlerEntries = 0;
  // One entry per CurrentError read, so a single pass through DisarmingHandler adds two.
  std::vector<ErrorCode> errorsInHandler;
  // Set only behind calls that are expected not to return, so it has to stay false.
  bool passedTheEnd = false;
};
// Global state that outlives a test; Restart clears it, and a result left from an earlier run
// would otherwise be counted again.
Seen seen;

// The places of the programs' failing statements, marked as the service
// facade marks them.
const std::source_location kFirstStatement = std::source_location::current();
// Has to stay a separate declaration from kFirstStatement: each call of current() captures its own
// place, and the tests tell the two statements apart by it.
const std::source_location kSecondStatement = std::source_location::current();

// The mark comes first because RaiseError takes no place of its own; the report names the
// statement marked last before the raise.
void RaiseAt(const std::source_location& where, ErrorCode code) {
  MarkStatement(where);
  RaiseError(code);
}

// Builds the address as the report prints it, both halves in upper-case hex padded to four digits:
// block 0x000A and position 0xBEEF give 000A:BEEF.
std::string Address(const std::source_location& where) {
  const FailingLocation location = StatementLocation(where);
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", unsigned{location.block},
                unsigned{location.position});
  return text;
}

// The report between its two line breaks.
std::string ReportLine(const std::string& text, const std::source_location& where) {
  return "\r\n" + testing::ReportLine(text, Address(where)) + "\r\n";
}

// Adds to the key prompt the line breaks that surround it in the written text, so a full fatal
// output is ReportLine(...) + kPrompt.
const std::string kPrompt = "\r\n" + testing::kKeyPrompt + "\r\n";

class ErrorTrapTest : public ::testing::Test {
 protected:
  void SetUp() override { Restart(); }
  // A fresh process: start-up error state, nothing recorded yet.
  void Restart() {
    // Replacing the whole fake also undoes RedirectConsole and FailClosingWith, so both must be
    // called after Restart, not before it.
    environment_ = FakeRunEnvironment();
    InstallRunEnvironment(&environment_);
    seen = Seen{};
  }
  // The environment is a member of the fixture and dies with it; leaving it installed would keep a
  // dangling pointer for the tests that follow.
  void TearDown() override { InstallRunEnvironment(nullptr); }

  int Run(void (*program)()) { return RunUnderTrap(program); }
  const Steps& StepsTaken() const { return environment_.steps; }
  const std::string& Written() const { return environment_.written; }
  void RedirectConsole() { environment_.console = false; }
  void FailClosingWith(ErrorCode code) { environment_.closeRaises = code; }

 private:
  FakeRunEnvironment environment_;
};

// The handler of the converter in outline: it reads the error twice, writes
// nothing (the fake keeps only the report) and disarms the trap.
void DisarmingHandler() {
  ++seen.handlerEntries;
  seen.errorsInHandler.push_back(CurrentError());
  seen.errorsInHandler.push_back(CurrentError());
  // Moves the mark away from the failing statement on purpose: the report must still name
  // kFirstStatement, which shows that the place is kept from the moment of the raise.
  MarkStatement(kSecondStatement);
  // Inside a handler this call does not come back; it turns the pending error into the fatal
  // report, so the next line must not run.
  SetErrorHandler(nullptr);
  seen.passedTheEnd = true;
}

void FailingUnderDisarmingHandler() {
  SetErrorHandler(DisarmingHandler);
  RaiseAt(kFirstStatement, kInputPastEndOfFile);
  seen.passedTheEnd = true;
}

TEST_F(ErrorTrapTest, CurrentErrorIsZeroBeforeAnyError) { EXPECT_EQ(CurrentError(), kNoError); }

TEST_F(ErrorTrapTest, NormalEndClosesAndRestoresWithoutPromptOrReport) {
  EXPECT_EQ(Run([] { EndProgram(0); }), 0);
  EXPECT_EQ(StepsTaken(), (Steps{"close", "restore"}));
  EXPECT_EQ(Written(), "");
}

// Returning from the body has the same effect as EndProgram(0): status 0, files closed, then the
// restore.
TEST_F(ErrorTrapTest, ABodyThatReturnsEndsNormally) {
  EXPECT_EQ(Run([] {}), 0);
  EXPECT_EQ(StepsTaken(), (Steps{"close", "restore"}));
}

TEST_F(ErrorTrapTest, DisarmingInTheHandlerReportsThePendingErrorWhereItWasRaised) {
  EXPECT_EQ(Run(FailingUnderDisarmingHandler), kInputPastEndOfFile);
  EXPECT_EQ(seen.handlerEntries, 1);
  EXPECT_EQ(seen.errorsInHandler, (std::vector<ErrorCode>{62, 62}));
  EXPECT_FALSE(seen.passedTheEnd);
  EXPECT_EQ(Written(), ReportLine("Input past end of file", kFirstStatement) + kPrompt);
  // The first drop goes with entering the handler, as a handler that ends the run normally shows
  // just one; the second goes with the fatal report. The report is written before the files are
  // closed, and the prompt only afterwards. Pause, discard and wait lie between the prompt and the
  // last write.
  EXPECT_EQ(StepsTaken(), (Steps{"drop", "drop", "write", "close", "write", "pause", "discard",
                                 "wait", "write", "restore"}));
}

TEST_F(ErrorTrapTest, AnErrorInsideTheHandlerIsReportedWithItsOwnNumberAndPlace) {
  EXPECT_EQ(Run([] {
              SetErrorHandler([] {
                ++seen.handlerEntries;
                // The second error replaces the first: Disk full was raised at kFirstStatement,
                // but status, text and address all come from this Device fault at
                // kSecondStatement.
                RaiseAt(kSecondStatement, kDeviceFault);
              });
              RaiseAt(kFirstStatement, kDiskFull);
            }),
            kDeviceFault);
  EXPECT_EQ(seen.handlerEntries, 1);
  EXPECT_EQ(Written(), ReportLine("Device fault", kSecondStatement) + kPrompt);
}

TEST_F(ErrorTrapTest, ReRegisteringInsideTheHandlerDoesNotOfferItASecondError) {
  EXPECT_EQ(Run([] {
              SetErrorHandler([] {
                ++seen.handlerEntries;
                // DisarmingHandler counts its entries too, so if the new registration took effect
                // for the next error the count would be 2 instead of 1.
                SetErrorHandler(DisarmingHandler);
                RaiseAt(kSecondStatement, kBadFileMode);
              });
              RaiseAt(kFirstStatement, kDiskFull);
            }),
            kBadFileMode);
  EXPECT_EQ(seen.handlerEntries, 1);
}

TEST_F(ErrorTrapTest, HandlerEndingTheRunNormallyForgetsTheError) {
  EXPECT_EQ(Run([] {
              SetErrorHandler([] {
                seen.errorsInHandler.push_back(CurrentError());
                // Ends the run with 53 as an ordinary status. A nonzero status alone brings
                // neither report nor prompt, and the current error is zero again afterwards.
                EndProgram(kFileNotFound);
              });
              RaiseAt(kFirstStatement, kFileNotFound);
            }),
            kFileNotFound);
  EXPECT_EQ(seen.errorsInHandler, (std::vector<ErrorCode>{53}));
  EXPECT_EQ(CurrentError(), kNoError);
  EXPECT_EQ(Written(), "");
  EXPECT_EQ(StepsTaken(), (Steps{"drop", "close", "restore"}));
}

TEST_F(ErrorTrapTest, HandlerThatReturnsEndsWithTheReportOfItsError) {
  EXPECT_EQ(Run([] {
              // A handler that simply returns does not resume the program; the error it was given
              // becomes fatal, with the place of the original raise.
              SetErrorHandler([] {});
              RaiseAt(kFirstStatement, kTooManyFiles);
            }),
            kTooManyFiles);
  EXPECT_EQ(Written(), ReportLine("Too many files", kFirstStatement) + kPrompt);
}

TEST_F(ErrorTrapTest, DisarmingOutsideTheHandlerLeavesErrorsToTheFatalReport) {
  EXPECT_EQ(Run([] {
              SetErrorHandler(DisarmingHandler);
              // With no error being handled this call returns normally and just removes the
              // handler, so the program goes on to the raise below.
              SetErrorHandler(nullptr);
              RaiseAt(kFirstStatement, kPathNotFound);
            }),
            kPathNotFound);
  EXPECT_EQ(seen.handlerEntries, 0);
  EXPECT_EQ(Written(), ReportLine("Path not found", kFirstStatement) + kPrompt);
}

TEST_F(ErrorTrapTest, ReportTextComesFromTheTableOrIsUnprintable) {
  struct Case {
    ErrorCode code;
    const char* text;
  };
  // Every row of the error table, and numbers that have no row.
  for (const Case& c : {Case{5, "Illegal function call"},
                        Case{6, "Overflow"},
                        Case{7, "Out of memory"},
                        Case{11, "Division by zero"},
                        Case{14, "Out of string space"},
                        Case{24, "Device timeout"},
                        Case{25, "Device fault"},
                        Case{27, "Out of paper"},
                        Case{52, "Bad file name or number"},
                        Case{53, "File not found"},
                        Case{54, "Bad file mode"},
                        Case{55, "File already open"},
                        Case{57, "Device I/O error"},
                        Case{61, "Disk full"},
                        Case{62, "Input past end of file"},
                        Case{64, "Bad file name"},
                        Case{67, "Too many files"},
                        Case{68, "Device unavailable"},
                        Case{70, "Permission denied"},
                        Case{71, "Disk not ready"},
                        Case{72, "Disk-media error"},
                        Case{75, "Path/File access error"},
                        Case{76, "Path not found"},
                        Case{1, "Unprintable error"},
                        Case{200, "Unprintable error"},
                        Case{255, "Unprintable error"}}) {
    EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
  }
  // The report is spelled out in full here instead of being built by ReportLine, which pins its
  // exact wording and blanks, such as the three after TRIJAM. A number without a row still becomes
  // the status unchanged.
  EXPECT_EQ(Run([] { FatalReport(200, {0x000A, 0xBEEF}); }), 200);
  EXPECT_EQ(Written(),
            "\r\nUnprintable error in line No line number in module TRIJAM   at address "
            "000A:BEEF\r\n" +
                kPrompt);
}

TEST_F(ErrorTrapTest, KeyPromptOnlyAfterAnErrorAndOnlyOnTheConsole) {
  struct Case {
    bool error;
    bool console;
    bool prompt;
  };
  for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false},
                        Case{false, false, false}}) {
    Restart();
    if (!c.console) RedirectConsole();
    // The unary plus turns both lambdas into function pointers; without it the two branches would
    // have unrelated closure types and the conditional would not compile.
    Run(c.error ? +[] { RaiseError(kOverflow); } : +[] { EndProgram(0); });
    const bool prompted = Written().find("Hit any key") != std::string::npos;
    EXPECT_EQ(prompted, c.prompt) << c.error << c.console;
    EXPECT_EQ(StepsTaken().back(), "restore");
  }
}

TEST_F(ErrorTrapTest, AnErrorWhileClosingAtTheEndGoesStraightToTheReport) {
  // The first close raises Disk full, so a run that asked for status 0 ends with 61.
  FailClosingWith(kDiskFull);
  EXPECT_EQ(Run([] {
              SetErrorHandler(DisarmingHandler);
              // EndProgram is given no place, so the error raised while closing is reported at
              // this mark.
              MarkStatement(kSecondStatement);
              EndProgram(0);
            }),
            kDiskFull);
  EXPECT_EQ(seen.handlerEntries, 0);
  EXPECT_EQ(Written(), ReportLine("Disk full", kSecondStatement) + kPrompt);
  // The failed close is followed by a single drop, since no handler is entered although one is
  // armed. The report then closes a second time and carries on to the prompt.
  EXPECT_EQ(StepsTaken(), (Steps{"close", "drop", "write", "close", "write", "pause", "discard",
                                 "wait", "write", "restore"}));
}

TEST_F(ErrorTrapTest, MemoryRunningOutInTheHostIsRaisedAtTheMarkedStatement) {
  EXPECT_EQ(Run([] {
              SetErrorHandler(DisarmingHandler);
              MarkStatement(kFirstStatement);
              // The exception carries no place or number; the trap turns it into kOutOfMemory,
              // offers it to the handler like a raised error and uses the last mark as its place.
              throw std::bad_alloc();
            }),
            kOutOfMemory);
  EXPECT_EQ(seen.errorsInHandler, (std::vector<ErrorCode>{kOutOfMemory, kOutOfMemory}));
  EXPECT_EQ(Written(), ReportLine("Out of memory", kFirstStatement) + kPrompt);
}

// Any other exception is a fault of the program: the trap neither hands it
// to the handler nor reports it, and ends nothing.
TEST_F(ErrorTrapTest, OtherExceptionsPassThroughTheTrapAsTheyAre) {
  struct Case {
    const char* name;
    void (*program)();
    const char* what;  // the std::exception's what(), or null for the int
    int handlerEntries;
  };
  for (const Case& c : {
           Case{"a standard exception in the program",
                [] {
                  SetErrorHandler(DisarmingHandler);
                  throw std::runtime_error("host");
                },
                "host", 0},
           Case{"an int in the program",
                [] {
                  SetErrorHandler(DisarmingHandler);
                  throw 42;
                },
                nullptr, 0},
           Case{"a standard exception in the handler",
                [] {
                  SetErrorHandler([] {
                    ++seen.handlerEntries;
                    throw std::logic_error("in the handler");
                  });
                  RaiseAt(kFirstStatement, kDiskFull);
                },
                "in the handler", 1},
       }) {
    SCOPED_TRACE(c.name);
    Restart();
    try {
      Run(c.program);
      ADD_FAILURE() << "the exception was taken by the trap";
    } catch (const std::exception& error) {
      // A null what stands for the int case; a standard exception arriving there is a failure, and
      // the assertion stops before the null is compared as text.
      ASSERT_NE(c.what, nullptr);
      EXPECT_STREQ(error.what(), c.what);
    } catch (int thrown) {
      EXPECT_EQ(c.what, nullptr);
      EXPECT_EQ(thrown, 42);
    }
    EXPECT_EQ(seen.handlerEntries, c.handlerEntries);
    EXPECT_EQ(Written(), "");
    // Drop is left out of this list because the third case raises Disk full first, and handing
    // that to the handler already records one.
    for (const char* step : {"close", "write", "restore"}) {
      EXPECT_EQ(std::count(StepsTaken().begin(), StepsTaken().end(), step), 0) << step;
    }
  }
}

TEST_F(ErrorTrapTest, SetUpFailuresEndBetweenLineBreaksWithoutPrompt) {
  EXPECT_EQ(Run([] { SetUpFailure(SetUpFault::kOutOfMemory); }), 7);
  EXPECT_EQ(Written(), "\r\nOut of memory\r\n");
  // The text is written before closing, and no drop, pause or wait follows although the fake is a
  // console here.
  EXPECT_EQ(StepsTaken(), (Steps{"write", "close", "restore"}));
  Restart();
  EXPECT_EQ(Run([] { SetUpFailure(SetUpFault::kOther); }), 1);
  EXPECT_EQ(Written(), "\r\nError during run-time initialization\r\n");
}

// The trap reaches nothing of the host itself: the process wiring installs
// the environment that writes a set-up's report (tests/e2e checks that text).
TEST(SetUpFailureTest, WithoutAnEnvironmentTheReportGoesNowhere) {
  InstallRunEnvironment(nullptr);
  ::testing::internal::CaptureStdout();
  const int status = RunUnderTrap([] { SetUpFailure(SetUpFault::kOther); });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(status, 1);
  // The status is also available without a run and has to agree with the 7 that the trap returned
  // for this fault above.
  EXPECT_EQ(SetUpFailureStatus(SetUpFault::kOutOfMemory), 7);
}

// The program's own line table holds no pairs; the lookup itself, on a
// table that has some.
TEST(LineNumberBeforeTest, TakesTheGreatestPositionBelowAndTheGreaterLineOnATie) {
  // The rows are deliberately unsorted. {0, 0} ends the table, so {0x05, 99} behind it must be
  // ignored; otherwise position 0x10 would give 99 instead of 0.
  constexpr LineTableEntry kTable[] = {{0x10, 5}, {0x30, 9}, {0x30, 12},
                                       {0x20, 7}, {0, 0},    {0x05, 99}};
  const struct {
    std::uint16_t position;
    std::uint16_t line;
  } cases[] = {{0x00, 0}, {0x10, 0}, {0x11, 5}, {0x21, 7}, {0x30, 7}, {0x31, 12}, {0xFFFF, 12}};
  for (const auto& c : cases) {
    EXPECT_EQ(LineNumberBefore(kTable, c.position), c.line) << "position " << c.position;
  }
  constexpr LineTableEntry kEmpty[] = {{0, 0}};
  EXPECT_EQ(LineNumberBefore(kEmpty, 0xFFFF), 0);
}

// The report tests depend on this: if both constants mapped to one location, a report naming the
// wrong statement would still match.
TEST(StatementLocationTest, SamePlaceSameLocationDifferentPlacesDifferentOnes) {
  EXPECT_EQ(StatementLocation(kFirstStatement), StatementLocation(kFirstStatement));
  EXPECT_NE(StatementLocation(kFirstStatement), StatementLocation(kSecondStatement));
  const auto here = std::source_location::current(), there = std::source_location::current();
  EXPECT_NE(StatementLocation(here), StatementLocation(there));  // same line, other column
  EXPECT_EQ(StatementLocation(here).block, kProgramBlock);
}

TEST(RaiseErrorTest, WorksWithoutAnInstalledEnvironment) {
  InstallRunEnvironment(nullptr);
  try {
    RaiseError(kBadFileName);
    FAIL();
  } catch (const RaisedError& error) {
    EXPECT_EQ(error.code, kBadFileName);
  }
  // The number is recorded as well as thrown, so it can still be read after the exception has been
  // caught.
  EXPECT_EQ(CurrentError(), kBadFileName);
  // Puts the error state back to its start-up value, so that kBadFileName does not leak into a
  // later test.
  InstallRunEnvironment(nullptr);
}

}  // namespace
}  // namespace trijam
