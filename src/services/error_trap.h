// The error trap: the process-wide ErrorState, the one handler slot, the
// fatal report and EndRun, the end-of-run sequence that every run passes
// through.
//
// How a failure travels: RaiseError (error_code.h) records the error number,
// drops a selected channel through the RunEnvironment, records the
// FailingLocation when no handler is running, and throws RaisedError. The
// throw releases the failing statement's temporaries on its way up. The trap
// catches it in RunUnderTrap, which either starts the registered handler
// (the ErrorState's inHandler flag is set from then on) or writes the fatal
// report. A run ends by EndRun, which throws RunEnded with the exit status;
// RunUnderTrap returns it, and main returns it in turn. The calls the
// program itself makes (SetErrorHandler, CurrentError, EndProgram) are
// declared with the other service calls, in service_calls.h.
#pragma once

#include <cstdint>
#include <source_location>
#include <span>
#include <string_view>

#include "services/error_code.h"

namespace trijam {

/// Where a failing step lies: a block part naming the program's code block
/// and a position part naming the statement whose service call failed.
struct FailingLocation {
  std::uint16_t block = 0;
  std::uint16_t position = 0;
  friend bool operator==(const FailingLocation&, const FailingLocation&) = default;
};

/// The block part of every location: the program has one code block.
inline constexpr std::uint16_t kProgramBlock = 0x1000;

/// The location of the statement at `where`: the program block and a 16-bit
/// position derived from the source file's name, line and column, the same
/// in every run and build.
FailingLocation StatementLocation(const std::source_location& where);

/// One pair of a line table: a code position and the source line there.
struct LineTableEntry {
  std::uint16_t codePosition = 0;
  std::uint16_t line = 0;
};

/// The fatal report's line lookup in `table` (ended by a code position of
/// 0): among the pairs whose code position lies below `position`, the line
/// of the one with the greatest position (the greater line on a tie); 0
/// when there is none. The program's own table holds no pairs, so for it
/// the answer is always 0 and the report says "No line number in ".
std::uint16_t LineNumberBefore(std::span<const LineTableEntry> table, std::uint16_t position);

/// What the trap needs of the rest of the system to report and end a run.
/// The runtime wires the real console, channels and terminal in; tests put
/// fakes in its place.
class RunEnvironment {
 public:
  virtual ~RunEnvironment() = default;
  /// Drops the channel selected for the next line read or print.
  virtual void DropSelectedChannel() = 0;
  /// One byte of the fatal report or the key prompt, to standard output
  /// (through the console model when standard output is the terminal).
  virtual void WriteReportByte(std::uint8_t byte) = 0;
  /// Closes every open channel with its buffered output; may raise.
  virtual void CloseAllChannels() = 0;
  /// True when standard input and standard output are both the console.
  virtual bool InputAndOutputAreConsole() = 0;
  /// The key prompt's pieces: a short fixed pause, discarding typed-ahead
  /// keys, and waiting for one key without echo.
  virtual void PauseBeforePrompt() = 0;
  virtual void DiscardTypedKeys() = 0;
  virtual void WaitForKey() = 0;
  /// Puts back the console and the process-wide settings changed at start.
  virtual void RestoreConsole() = 0;
};

/// Thrown by EndRun to unwind to main, which returns `exitStatus`.
struct RunEnded {
  int exitStatus;
};

namespace detail {
// The statement marked last; every service call sets it, so it is kept where
// the call can reach it without a function call of its own.
struct StatementMark {
  std::source_location where;
  bool marked = false;
};
extern StatementMark MarkedStatement;
}  // namespace detail

/// Marks the conversion statement that is about to call a service, so that a
/// failure inside the call is reported at that statement. The service facade
/// calls it with the caller's source location. Before the first mark the
/// position part is 0.
inline void MarkStatement(const std::source_location& where) {
  detail::MarkedStatement.where = where;
  detail::MarkedStatement.marked = true;
}

/// The text of `code` in the error table, "Unprintable error" when it has none.
std::string_view ErrorText(ErrorCode code);

/// The fatal report for `code` at `where`, then EndRun with status `code`
/// and `code` as the error number.
[[noreturn]] void FatalReport(ErrorCode code, FailingLocation where);

/// The end-of-run sequence: inHandler set, every channel closed, the key
/// prompt when an error is pending and the console is not redirected, the
/// console put back; then throws RunEnded{exitStatus}.
[[noreturn]] void EndRun(int exitStatus);

enum class SetUpFault { kOutOfMemory, kOther };

/// The ending of a failed set-up of the services, before the program's first
/// step: a line break, "Out of memory" or "Error during run-time
/// initialization", a line break, then EndRun with status 7 or 1 and no key
/// prompt (the error number stays 0). The text goes to the installed
/// environment, and nowhere when there is none.
[[noreturn]] void SetUpFailure(SetUpFault fault);

/// The same report for a set-up that has too little memory even for the
/// exception that ends a run: the text goes to the installed environment
/// and the exit status is returned, without EndRun. It neither allocates nor
/// throws itself.
int SetUpFailureStatus(SetUpFault fault);

/// Runs `body` under the trap and returns the run's exit status. A raised
/// error goes to the handler or to the fatal report; a body that returns ends
/// normally with status 0; a handler that returns ends with the fatal report
/// of its error, so that a failed run is never taken for a successful one.
/// std::bad_alloc, memory running out in the host or a library, is raised
/// as 7 at the marked statement. Any other exception is a fault of the
/// program, not a failure of the run: it leaves RunUnderTrap as it is, with
/// no handler run and no report (posix_process.h ends the process by it).
int RunUnderTrap(void (*body)());

/// Installs the environment that the trap reports and ends runs through, and
/// resets the ErrorState to its start-up values (error 0, no handler,
/// inHandler false); null installs none, and then errors can still be
/// raised but a report goes nowhere. Tests install a fake.
void InstallRunEnvironment(RunEnvironment* environment);

}  // namespace trijam
