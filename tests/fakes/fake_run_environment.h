// FakeRunEnvironment: what the error trap reports and ends runs through,
// recorded. Every call is appended to a step log; the report's bytes are
// kept as they were written. It can pretend that the console is redirected
// and make the closing of the channels raise an error once.
#pragma once

#include <string>
#include <vector>

#include "services/error_code.h"
#include "services/error_trap.h"

namespace trijam {

class FakeRunEnvironment final : public RunEnvironment {
 public:
  void DropSelectedChannel() override;
  void WriteReportByte(std::uint8_t byte) override;
  void CloseAllChannels() override;
  bool InputAndOutputAreConsole() override { return console; }
  void PauseBeforePrompt() override;
  void DiscardTypedKeys() override;
  void WaitForKey() override;
  void RestoreConsole() override;

  /// True: standard input and output both count as the console.
  bool console = true;
  /// When not 0, the next CloseAllChannels raises it (once).
  ErrorCode closeRaises = kNoError;

  /// The calls in order: "drop", "write", "close", "pause", "discard",
  /// "wait", "restore"; a run of "write" calls is logged once.
  std::vector<std::string> steps;
  /// Every byte given to WriteReportByte, in order.
  std::string written;

 private:
  void Log(const char* step);
};

}  // namespace trijam
