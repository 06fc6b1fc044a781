// EndToEndTest: the fixture of the tests that run real programs. Each test
// has a scratch directory of its own, removed after it, and a working
// directory inside it for its runs; its verbs write and read the files
// there and run programs there, redirected (standard output to a pipe,
// standard input /dev/null) or in a TmuxScreen.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "e2e/tmux_screen.h"
#include "support/scratch_dir.h"

namespace trijam::testing {

/// The converter as built, and its file name (the name of its process).
inline const std::string kConverter = TRIJAM_BINARY;
inline const std::string kConverterName = std::filesystem::path(kConverter).filename().string();
/// The converter with `words`, as an argv.
std::vector<std::string> ConverterArgv(const std::vector<std::string>& words);
/// The path of the test program `name` (tests/programs/NAME.cpp).
inline std::string TestProgram(const std::string& name) {
  return std::string(TRIJAM_TEST_PROGRAMS_DIR) + "/" + name;
}
/// The test programs that run the converter under host limits, and with a
/// host fault (or write-behind off).
inline const std::string kLimitedExec = TestProgram("limited_exec");
inline const std::string kFaultConverter = TestProgram("fault_converter");
/// The command that runs the converter with `words`.
std::vector<std::string> ConverterArgv(const std::vector<std::string>& words);
/// The command that runs, in the debug build, the tests that a build with
/// the sanitizers skips; their skip messages name it, as the README does.
inline constexpr const char* kSanitizerSkippedTestsCommand =
    "cmake --preset debug && cmake --build build/debug --target trijam_e2e_tests && "
    "ctest --test-dir build/debug -R 'RealFaults.TooManyOpenFiles|TightAddressSpace' "
    "--output-on-failure";
/// The words that start a program as a user whom permissions bind: setpriv
/// to nobody when the tests run as root, none otherwise; nothing, and why in
/// `why`, when that is impossible here.
std::optional<std::vector<std::string>> UnprivilegedPrefix(std::string& why);

class EndToEndTest : public ::testing::Test {
 protected:
  EndToEndTest() { UseDirectory("run"); }

  /// A fresh, empty working directory `name` for the runs that follow (one
  /// for each case of a table).
  void UseDirectory(const std::string& name) { dir_ = scratch_.MakeDirectory(name); }
  const std::filesystem::path& Dir() const { return dir_; }
  /// Makes `dir` readable but not writable until the test ends.
  void MakeReadOnly(const std::filesystem::path& dir) { scratch_.MakeReadOnly(dir); }

  /// The file verbs of scratch_dir.h, on names in the working directory.
  void WriteFile(const std::string& name, const std::string& bytes) const;
  void WriteFiles(const FileMap& files) const { testing::WriteFiles(dir_, files); }
  std::string FileBytes(const std::string& name) const;
  /// The names in `dir`, the working directory when empty.
  std::set<std::string> Files(const std::filesystem::path& dir = {}) const;
  FileMap FileContents() const { return testing::FileContents(dir_); }

  /// Runs `argv` in the working directory, redirected.
  ProgramResult Run(const std::vector<std::string>& argv, ProgramOptions options = {}) const;
  /// Runs the converter with `words` in the working directory, redirected.
  ProgramResult RunConverter(const std::vector<std::string>& words) const;
  /// Starts `argv` as Run does, in the working directory of this moment, and
  /// lets it run in the background; the result comes when it has ended.
  std::future<ProgramResult> RunInBackground(const std::vector<std::string>& argv,
                                             ProgramOptions options = {}) const;
  /// Starts `argv` in `screen`, in the working directory, on a terminal of
  /// `width` x `height` cells.
  void Start(TmuxScreen& screen, const std::vector<std::string>& argv, int width = 80,
             int height = 25) const;
  /// The same for a shell command line.
  void StartShell(TmuxScreen& screen, const std::string& commandLine) const;
  /// Runs the converter with `words` in `screen` to its end, answering its
  /// key prompt when `answerPrompt`; gives the exit status, -1 when the run
  /// did not end in time.
  int RunConverterOnScreen(TmuxScreen& screen, const std::vector<std::string>& words,
                           bool answerPrompt = false) const;

 private:
  ScratchDir scratch_;
  std::filesystem::path dir_;
};

}  // namespace trijam::testing
