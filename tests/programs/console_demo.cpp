// A small program built only for the tests: draws on the real terminal (or
// the redirected stream) through the console, in one of a few ways chosen
// by its first argument, and ends by putting the console back.
//   draw         title, a wrapping item, a line on the bottom row; ends at (5, 1)
//   glyphs       the bytes 01 02 7F 80 B0 E1 FF between bars on row 1
//   prompt       "Press a key" on row 1, then the key prompt's pieces
//   spin         "running" on row 1, then echoes a counter at (6, 2) until killed
//   many         100000 numbered lines
//   raise-term   three lines, then SIGTERM to itself before anything is flushed
//   echo N       N records echoed at (6, 2) twice each, as a conversion does
//   frames       three frames: "TITLE" on row 1; the same again; then "ab",
//                "c" and "d" at (6, 2), (6, 7) and (6, 30); ends at (7, 1).
//                After the first, "MARK" is written at (20, 1) straight to
//                the terminal, past the console, as another program would
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/console.h"
#include "services/posix_process.h"

namespace {

using trijam::ByteString;
using trijam::Console;

void Draw(Console& console) {
  console.SetCursorPosition(1, 1);
  console.PrintText("CONSOLE DEMO", true);
  console.PrintText("", true);
  console.PrintText(ByteString(std::string(90, 'w')), true);
  console.SetCursorPosition(25, 1);
  console.PrintText("bottom row", false);
  console.SetCursorPosition(5, 1);
}

void Glyphs(Console& console) {
  const std::uint8_t bytes[] = {'|', 0x01, 0x02, 0x7F, 0x80, 0xB0, 0xE1, 0xFF, '|'};
  console.PrintBytes(bytes, sizeof bytes);
  console.PrintText("", true);
}

void Prompt(Console& console, trijam::Terminal& terminal) {
  console.PrintText("Press a key", true);
  console.Refresh();
  terminal.PauseBeforePrompt();
  terminal.DiscardTypedKeys();
  terminal.WaitForKey();
  console.PrintText("got it", true);
}

[[noreturn]] void Spin(Console& console) {
  console.PrintText("running", true);
  console.Refresh();
  for (long count = 0;; ++count) {
    console.SetCursorPosition(6, 2);
    console.PrintInteger(count, true);
    usleep(1000);
  }
}

void Many(Console& console) {
  for (int line = 1; line <= 100000; ++line) console.PrintInteger(line, true);
}

void Echo(Console& console, long count) {
  const ByteString record(" 0.1250 -0.5000 -1.0000 ");
  for (long line = 0; line < count; ++line) {
    for (int pass = 0; pass < 2; ++pass) {
      console.SetCursorPosition(6, 2);
      console.PrintText(record, true);
    }
  }
}

void Frames(Console& console) {
  console.SetCursorPosition(1, 1);
  console.PrintText("TITLE", false);
  console.SetCursorPosition(2, 1);
  console.Refresh();
  // ESC 7 saves the cursor, ESC 8 puts it back: only a frame that draws
  // row 20 again can tell that anything was written there.
  const std::string mark = "\0337\033[20;1HMARK\0338";
  if (write(STDOUT_FILENO, mark.data(), mark.size()) != ssize_t(mark.size())) std::abort();
  console.Refresh();
  const struct {
    int column;
    const char* text;
  } changes[] = {{2, "ab"}, {7, "c"}, {30, "d"}};
  for (const auto& change : changes) {
    console.SetCursorPosition(6, change.column);
    console.PrintText(change.text, false);
  }
  console.SetCursorPosition(7, 1);
  console.Refresh();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "draw";
  const long count = mode == "echo" && argc > 2 ? std::stol(argv[2]) : -1;
  return trijam::RunProcess(trijam::WordsAfterName(argc, argv), [&](trijam::Runtime& runtime) {
    Console& console = runtime.TheConsole();
    console.ClearScreen();
    if (mode == "draw") {
      Draw(console);
    } else if (mode == "glyphs") {
      Glyphs(console);
    } else if (mode == "prompt") {
      Prompt(console, runtime.TheTerminal());
    } else if (mode == "spin") {
      Spin(console);
    } else if (mode == "many") {
      Many(console);
    } else if (mode == "frames") {
      Frames(console);
    } else if (count >= 0) {
      Echo(console, count);
    } else if (mode == "raise-term") {
      for (const char* line : {"one", "two", "three"}) console.PrintText(line, true);
      raise(SIGTERM);
    } else {
      std::fprintf(stderr, "console_demo: unknown mode %s\n", mode.c_str());
      return 2;
    }
    console.RestoreConsole();
    return 0;
  });
}
