/*
 * Drives a private tmux server by running one tmux client per request and parsing what it prints.
 * Questions about the screen, cursor and title go through Tmux, most single values by way of
 * Format. The input modes are read from the pane's terminal device, and the exit status from a
 * file that the holder shell in the pane writes. Run has to come first, because it creates the
 * session that the other requests address. Waiting is polling throughout: the wait methods repeat
 * these same queries until one succeeds or time runs out.
 */
#include "e2e/tmux_screen.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "e2e/program_run.h"
#include "support/deadline.h"
#include "support/process_state.h"

namespace trijam::testing {
namespace {

using Clock = std::chrono::steady_clock;
const char* const kTarget = "main";

// The environment of every tmux client we start, and therefore of the
// server and its pane: a UTF-8 locale and no trace of an outer tmux.
const std::vector<std::string> kTmuxEnvironment = {"LANG=C.UTF-8", "LC_ALL", "LC_CTYPE", "TMUX",
                                                   "TMUX_PANE"};

}  // namespace

TmuxScreen::TmuxScreen() {
  static std::atomic<int> counter{0};
  // The process id separates test processes running side by side, the counter separates instances
  // within one process, and the clock digits guard against a server left over from an earlier
  // process with the same id.
  serverName_ = "trijam-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
                std::to_string(Clock::now().time_since_epoch().count() % 1000000);
  configFile_ = (configDir_.Path() / "tmux.conf").string();
  statusFile_ = (configDir_.Path() / "status").string();
  // The pane must outlive its command without tmux writing over it, and
  // have the window's full size (no status line).
  std::ofstream(configFile_) << "set-option -g remain-on-exit on\n"
                                "set-option -g remain-on-exit-format \"\"\n"
                                "set-option -g status off\n"
                                "set-option -g default-terminal \"tmux-256color\"\n";
}

TmuxScreen::~TmuxScreen() {
  // This goes around Tmux, which throws on a non-zero status: kill-server fails when Run was never
  // called, and an exception must not leave a destructor. The qualified testing::RunProgram is
  // needed because the member of that name hides the free function.
  ProgramOptions options;
  options.environment = kTmuxEnvironment;
  testing::RunProgram({"tmux", "-L", serverName_, "kill-server"}, options);
}

std::string TmuxScreen::Tmux(const std::vector<std::string>& arguments) {
  // tmux reads the -f file only when a server starts, so it matters for the client that brings the
  // server up and is ignored by later ones.
  std::vector<std::string> argv = {"tmux", "-u", "-L", serverName_, "-f", configFile_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProgramOptions options;
  options.environment = kTmuxEnvironment;
  ProgramResult result = testing::RunProgram(argv, options);
  // The message names the tmux subcommand, so `arguments` must hold at least one word.
  if (result.exitStatus != 0) {
    throw std::runtime_error("tmux " + arguments.front() + " failed: " + result.err);
  }
  return result.out;
}

void TmuxScreen::Run(const std::string& commandLine, const std::string& workingDir,
                     const std::vector<std::string>& environment, int width, int height) {
  std::vector<std::string> arguments = {
      "new-session",          "-d", "-s",       kTarget, "-x",          std::to_string(width), "-y",
      std::to_string(height), "-c", workingDir, "-e",    "LANG=C.UTF-8"};
  for (const std::string& entry : environment) {
    arguments.push_back("-e");
    arguments.push_back(entry);
  }
  // The holder: runs the command line in a shell of its own, writes its
  // status, and keeps the pane open without writing anything. Its own
  // messages (such as "Terminated") go nowhere, and Ctrl-C does not end it.
  // The command line's shell gets the pane as its standard error inside a
  // subshell: a shell that redirects a command itself writes its message
  // about how that command ended through the redirection.
  const std::string holder =
      "trap : INT QUIT; exec 3>&2 2>/dev/null; (exec 2>&3 3>&-; exec /bin/sh -c \"$1\");"
      " printf %s $? >" +
      ShellQuote(statusFile_) + "; exec sleep 2147483647";
  // The "sh" becomes $0 and the command line becomes $1 of the holder, so the command line needs
  // no quoting inside the holder's text.
  arguments.insert(arguments.end(), {"/bin/sh", "-c", holder, "sh", commandLine});
  // A server that is just starting can fail to come up; try again.
  for (int attempt = 1;; ++attempt) {
    try {
      Tmux(arguments);
      return;
    } catch (const std::runtime_error&) {
      // The third failure goes to the caller, so there are at most two pauses.
      if (attempt == 3) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

void TmuxScreen::RunProgram(const std::vector<std::string>& argv, const std::string& workingDir,
                            const std::vector<std::string>& environment, int width, int height) {
  // With exec the program replaces the shell that would have run it, so the recorded status is the
  // program's own and no extra shell stands between it and the holder.
  std::string commandLine = "exec";
  for (const std::string& word : argv) commandLine += " " + ShellQuote(word);
  Run(commandLine, workingDir, environment, width, height);
}

void TmuxScreen::Resize(int width, int height) {
  Tmux({"resize-window", "-t", kTarget, "-x", std::to_string(width), "-y", std::to_string(height)});
}

std::string TmuxScreen::Format(const std::string& format) {
  // The line feed tmux prints after the value has to go, since callers compare the result with "1"
  // or open it as a path.
  return TrimmedRight(Tmux({"display-message", "-p", "-t", kTarget, format}));
}

bool TmuxScreen::WaitForExit(std::chrono::milliseconds timeout) {
  return PollUntil(timeout, [&] { return ExitStatus() >= 0; });
}

bool TmuxScreen::WaitForText(const std::string& text, std::chrono::milliseconds timeout) {
  return PollUntil(timeout, [&] {
    for (const std::string& row : Rows()) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  });
}

bool TmuxScreen::PressUntilExit(const std::string& key, std::chrono::milliseconds timeout) {
  // This wait doubles as the pause before the first key, and a program that ends by itself gets no
  // key at all.
  if (WaitForExit(kKeyPromptPause)) return true;
  // Each press gets a moment to be taken before the next one.
  return PollUntil(
      timeout,
      [&] {
        if (ExitStatus() >= 0) return true;
        SendKeys({key});
        return false;
      },
      std::chrono::milliseconds(200));
}

bool TmuxScreen::AnswerKeyPrompt(const std::string& prompt, const std::string& key) {
  return WaitForText(prompt) && PressUntilExit(key);
}

std::vector<std::string> TmuxScreen::Rows() {
  std::istringstream capture(Tmux({"capture-pane", "-p", "-t", kTarget}));
  std::vector<std::string> rows;
  for (std::string line; std::getline(capture, line);) rows.push_back(TrimmedRight(line));
  // Fitting the list to the pane's height gives each screen row an entry, empty if need be, so row
  // numbers stay valid.
  const int height = std::stoi(Format("#{pane_height}"));
  rows.resize(std::size_t(height));
  return rows;
}

std::string TmuxScreen::Row(int row) {
  std::vector<std::string> rows = Rows();
  if (row < 1 || row > int(rows.size())) throw std::out_of_range("no such row");
  return rows[std::size_t(row - 1)];
}

std::string TmuxScreen::Text() { return NumberedRows(Rows()); }

std::string TmuxScreen::RowsWithAttributes() {
  return Tmux({"capture-pane", "-p", "-e", "-t", kTarget});
}

::testing::AssertionResult TmuxScreen::InNormalColour() {
  // The capture holds SGR sequences of single numbers, as tmux writes them.
  const std::string capture = RowsWithAttributes();
  // 39 and 49 are the SGR codes for the default colours. Both values carry over from cell to cell
  // and from row to row until a sequence changes them.
  int foreground = 39;
  int background = 49;
  for (std::size_t i = 0; i < capture.size(); ++i) {
    if (capture[i] == '\x1b') {
      const std::size_t end = capture.find('m', i);
      if (capture.compare(i, 2, "\x1b[") != 0 || end == std::string::npos) {
        return ::testing::AssertionFailure() << "unexpected sequence at " << i;
      }
      // For "\x1b[40m" the substring is "40", which sets the background. A code outside 40 to 49
      // lands in the foreground, so a visible character passes only if the last such code was 37.
      const int code = std::stoi(capture.substr(i + 2, end - i - 2));
      (code >= 40 && code <= 49 ? background : foreground) = code;
      i = end;
      continue;
    }
    if (capture[i] == '\n') continue;
    // A space shows only its background, so its foreground is not checked.
    if (background != 40 || (capture[i] != ' ' && foreground != 37)) {
      return ::testing::AssertionFailure()
             << "colour " << foreground << "/" << background << " at " << i << ": " << capture;
    }
  }
  return ::testing::AssertionSuccess();
}

CursorPlace TmuxScreen::Cursor() {
  std::istringstream place(Format("#{cursor_x} #{cursor_y}"));
  CursorPlace cursor;
  place >> cursor.column >> cursor.row;
  // tmux counts from 0 and prints the column first: "3 0" becomes row 1, column 4.
  return {cursor.row + 1, cursor.column + 1};
}

bool TmuxScreen::CursorVisible() { return Format("#{cursor_flag}") == "1"; }

int TmuxScreen::ExitStatus() {
  std::ifstream file(statusFile_);
  int status = -1;
  // The redirection creates the file before printf fills it, so an empty file counts as still
  // running, just like a missing one.
  if (!(file >> status)) return -1;
  return status;
}

TmuxScreen::Modes TmuxScreen::TerminalModes() {
  const std::string tty = Format("#{pane_tty}");
  // O_NOCTTY keeps the pane's terminal from becoming the test process's controlling terminal.
  const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + tty);
  termios modes{};
  const int got = tcgetattr(fd, &modes);
  close(fd);
  if (got != 0) throw std::runtime_error("cannot read the modes of " + tty);
  return {(modes.c_lflag & ECHO) != 0, (modes.c_lflag & ICANON) != 0, (modes.c_lflag & ISIG) != 0};
}

::testing::AssertionResult TmuxScreen::PutBack() {
  const bool cursorShown = CursorVisible();
  const Modes modes = TerminalModes();
  if (cursorShown && modes.echo && modes.canonical && modes.signals) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "cursor " << (cursorShown ? "shown" : "hidden") << ", echo " << modes.echo
         << ", canonical " << modes.canonical << ", signals " << modes.signals;
}

std::string TmuxScreen::TerminalSettings() {
  const ProgramResult result = testing::RunProgram({"stty", "-a", "-F", Format("#{pane_tty}")});
  if (result.exitStatus != 0) throw std::runtime_error("stty failed: " + result.err);
  return result.out;
}

bool TmuxScreen::OutputStopped() {
  const std::string tty = Format("#{pane_tty}");
  const int fd = open(tty.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + tty);
  const char nul = '\0';
  ssize_t written;
  do {
    written = write(fd, &nul, 1);
  } while (written < 0 && errno == EINTR);
  // Saved first because close may change errno.
  const int error = errno;
  close(fd);
  if (written < 0 && error != EAGAIN) throw std::runtime_error("cannot write to " + tty);
  // Only EAGAIN gets here with a negative result, meaning the terminal had no room for the byte.
  return written < 0;
}

std::string TmuxScreen::Title() { return Format("#{pane_title}"); }

void TmuxScreen::SendText(const std::string& text) {
  // With -l, "Enter" is typed as five letters instead of pressing the key.
  Tmux({"send-keys", "-t", kTarget, "-l", text});
}

void TmuxScreen::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"send-keys", "-t", kTarget};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  Tmux(arguments);
}

namespace {

std::vector<int> ChildrenOf(int pid) {
  std::istringstream file(ProcFile(pid, "task/" + std::to_string(pid) + "/children"));
  std::vector<int> children;
  for (int child; file >> child;) children.push_back(child);
  return children;
}

void SignalLeaves(int pid, int signal) {
  const std::vector<int> children = ChildrenOf(pid);
  // Only processes without children are signalled. If 10 started 11 and 12, and 12 started 13,
  // then 11 and 13 get the signal, while 10 and 12 do not.
  if (children.empty()) {
    kill(pid, signal);
    return;
  }
  for (int child : children) SignalLeaves(child, signal);
}

// The first process called `name` at or below `pid`; -1 when there is none.
int FindProgram(int pid, const std::string& name) {
  // The kernel cuts comm to 15 characters, so a longer `name` finds nothing.
  if (TrimmedRight(ProcFile(pid, "comm")) == name) return pid;
  for (int child : ChildrenOf(pid)) {
    if (const int program = FindProgram(child, name); program > 0) return program;
  }
  return -1;
}

}  // namespace

void TmuxScreen::Signal(int signal) {
  // Below the pane's holder shell: the command line's shell, then its programs.
  for (int child : ChildrenOf(std::stoi(Format("#{pane_pid}")))) SignalLeaves(child, signal);
}

int TmuxScreen::WaitForProgram(const std::string& name, std::chrono::milliseconds timeout) {
  // One lookup is enough: the holder keeps its process id when it turns into sleep.
  const int panePid = std::stoi(Format("#{pane_pid}"));
  int pid = -1;
  PollUntil(timeout, [&] { return (pid = FindProgram(panePid, name)) > 0; });
  return pid;
}

}  // namespace trijam::testing
