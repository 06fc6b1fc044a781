// ProgramRun: runs a program as a child process with its standard output
// captured, for end-to-end tests that look at the exact bytes a run writes
// and at its exit status. Standard output goes to a pipe (or to a file when
// asked), standard error to a pipe of its own, standard input comes from
// /dev/null unless the test gives bytes for it. The child is killed when it
// outlives the timeout.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace trijam::testing {

struct ProgramOptions {
  /// Directory the program runs in; empty for the test's own.
  std::string workingDir;
  /// Changes to the inherited environment: "NAME=value" sets, "NAME" alone
  /// removes.
  std::vector<std::string> environment;
  /// Bytes for standard input; without it standard input is /dev/null.
  std::optional<std::string> input;
  /// When set, standard output goes to this file (created or truncated)
  /// instead of a pipe; `ProgramResult::out` holds the file's bytes after
  /// the run.
  std::optional<std::string> stdoutFile;
  /// The child is sent SIGKILL when it runs longer than this (scaled:
  /// deadline.h).
  std::chrono::milliseconds timeout{60000};
};

struct ProgramResult {
  std::string out;        // every byte written to standard output, in order
  std::string err;        // every byte written to standard error
  int exitStatus = -1;    // the exit status, or 128 + N after signal N
  int termSignal = 0;     // the signal that ended the child, 0 when it exited
  bool timedOut = false;  // the child was killed for running too long
};

/// Runs `argv` (argv[0] is the path of the program, not searched in PATH
/// unless it has no slash) and waits for it to end.
ProgramResult RunProgram(const std::vector<std::string>& argv, const ProgramOptions& options = {});

/// `text` quoted for /bin/sh as one word.
std::string ShellQuote(const std::string& text);

}  // namespace trijam::testing
