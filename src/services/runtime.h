// The runtime: builds the services on a terminal and a file system, wires
// them into the error trap, and offers them to the conversion as the plain
// operations it calls (ClearScreen, PrintText, OpenFile, ReadLine, ...).
//
// Each operation takes the caller's source location and marks it as the
// current statement before it runs, so that a failure inside it is reported
// at that statement (see MarkStatement in error_trap.h). PrintText and
// ReadLine work on the channel selected just before the call, and on the
// console when none is selected.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <string>
#include <vector>

#include "services/byte_string.h"
#include "services/channels.h"
#include "services/console.h"
#include "services/error_trap.h"
#include "services/host_files.h"
#include "services/terminal.h"

namespace trijam {

class Runtime {
 public:
  /// `terminal` and `host` must outlive the runtime. `arguments` are the
  /// words after the program's name, as the host passed them.
  Runtime(Terminal& terminal, HostFiles& host, std::vector<std::string> arguments);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  /// Runs `program` under the error trap with this runtime's services and
  /// returns the exit status of the run. The facade's operations below work
  /// on this runtime while it runs.
  int Run(void (*program)());

  Console& TheConsole() { return console_; }
  ChannelTable& Channels() { return channels_; }
  const std::vector<std::string>& Arguments() const { return arguments_; }

 private:
  class Environment;
  Terminal& terminal_;
  std::vector<std::string> arguments_;
  Console console_;
  ChannelTable channels_;
};

using Here = std::source_location;

// The operations of the services, on the runtime that is running.
void ClearScreen(Here where = Here::current());
void SetCursorPosition(int row, int column, Here where = Here::current());
void PrintText(const ByteString& text, bool endLine, Here where = Here::current());
void PrintInteger(std::int64_t value, bool endLine, Here where = Here::current());
void OpenFile(const ByteString& name, int channel, int recordLength, FileMode mode,
              Here where = Here::current());
int EndOfFile(int channel, Here where = Here::current());
void SelectInputChannel(int channel, Here where = Here::current());
void ReadLine(ByteString& destination, Here where = Here::current());
void SelectOutputChannel(int channel, Here where = Here::current());
void CloseChannels(std::initializer_list<int> channels, Here where = Here::current());
void DeleteFiles(const ByteString& pattern, Here where = Here::current());
/// The text after the program's name as the host delivers it: the arguments
/// joined with single blanks, nothing else changed (the converter prepares
/// it). Raises 5 when it is longer than a ByteString can hold.
ByteString CommandLineText(Here where = Here::current());

}  // namespace trijam
