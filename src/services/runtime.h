// The runtime: builds the services on a terminal and a file system, wires
// them into the error trap, and runs the program with the service calls of
// service_calls.h working on them. main.cpp and the tests build one; the
// conversion layer sees only the calls.
#pragma once

#include <string>
#include <vector>

#include "services/channels.h"
#include "services/console.h"
#include "services/host_files.h"
#include "services/service_calls.h"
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
  /// returns the exit status of the run. The service calls (service_calls.h) work
  /// on this runtime while it runs.
  int Run(void (*program)());

  Console& TheConsole() { return console_; }
  Terminal& TheTerminal() { return terminal_; }
  ChannelTable& Channels() { return channels_; }
  const std::vector<std::string>& Arguments() const { return arguments_; }

 private:
  class Environment;
  Terminal& terminal_;
  std::vector<std::string> arguments_;
  Console console_;
  ChannelTable channels_;
};

}  // namespace trijam
