// The process on a Linux host: RunProcess wires the converter's process,
// and every test program built like it, in one way, from its standing on
// the host (the standard descriptors, the memory reserve) up to the runtime,
// and ends it.
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "services/host_files.h"
#include "services/posix_held_output.h"
#include "services/runtime.h"

namespace trijam {

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (read
/// for 0, write for 1 and 2), so that no file the program opens can take
/// the number of a standard stream and receive text meant for it. False
/// when one of them stays closed.
bool OpenClosedStandardDescriptors();

/// What a test program changes in the wiring; the converter changes nothing.
struct ProcessOptions {
  /// Whether the host files hold writes behind (posix_held_output.h).
  WriteBehind writeBehind = WriteBehind::kOn;
  /// The file system the runtime works on, made around the real one (to
  /// bring a fault about); the real one when empty.
  std::function<std::unique_ptr<HostFiles>(HostFiles& real)> hostFilesAround;
};

/// What the wired process runs: it gets the runtime and returns the exit
/// status, as runtime.Run(program) does.
using ProcessBody = std::function<int(Runtime&)>;

/// The whole life of the process, in this order: every closed standard
/// descriptor opened on /dev/null, the memory reserve set aside
/// (memory_reserve.h), the terminal on standard input and output with its
/// signal handlers, the host files with write-behind, the runtime on them
/// with `words` (the words after the program's name), and then `body`.
/// Returns the exit status of `body`; a set-up that fails ends with "Out of memory" (7) or
/// "Error during run-time initialization" (1) on standard output.
///
/// An exception that `body` lets out and that is not an allocation failure
/// is a fault of the program itself, not of the host. It ends the process as
/// a signal would: every file closed with the writes held behind for it,
/// the held stream written, the console and the terminal put back (what a
/// channel's block holds and has not flushed is not written); then one line
/// naming the exception goes to standard error and the process aborts
/// (SIGABRT, status 134 to a shell).
int RunProcess(std::span<char* const> words, const ProcessBody& body,
               const ProcessOptions& options = {});

/// The words after the program's name in main's `argc` and `argv`.
inline std::span<char* const> WordsAfterName(int argc, char** argv) {
  return argc > 1 ? std::span<char* const>(argv + 1, std::size_t(argc - 1))
                  : std::span<char* const>();
}

}  // namespace trijam
