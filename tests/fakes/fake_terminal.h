// FakeTerminal: a Terminal that records what the console gave it. The test
// chooses the size and whether standard input and output count as the
// console; the fake keeps the last grid shown, the stream bytes, the bells
// and the order of the key-prompt and restore calls.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "services/terminal.h"

namespace trijam {

class FakeTerminal final : public Terminal {
 public:
  FakeTerminal(int width, int height, bool outputIsConsole = true)
      : size{width, height}, outputIsConsole(outputIsConsole) {}

  bool OutputIsConsole() const override { return outputIsConsole; }
  bool InputIsConsole() const override { return inputIsConsole; }
  ScreenSize Size() const override { return size; }
  void ShowScreen(const ScreenGrid& grid, ScreenPosition output, bool urgent) override;
  /// deferFrames while the test holds it clear; else null, as when no frame is deferred.
  const std::atomic<bool>* DeferredFrameFlag() const override {
    return deferFrames != nullptr && !deferFrames->load() ? deferFrames : nullptr;
  }
  void Bell() override;
  void WriteStream(const std::uint8_t* bytes, std::size_t count) override;
  void FlushStream() override;
  void PauseBeforePrompt() override;
  void DiscardTypedKeys() override;
  void WaitForKey() override;
  void Restore(ScreenPosition output) override;

  /// Row `row` (1-based) of the last grid shown, as its bytes.
  std::string ShownRow(int row) const;

  // Chosen by the test.
  ScreenSize size;
  bool outputIsConsole = true;
  bool inputIsConsole = true;
  const std::atomic<bool>* deferFrames = nullptr;  // frames are deferred while this is clear

  // Recorded.
  std::optional<ScreenGrid> shown;  // the last grid given to ShowScreen
  ScreenPosition shownOutput;       // the output position of that frame
  int frames = 0;                   // ShowScreen calls
  int bells = 0;
  std::string stream;  // every stream byte, in order
  /// In call order: "frame" (urgent frames only), "bell", "flush", "pause",
  /// "discard", "wait", "restore".
  std::vector<std::string> calls;
  std::optional<ScreenPosition> restoredAt;
};

}  // namespace trijam
