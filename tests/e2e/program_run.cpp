/*
 * Runs a child process and collects its output, feeding its input at the same time. RunProgram
 * prepares arguments, environment and descriptors before the fork, and the child only wires them
 * up and calls exec. The parent then serves the pipes from one poll loop until both outputs reach
 * their end, and afterwards reaps the child. One deadline covers both phases, and missing it kills
 * the child.
 */
#include "e2e/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/deadline.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace trijam::testing {
namespace {

// The child's environment: ours with the requested changes applied.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) result.emplace_back(*entry);
  for (const std::string& change : changes) {
    std::string name = change.substr(0, change.find('='));
    // The comparison includes the equals sign, so a change to "TERM" leaves "TERMINFO=..." alone.
    // Dropping the old entry first means the last change to a name wins.
    std::erase_if(result, [&](const std::string& entry) {
      return entry.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (change.find('=') != std::string::npos) result.push_back(change);
  }
  return result;
}

// The pointers lead into `texts`, which must outlive them and stay unmodified. The closing null is
// how exec finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Close-on-exec keeps the parent's pipe ends out of the new program; a child holding the write end
// of its own input would never see it end.
void MakePipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

// Resetting to -1 makes a second call harmless and marks the slot as finished for the poll loop.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// In the child after fork: only async-signal-safe calls until exec.
[[noreturn]] void StartChild(char* const* argv, char* const* envp, const char* workingDir, int inFd,
                             int outFd, int errFd) {
  if (workingDir != nullptr && chdir(workingDir) != 0) _exit(126);
  // dup2 clears close-on-exec on the copies, so just 0, 1 and 2 of these descriptors survive exec.
  if (dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0) _exit(126);
  // An ignored signal stays ignored across exec, so the default is restored for the new program.
  signal(SIGPIPE, SIG_DFL);
  execvpe(argv[0], argv, envp);
  // Reached only when exec fails; _exit avoids flushing stdio buffers copied from the parent.
  _exit(127);
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, const ProgramOptions& options) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = ChildEnvironment(options.environment);
  // Built before the fork because allocating memory is not allowed in the child.
  std::vector<char*> argPointers = Pointers(args);
  std::vector<char*> envPointers = Pointers(env);

  int inPipe[2] = {-1, -1};
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  int inFd = -1;
  if (options.input) {
    MakePipe(inPipe);
    inFd = inPipe[0];
  } else {
    inFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  int outFd = -1;
  if (options.stdoutFile) {
    outFd = open(options.stdoutFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outFd < 0) throw std::runtime_error("cannot create " + *options.stdoutFile);
  } else {
    MakePipe(outPipe);
    outFd = outPipe[1];
  }
  MakePipe(errPipe);

  const char* dir = options.workingDir.empty() ? nullptr : options.workingDir.c_str();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) StartChild(argPointers.data(), envPointers.data(), dir, inFd, outFd, errPipe[1]);

  // The parent must drop its copies of the child's ends, or the reads below would never see end of
  // file.
  CloseFd(inFd);
  CloseFd(outFd);
  CloseFd(errPipe[1]);
  if (options.input) inPipe[0] = -1;  // closed as inFd
  if (!options.stdoutFile) outPipe[1] = -1;

  ProgramResult result;
  int writeFd = inPipe[1];
  // A blocking write of a large input could stall the parent while the child, its output pipe
  // full, waits to be read.
  if (writeFd >= 0) fcntl(writeFd, F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  const std::string input = options.input.value_or("");
  if (writeFd >= 0 && input.empty()) CloseFd(writeFd);
  // With a stdout file the first slot is -1 from the start, and the loop follows standard error
  // alone.
  int readFds[2] = {outPipe[0], errPipe[0]};
  std::string* sinks[2] = {&result.out, &result.err};
  const Deadline deadline(options.timeout);

  while (readFds[0] >= 0 || readFds[1] >= 0) {
    pollfd fds[3];
    int count = 0;
    // poll skips negative descriptors and gives them no events, so closed slots keep their index.
    for (int i = 0; i < 2; ++i) fds[count++] = {readFds[i], POLLIN, 0};
    fds[count++] = {writeFd, POLLOUT, 0};
    const std::chrono::milliseconds left = deadline.Left();
    if (left.count() == 0) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    if (poll(fds, count, int(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, including a hang-up, whose read returns 0 and closes the slot.
      if (readFds[i] < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t got = read(readFds[i], buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, std::size_t(got));
      } else if (got == 0 || errno != EINTR) {
        CloseFd(readFds[i]);
      }
    }
    if (writeFd >= 0 && fds[2].revents != 0) {
      ssize_t put = write(writeFd, input.data() + written, input.size() - written);
      if (put > 0) written += std::size_t(put);
      if (put < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
      // Closing after the last byte is what gives the child its end of input.
      if (written == input.size()) CloseFd(writeFd);
    }
  }
  CloseFd(readFds[0]);
  CloseFd(readFds[1]);
  CloseFd(writeFd);

  // The pipes can close before the child ends; it still gets only the time left.
  int status = 0;
  const auto ended = [&] {
    const pid_t reaped = waitpid(pid, &status, WNOHANG);
    // A failure other than an interruption also counts as ended, since waiting longer could not
    // help.
    return reaped == pid || (reaped < 0 && errno != EINTR);
  };
  if (!result.timedOut && !PollUntil(deadline, ended, std::chrono::milliseconds(2))) {
    kill(pid, SIGKILL);
    result.timedOut = true;
  }
  if (result.timedOut) {
    // SIGKILL cannot be caught, so this waits without a limit; it reaps the child and fetches its
    // status, normally 128 + 9 = 137.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.termSignal = WTERMSIG(status);
    result.exitStatus = 128 + result.termSignal;
  }
  if (options.stdoutFile) result.out = FileBytes(*options.stdoutFile);
  return result;
}

// Nothing is special between single quotes, but a quote cannot appear there, so each one closes
// the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'. Empty text gives '',
// still one word.
std::string ShellQuote(const std::string& text) {
  std::string result = "'";
  for (char c : text) {
    if (c == '\'') {
      result += "'\\''";
    } else {
      result += c;
    }
  }
  return result + "'";
}

}  // namespace trijam::testing
