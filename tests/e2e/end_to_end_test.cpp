/*
 * Starts the programs under test and gives the fixture's file verbs their directory. Redirected
 * runs go through RunProgram and terminal runs through a TmuxScreen. Both take dir_ as it is at
 * the call, so UseDirectory must come before the files are written and the run is started.
 */
#include "e2e/end_to_end_test.h"

#include <pwd.h>
#include <unistd.h>

#include <utility>

namespace trijam::testing {

std::vector<std::string> ConverterArgv(const std::vector<std::string>& words) {
  std::vector<std::string> argv = {kConverter};
  argv.insert(argv.end(), words.begin(), words.end());
  return argv;
}

// An empty vector means no prefix is needed, while nullopt means the test cannot run unprivileged
// here; only nullopt sets `why`.
std::optional<std::vector<std::string>> UnprivilegedPrefix(std::string& why) {
  if (geteuid() != 0) return std::vector<std::string>{};
  if (getpwnam("nobody") == nullptr) {
    why = "running as root and there is no user nobody";
    return std::nullopt;
  }
  const std::vector<std::string> prefix = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                           "--clear-groups"};
  // The converter without words shows its usage and ends with 2.
  std::vector<std::string> probe = prefix;
  probe.push_back(kConverter);
  // A trial run, because finding the user does not prove that setpriv can switch to it and still
  // start the converter.
  const ProgramResult result = RunProgram(probe);
  if (result.exitStatus != 2) {
    why = "running as root and the converter cannot be started as nobody with setpriv (status " +
          std::to_string(result.exitStatus) + ": " + result.err + ")";
    return std::nullopt;
  }
  return prefix;
}

void EndToEndTest::WriteFile(const std::string& name, const std::string& bytes) const {
  // The qualifier is needed: inside the class the plain name finds this member, which hides the
  // free function.
  testing::WriteFile(dir_ / name, bytes);
}

std::string EndToEndTest::FileBytes(const std::string& name) const {
  return testing::FileBytes(dir_ / name);
}

std::set<std::string> EndToEndTest::Files(const std::filesystem::path& dir) const {
  return FileNames(dir.empty() ? dir_ : dir);
}

ProgramResult EndToEndTest::Run(const std::vector<std::string>& argv,
                                ProgramOptions options) const {
  // Replaces any working directory the caller set in `options`.
  options.workingDir = dir_.string();
  return RunProgram(argv, options);
}

ProgramResult EndToEndTest::RunConverter(const std::vector<std::string>& words) const {
  return Run(ConverterArgv(words));
}

std::future<ProgramResult> EndToEndTest::RunInBackground(const std::vector<std::string>& argv,
                                                         ProgramOptions options) const {
  options.workingDir = dir_.string();
  // The lambda owns copies of both arguments, so the caller's may go away first. The future's
  // destructor waits for the run, so dropping the result blocks.
  return std::async(std::launch::async,
                    [argv, options = std::move(options)] { return RunProgram(argv, options); });
}

void EndToEndTest::Start(TmuxScreen& screen, const std::vector<std::string>& argv, int width,
                         int height) const {
  screen.RunProgram(argv, dir_.string(), {}, width, height);
}

void EndToEndTest::StartShell(TmuxScreen& screen, const std::string& commandLine) const {
  screen.Run(commandLine, dir_.string());
}

int EndToEndTest::RunConverterOnScreen(TmuxScreen& screen, const std::vector<std::string>& words,
                                       bool answerPrompt) const {
  Start(screen, ConverterArgv(words));
  const bool ended = answerPrompt ? screen.AnswerKeyPrompt() : screen.WaitForExit();
  // -1 lies outside the exit statuses 0 to 255, so a timeout cannot match an expected status.
  return ended ? screen.ExitStatus() : -1;
}

}  // namespace trijam::testing
