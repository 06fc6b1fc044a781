#include "services/error_trap.h"

#include <cstdio>
#include <new>
#include <string_view>

#include "services/control_bytes.h"
#include "services/service_calls.h"

namespace trijam {
namespace {

// The fixed description of the program's code block. The line table carries
// no pairs, only its ending 0, so no location ever has a line number.
constexpr std::string_view kModuleName = "TRIJAM  ";
constexpr LineTableEntry kLineTable[] = {{0, 0}};

constexpr std::string_view kKeyPrompt = "Hit any key to return to system";
constexpr std::string_view kRunTimeInitializationFailed = "Error during run-time initialization";

struct ErrorTextEntry {
  ErrorCode code;
  std::string_view text;
};

constexpr ErrorTextEntry kErrorTable[] = {
    {kIllegalFunctionCall, "Illegal function call"},
    {kOverflow, "Overflow"},
    {kOutOfMemory, "Out of memory"},
    {kDivisionByZero, "Division by zero"},
    {kOutOfStringSpace, "Out of string space"},
    {kDeviceTimeout, "Device timeout"},
    {kDeviceFault, "Device fault"},
    {kOutOfPaper, "Out of paper"},
    {kBadFileNameOrNumber, "Bad file name or number"},
    {kFileNotFound, "File not found"},
    {kBadFileMode, "Bad file mode"},
    {kFileAlreadyOpen, "File already open"},
    {kDeviceIoError, "Device I/O error"},
    {kDiskFull, "Disk full"},
    {kInputPastEndOfFile, "Input past end of file"},
    {kBadFileName, "Bad file name"},
    {kTooManyFiles, "Too many files"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
    {kPathFileAccessError, "Path/File access error"},
    {kPathNotFound, "Path not found"},
    {kUnprintableError, "Unprintable error"},
};

struct ErrorState {
  ErrorCode errorNumber = kNoError;
  ErrorHandlerRoutine handler = nullptr;
  bool inHandler = false;
  // Recorded by every error raised while no handler runs; the disarming
  // inside the handler reports the pending error here.
  FailingLocation failingLocation;
  // Where the latest error was raised, handler or not: a report for an error
  // that no handler takes shows its own location.
  FailingLocation raisedAt;
};

// The location of the statement marked last, or the block's start when none is.
FailingLocation MarkedLocation();

// Stands in while no environment is installed: raising an error works for
// code used on its own (ByteString in tests, for example). It reaches
// nothing of the host, so a report goes nowhere; the process wiring
// installs an environment of its own for the report of a set-up that failed
// before the console existed.
class NoEnvironment final : public RunEnvironment {
 public:
  void DropSelectedChannel() override {}
  void WriteReportByte(std::uint8_t /*byte*/) override {}
  void CloseAllChannels() override {}
  bool InputAndOutputAreConsole() override { return false; }
  void PauseBeforePrompt() override {}
  void DiscardTypedKeys() override {}
  void WaitForKey() override {}
  void RestoreConsole() override {}
};

NoEnvironment noEnvironment;
RunEnvironment* environment = &noEnvironment;
ErrorState state;

void WriteText(std::string_view text) {
  for (char c : text) environment->WriteReportByte(static_cast<std::uint8_t>(c));
}

void WriteLineBreak() { WriteText(kCrLfText); }

void WriteHex4(std::uint16_t value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) {
    environment->WriteReportByte(static_cast<std::uint8_t>(kDigits[(value >> shift) & 0xF]));
  }
}

// The steps shared by every raise, before the throw: the number, the console
// given back to the handler, and the place.
void RecordError(ErrorCode code, FailingLocation where) {
  state.errorNumber = code;
  environment->DropSelectedChannel();
  state.raisedAt = where;
  if (!state.inHandler) state.failingLocation = where;
}

// The throw releases the failing statement's temporaries on its way up.
[[noreturn]] void Raise(ErrorCode code, FailingLocation where) {
  RecordError(code, where);
  throw RaisedError{code};
}

// The error number of the exception being handled, when it is one the trap
// takes; called only from a catch block. Memory running out in the host or
// in a library is recorded as 7 raised at the marked statement. Any other
// exception is a fault of the program itself, not a failure of the run: it
// is thrown on, past the trap.
ErrorCode TakeRaisedError() {
  try {
    throw;
  } catch (const RaisedError& error) {
    return error.code;
  } catch (const std::bad_alloc&) {
    RecordError(kOutOfMemory, MarkedLocation());
    return kOutOfMemory;
  }
}

}  // namespace

void RaiseError(ErrorCode code) { Raise(code, MarkedLocation()); }

std::uint16_t LineNumberBefore(std::span<const LineTableEntry> table, std::uint16_t position) {
  std::uint16_t bestPosition = 0;
  std::uint16_t bestLine = 0;
  bool found = false;
  for (const auto& [codePosition, line] : table) {
    if (codePosition == 0) break;
    if (codePosition >= position) continue;
    if (!found || codePosition > bestPosition ||
        (codePosition == bestPosition && line > bestLine)) {
      bestPosition = codePosition;
      bestLine = line;
      found = true;
    }
  }
  return found ? bestLine : 0;
}

FailingLocation StatementLocation(const std::source_location& where) {
  // FNV-1a over the file's base name, line and column: the same statement
  // gives the same position whichever directory it was built in.
  std::string_view file = where.file_name();
  if (const auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261u;
  const auto mix = [&hash](std::uint8_t byte) {
    hash ^= byte;
    hash *= 16777619u;
  };
  for (char c : file) mix(static_cast<std::uint8_t>(c));
  for (std::uint32_t value : {where.line(), where.column()}) {
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<std::uint8_t>(value >> shift));
  }
  return {kProgramBlock, static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF))};
}

namespace {
FailingLocation MarkedLocation() {
  const detail::StatementMark& mark = detail::MarkedStatement;
  return mark.marked ? StatementLocation(mark.where) : FailingLocation{kProgramBlock, 0};
}
}  // namespace

// The statement that is calling a service now. Only its source location is
// kept: every service call marks its statement, so the location's position is
// worked out only when an error is raised there.
detail::StatementMark detail::MarkedStatement;

void SetErrorHandler(ErrorHandlerRoutine handler) {
  state.handler = handler;
  if (handler != nullptr || !state.inHandler) return;
  // Disarmed by the running handler: the pending error comes back at the
  // place it was first raised, and no handler is left to take it.
  Raise(state.errorNumber, state.failingLocation);
}

ErrorCode CurrentError() { return state.errorNumber; }

std::string_view ErrorText(ErrorCode code) {
  for (const auto& entry : kErrorTable) {
    if (entry.code == code) return entry.text;
  }
  return ErrorText(kUnprintableError);
}

void FatalReport(ErrorCode code, FailingLocation where) {
  state.errorNumber = code;
  WriteLineBreak();
  WriteText(ErrorText(code));
  WriteText(" in ");
  WriteText("line ");
  if (const std::uint16_t line = LineNumberBefore(kLineTable, where.position); line != 0) {
    char digits[8];
    const int length = std::snprintf(digits, sizeof digits, "%u", unsigned{line});
    WriteText(std::string_view(digits, static_cast<std::size_t>(length)));
    WriteText(" of ");
  } else {
    WriteText("No line number in ");
  }
  WriteText("module ");
  WriteText(kModuleName);
  WriteText(" at address ");
  WriteHex4(where.block);
  WriteText(":");
  WriteHex4(where.position);
  WriteLineBreak();
  EndRun(code);
}

void EndRun(int exitStatus) {
  state.inHandler = true;
  environment->CloseAllChannels();
  if (state.errorNumber != kNoError && environment->InputAndOutputAreConsole()) {
    WriteLineBreak();
    WriteText(kKeyPrompt);
    environment->PauseBeforePrompt();
    environment->DiscardTypedKeys();
    environment->WaitForKey();
    WriteLineBreak();
  }
  environment->RestoreConsole();
  throw RunEnded{exitStatus};
}

void EndProgram(int exitStatus) {
  state.errorNumber = kNoError;
  EndRun(exitStatus);
}

int SetUpFailureStatus(SetUpFault fault) {
  const bool outOfMemory = fault == SetUpFault::kOutOfMemory;
  WriteLineBreak();
  WriteText(outOfMemory ? ErrorText(kOutOfMemory) : kRunTimeInitializationFailed);
  WriteLineBreak();
  return outOfMemory ? kOutOfMemory : 1;
}

void SetUpFailure(SetUpFault fault) {
  const int status = SetUpFailureStatus(fault);
  state.errorNumber = kNoError;
  EndRun(status);
}

// Each pass of the loop runs one step, and every step ends by throwing:
// RunEnded ends the loop; a raised error moves on to the handler (once: from
// then on InHandler is true) or to the fatal report. A fatal report is
// tried again only when the closing of the channels inside its EndRun
// raised, and a channel whose close fails is closed all the same, so each
// new try has fewer channels open: the loop ends after at most one body,
// one handler and one report per open channel, plus one.
int RunUnderTrap(void (*body)()) {
  enum class Step { kBody, kHandler, kFatalReport };
  Step step = Step::kBody;
  ErrorCode reportCode = kNoError;
  FailingLocation reportAt;
  for (;;) {
    try {
      switch (step) {
        case Step::kBody:
          body();
          EndProgram(0);
        case Step::kHandler:
          state.handler();
          // The handler must end the run itself; if it returns, its error
          // is reported where it was raised.
          FatalReport(state.errorNumber, state.failingLocation);
        case Step::kFatalReport:
          FatalReport(reportCode, reportAt);
      }
    } catch (const RunEnded& ended) {
      return ended.exitStatus;
    } catch (...) {
      const ErrorCode code = TakeRaisedError();
      if (!state.inHandler && state.handler != nullptr) {
        state.inHandler = true;
        step = Step::kHandler;
      } else {
        reportCode = code;
        reportAt = state.raisedAt;
        step = Step::kFatalReport;
      }
    }
  }
}

void InstallRunEnvironment(RunEnvironment* installed) {
  environment = installed != nullptr ? installed : &noEnvironment;
  state = ErrorState{};
  detail::MarkedStatement = {};
}

}  // namespace trijam
