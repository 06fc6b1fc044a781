/*
 * Service calls made by the program are forwarded to the console and channel table of whichever
 * runtime is inside Run. Run publishes its runtime through one file-wide pointer, hands the error
 * trap an adapter onto the same parts, and undoes both when the program returns or throws. Most
 * calls first look up that runtime and mark the caller's location, then delegate. Printing also
 * chooses between a selected channel and the console.
 */
#include "services/runtime.h"

#include <stdexcept>
#include <utility>

#include "services/arithmetic.h"
#include "services/error_trap.h"
#include "services/line_loops.h"

namespace trijam {
namespace {

// The runtime whose Run is in progress; the facade's operations work on it.
Runtime* running = nullptr;

// Throws a plain logic_error when no Run is in progress, since no runtime exists then to work on.
Runtime& Running() {
  if (running == nullptr) throw std::logic_error("a service was called with no runtime running");
  return *running;
}

// The lookup comes first, so a call outside Run throws before any statement is marked.
Runtime& Running(const std::source_location& where) {
  Runtime& runtime = Running();
  MarkStatement(where);
  return runtime;
}

}  // namespace

// The trap's view of this runtime's console, channels and terminal.
class Runtime::Environment final : public RunEnvironment {
 public:
  explicit Environment(Runtime& runtime) : runtime_(runtime) {}
  void DropSelectedChannel() override { runtime_.channels_.DropSelection(); }
  void WriteReportByte(std::uint8_t byte) override { runtime_.console_.WriteReportByte(byte); }
  void CloseAllChannels() override { runtime_.channels_.CloseAllChannels(); }
  // One redirected side is enough for false: typed input with output sent to a file does not count
  // as a console.
  bool InputAndOutputAreConsole() override {
    return runtime_.terminal_.InputIsConsole() && runtime_.terminal_.OutputIsConsole();
  }
  // The console is refreshed first, so what it holds is on show during the pause.
  void PauseBeforePrompt() override {
    runtime_.console_.Refresh();
    runtime_.terminal_.PauseBeforePrompt();
  }
  void DiscardTypedKeys() override { runtime_.terminal_.DiscardTypedKeys(); }
  void WaitForKey() override { runtime_.terminal_.WaitForKey(); }
  void RestoreConsole() override { runtime_.console_.RestoreConsole(); }

 private:
  Runtime& runtime_;
};

// Members are built in declaration order, so console_ exists before channels_ receives it, and is
// destroyed after it.
Runtime::Runtime(Terminal& terminal, HostFiles& host, std::vector<std::string> arguments)
    : terminal_(terminal),
      arguments_(std::move(arguments)),
      console_(terminal),
      channels_(host, console_) {}

Runtime::~Runtime() = default;

// The trap keeps the address of a local object, so both exits call leave before that object dies.
// The previous value of running is put back rather than null, so an enclosing runtime is current
// again.
int Runtime::Run(void (*program)()) {
  Environment environment(*this);
  Runtime* const outer = std::exchange(running, this);
  InstallRunEnvironment(&environment);
  const auto leave = [outer] {
    InstallRunEnvironment(nullptr);
    running = outer;
  };
  try {
    const int status = RunUnderTrap(program);
    leave();
    return status;
  } catch (...) {
    // Only a fault of the program itself gets here; the console is put back
    // before it travels on.
    try {
      // A failure here is swallowed so that the program's own exception is the one rethrown.
      console_.RestoreConsole();
    } catch (...) {
    }
    leave();
    throw;
  }
}

void ClearScreen(Here where) { Running(where).TheConsole().ClearScreen(); }

void SetCursorPosition(int row, int column, Here where) {
  Running(where).TheConsole().SetCursorPosition(row, column);
}

void PrintText(const ByteString& text, bool endLine, Here where) {
  Runtime& runtime = Running(where);
  if (runtime.Channels().HasSelection()) {
    runtime.Channels().PrintText(text, endLine);
  } else {
    runtime.TheConsole().PrintText(text, endLine);
  }
}

// Only the channel path formats the number here; the console receives the value itself.
void PrintInteger(std::int64_t value, bool endLine, Here where) {
  Runtime& runtime = Running(where);
  if (runtime.Channels().HasSelection()) {
    runtime.Channels().PrintText(FormatInteger(value), endLine);
  } else {
    runtime.TheConsole().PrintInteger(value, endLine);
  }
}

void OpenFile(const ByteString& name, int channel, int recordLength, FileMode mode, Here where) {
  Running(where).Channels().OpenFile(name, channel, recordLength, mode);
}

int EndOfFile(int channel, Here where) { return Running(where).Channels().EndOfFile(channel); }

void SelectInputChannel(int channel, Here where) {
  Running(where).Channels().SelectInputChannel(channel);
}

void ReadLine(ByteString& destination, Here where) {
  // The channel table raises the error for a read with no channel selected:
  // this program reads no lines from the keyboard.
  Running(where).Channels().ReadLine(destination);
}

void SelectOutputChannel(int channel, Here where) {
  Running(where).Channels().SelectOutputChannel(channel);
}

void CloseChannels(std::initializer_list<int> channels, Here where) {
  Running(where).Channels().CloseChannels(channels);
}

void DeleteFiles(const ByteString& pattern, Here where) {
  Running(where).Channels().DeleteFiles(pattern);
}

// Takes no location of its own: each part of the description carries the location of the statement
// it stands for.
void CopyLines(const LineCopy& copy) {
  Runtime& runtime = Running();
  CopyLinesOn(runtime.Channels(), runtime.TheConsole(), copy);
}

void JoinGroups(const GroupJoin& join) {
  Runtime& runtime = Running();
  JoinGroupsOn(runtime.Channels(), runtime.TheConsole(), join);
}

// Needs no runtime, so it marks the statement directly and also works outside Run.
std::int64_t DivideRounded(std::int64_t numerator, std::int64_t denominator, Here where) {
  MarkStatement(where);
  return RoundedQuotient(numerator, denominator);
}

// Arguments "a" and "b c" give "a b c", so the original word boundaries are lost; no arguments
// give an empty text.
ByteString CommandLineText(Here where) {
  const std::vector<std::string>& arguments = Running(where).Arguments();
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += arguments[i];
  }
  return ByteString(joined);
}

}  // namespace trijam
