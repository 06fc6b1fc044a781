// TmuxScreen: a real terminal for end-to-end tests. Each instance starts a
// private tmux server (its own socket name and configuration) with one pane
// of the given size, runs one command line in it with LANG=C.UTF-8, and lets
// the test read the screen (capture-pane), the cursor, the terminal's modes
// and the exit status, type keys and send signals. When the command line
// ends, its status is recorded and the pane is held open with nothing more
// written to it (no shell message, no "Pane is dead" line), so the final
// screen, cursor and modes are exactly as the command left them. The
// destructor kills the server. Timeouts are scaled (deadline.h).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/program_texts.h"
#include "support/scratch_dir.h"
#include "support/screen_text.h"

namespace trijam::testing {

/// Longer than the pause a program makes after showing its key prompt and
/// before it reads a key: a key typed in that pause is echoed by the
/// terminal and then discarded.
inline constexpr std::chrono::milliseconds kKeyPromptPause{400};

class TmuxScreen {
 public:
  TmuxScreen();
  ~TmuxScreen();
  TmuxScreen(const TmuxScreen&) = delete;
  TmuxScreen& operator=(const TmuxScreen&) = delete;

  /// Starts `commandLine` (run by /bin/sh -c) in a new pane of
  /// width x height cells, in `workingDir`, with LANG=C.UTF-8 (LC_ALL and
  /// LC_CTYPE removed) and the extra "NAME=value" entries of `environment`.
  /// Call once per instance.
  void Run(const std::string& commandLine, const std::string& workingDir,
           const std::vector<std::string>& environment = {}, int width = 80, int height = 25);
  /// The same for a program and its arguments, each quoted as one word.
  void RunProgram(const std::vector<std::string>& argv, const std::string& workingDir,
                  const std::vector<std::string>& environment = {}, int width = 80,
                  int height = 25);
  /// Gives the pane's window a new size, as a user dragging it would.
  void Resize(int width, int height);

  /// Waits until the command line has ended; false when `timeout` passed.
  bool WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  /// Waits until some row contains `text`; false when `timeout` passed.
  bool WaitForText(const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
  /// Presses `key` (a tmux key name) after kKeyPromptPause, and again at
  /// short intervals until the command line ends, since a program that
  /// waits for a key first discards the keys typed before; false when it
  /// has not ended after `timeout`.
  bool PressUntilExit(const std::string& key = "Space",
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  /// Waits for `prompt` to show, then presses `key` until the command line
  /// ends; false when either takes too long.
  bool AnswerKeyPrompt(const std::string& prompt = kKeyPrompt, const std::string& key = "Space");

  /// Every row of the pane as UTF-8 text, trailing blanks removed.
  std::vector<std::string> Rows();
  /// Row `row` (1-based) the same way.
  std::string Row(int row);
  /// The rows numbered and joined by line feeds, for failure messages.
  std::string Text();
  /// The pane with its colour and attribute sequences (capture-pane -e).
  std::string RowsWithAttributes();
  /// Success when every cell stands on a black background and every
  /// visible character is light grey (the console's normal colour).
  ::testing::AssertionResult InNormalColour();
  /// Where the terminal's cursor is.
  CursorPlace Cursor();
  /// True when the terminal's cursor is shown.
  bool CursorVisible();
  /// The pane terminal's input modes now.
  struct Modes {
    bool echo = false;       // typed characters are echoed
    bool canonical = false;  // line editing (ICANON)
    bool signals = false;    // Ctrl-C and friends raise signals (ISIG)
  };
  Modes TerminalModes();
  /// Success when the terminal is as a program must leave it: the cursor
  /// shown, typed characters echoed, line editing and signal keys on.
  ::testing::AssertionResult PutBack();
  /// Every setting of the pane's terminal as `stty -a` lists it.
  std::string TerminalSettings();
  /// True when the pane's terminal holds its output stopped (Ctrl-S): it
  /// has no room for a NUL byte, which a terminal ignores when it takes it.
  bool OutputStopped();
  /// The pane's title: the host's name until a program sets another.
  std::string Title();

  /// The exit status of the ended command line as the shell reports it
  /// (128 + N after signal N); -1 while it runs.
  int ExitStatus();

  /// Types `text` literally into the pane.
  void SendText(const std::string& text);
  /// Sends tmux key names ("Enter", "C-c", "Space").
  void SendKeys(const std::vector<std::string>& keys);
  /// Sends `signal` to the program running in the pane: every process
  /// below the pane's shells that has started no process of its own.
  void Signal(int signal);
  /// The process id of the program called `name` (its file name, as
  /// /proc/PID/comm shows it) running below the pane, once it has started;
  /// -1 when none has after `timeout`.
  int WaitForProgram(const std::string& name,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

  /// Runs a tmux command on this server and returns its standard output.
  std::string Tmux(const std::vector<std::string>& arguments);

 private:
  std::string Format(const std::string& format);
  ScratchDir configDir_{"trijam-tmux"};
  std::string serverName_;
  std::string configFile_;
  std::string statusFile_;
};

}  // namespace trijam::testing
