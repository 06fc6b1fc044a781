/*
 * Calls leave their data in public fields and, where order matters, a name in one shared list;
 * nothing draws or waits.
 */
#include "fakes/fake_terminal.h"

namespace trijam {

void FakeTerminal::ShowScreen(const ScreenGrid& grid, ScreenPosition output, bool urgent) {
  shown = grid;
  shownOutput = output;
  ++frames;
  // Ordinary frames only raise the count, so their number does not disturb an expected call order.
  if (urgent) calls.push_back("frame");
}

void FakeTerminal::Bell() {
  ++bells;
  calls.push_back("bell");
}

void FakeTerminal::WriteStream(const std::uint8_t* bytes, std::size_t count) {
  // The explicit count keeps zero bytes in the stream.
  stream.append(reinterpret_cast<const char*>(bytes), count);
}

void FakeTerminal::FlushStream() { calls.push_back("flush"); }
void FakeTerminal::PauseBeforePrompt() { calls.push_back("pause"); }
void FakeTerminal::DiscardTypedKeys() { calls.push_back("discard"); }
void FakeTerminal::WaitForKey() { calls.push_back("wait"); }

void FakeTerminal::Restore(ScreenPosition output) {
  restoredAt = output;
  calls.push_back("restore");
}

std::string FakeTerminal::ShownRow(int row) const {
  std::string text;
  if (!shown) return text;
  // Columns start at 1, and trailing blanks stay: a grid 80 wide gives 80 characters.
  for (int column = 1; column <= shown->Width(); ++column) {
    text += char(shown->At(row, column).code);
  }
  return text;
}

}  // namespace trijam
