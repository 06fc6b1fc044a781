/*
 * The overrides only record through Log and return at once, so a run's ending can be tested
 * without a real key press.
 */
#include "fakes/fake_run_environment.h"

#include <string_view>
#include <utility>

namespace trijam {

void FakeRunEnvironment::Log(const char* step) {
  // Viewing the literal as string_view compares text, not pointers: write, write, close, write
  // becomes write, close, write.
  if (step == std::string_view("write") && !steps.empty() && steps.back() == step) return;
  steps.emplace_back(step);
}

void FakeRunEnvironment::DropSelectedChannel() { Log("drop"); }

void FakeRunEnvironment::WriteReportByte(std::uint8_t byte) {
  Log("write");
  written.push_back(static_cast<char>(byte));
}

void FakeRunEnvironment::CloseAllChannels() {
  Log("close");
  // The exchange clears closeRaises before RaiseError runs, so a later close does not raise again.
  if (closeRaises != kNoError) RaiseError(std::exchange(closeRaises, kNoError));
}

void FakeRunEnvironment::PauseBeforePrompt() { Log("pause"); }
void FakeRunEnvironment::DiscardTypedKeys() { Log("discard"); }
void FakeRunEnvironment::WaitForKey() { Log("wait"); }
void FakeRunEnvironment::RestoreConsole() { Log("restore"); }

}  // namespace trijam
