// The console's printing on screens of any size: whatever is printed,
// positioned or cleared, the output position stays on a row of the screen
// and within columns 1 to W+1, the screen keeps the size it started with,
// every cell holds a blank or a byte that was printed, and a failed
// positioning changes nothing.
//
// Input: the terminal's width and height (16-bit signed, so that sizes the
// console must bring into range occur), a flag byte (bit 0: standard output
// redirected), then operations, each an operation byte and its operands.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fakes/fake_terminal.h"
#include "fuzz_input.h"
#include "services/byte_string.h"
#include "services/console.h"
#include "services/error_code.h"

namespace trijam {
namespace {

constexpr int kLargestSide = 255;
constexpr std::size_t kLongestText = 1023;

int Clamped(int side, int smallest) {
  return side < smallest ? smallest : side > kLargestSide ? kLargestSide : side;
}

struct Checker {
  const Console& console;
  int width;
  int height;
  std::bitset<256> printed;  // every byte handed to the console so far

  void Printed(const std::string& bytes) {
    for (const char byte : bytes) printed.set(static_cast<unsigned char>(byte));
  }

  void Check(bool cells = false) const {
    Require(console.Width() == width && console.Height() == height,
            "the screen keeps the size it started with");
    Require(console.OutputRow() >= 1 && console.OutputRow() <= height,
            "the output row is a row of the screen");
    Require(console.OutputColumn() >= 1 && console.OutputColumn() <= width + 1,
            "the output column lies within 1..W+1");
    const ScreenGrid& grid = console.Grid();
    Require(grid.Width() == width && grid.Height() == height, "the grid has the screen's size");
    if (!cells) return;
    for (int row = 1; row <= height; ++row) {
      for (int column = 1; column <= width; ++column) {
        const std::uint8_t code = grid.At(row, column).code;
        Require(code == ' ' || printed.test(code), "a cell holds a blank or a printed byte");
      }
    }
  }
};

}  // namespace
}  // namespace trijam

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trijam;
  FuzzInput input(data, size);
  const auto width = static_cast<std::int16_t>(input.Word());
  const auto height = static_cast<std::int16_t>(input.Word());
  const bool redirected = (input.Byte() & 1) != 0;
  FakeTerminal terminal(width, height, !redirected);
  Console console(terminal);
  Checker checker{console, Clamped(width, 1), Clamped(height, 2), {}};
  // Integers print their digits, a sign position and a blank.
  checker.Printed("-0123456789");

  while (!input.Empty()) {
    const std::uint8_t operation = input.Byte();
    switch (operation % 7) {
      case 0: {
        const int row = static_cast<std::int8_t>(input.Byte());
        const int column = static_cast<std::int8_t>(input.Byte());
        const int rowBefore = console.OutputRow();
        const int columnBefore = console.OutputColumn();
        const bool cell =
            row >= 1 && row <= checker.height && column >= 1 && column <= checker.width;
        try {
          console.SetCursorPosition(row, column);
          Require(cell, "positioning outside the screen raises");
          Require(console.OutputRow() == row && console.OutputColumn() == column,
                  "positioning moves the output position there");
        } catch (const RaisedError& error) {
          Require(!cell && error.code == kIllegalFunctionCall,
                  "only a place off the screen raises 5");
          Require(console.OutputRow() == rowBefore && console.OutputColumn() == columnBefore,
                  "a failed positioning changes nothing");
        }
        break;
      }
      case 1:
      case 2: {
        const std::string text = input.Bytes(input.Word() % (kLongestText + 1));
        checker.Printed(text);
        if (operation % 7 == 1) {
          console.PrintText(ByteString(text), (operation & 0x80) != 0);
        } else {
          console.PrintBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        }
        break;
      }
      case 3: {
        const auto value = static_cast<std::int16_t>(input.Word());
        console.PrintInteger(value, (operation & 0x80) != 0);
        break;
      }
      case 4:
        console.ClearScreen();
        break;
      case 5: {
        const std::uint8_t byte = input.Byte();
        checker.Printed(std::string(1, static_cast<char>(byte)));
        console.WriteReportByte(byte);
        break;
      }
      default:
        console.Refresh();
        if (terminal.shown) {
          Require(terminal.shown->Width() == checker.width &&
                      terminal.shown->Height() == checker.height,
                  "the terminal is shown a grid of the screen's size");
          Require(terminal.shownOutput.row == console.OutputRow() &&
                      terminal.shownOutput.column == console.OutputColumn(),
                  "the terminal is shown the output position");
        }
        break;
    }
    checker.Check();
  }
  console.RestoreConsole();
  Require(terminal.restoredAt.has_value() && terminal.restoredAt->row == console.OutputRow() &&
              terminal.restoredAt->column == console.OutputColumn(),
          "the terminal is put back with the output position");
  checker.Check(true);
  return 0;
}
