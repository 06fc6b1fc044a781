// PosixHostFiles: HostFiles on the real POSIX file system, each call made
// at once: open, read, write and the other system calls of the file layer
// are made here, all but those of the writes held behind
// (posix_write_behind.h). Handles are opened close-on-exec and never become
// a controlling terminal. Reads of a handle opened here
// that is not a character device are served from a read-ahead buffer of
// kReadAheadSize bytes, one host read per buffer, so a caller's small reads
// add no system calls. Character devices, the handle on standard input and
// handles opened elsewhere (whose position others may share) are read
// directly.
//
// Held output is not its part: the runtime reaches it through
// WriteBehindHostFiles (posix_held_output.h), which holds writes behind and
// flushes them before the other calls.
//
// Waiting (posix_waits.h): a read or write of a pipe, FIFO, socket or
// character device that cannot go ahead at once, and the open of a FIFO or
// character device, wait there, so the screen is drawn before the process
// blocks; a call that a signal interrupts goes again once the program has
// acted on it. MakeRaw changes the terminal's modes through the registry of
// posix_terminal_modes.h.
//
// A regular file opened for writing is held with an exclusive flock, taken
// without waiting, on a duplicate handle kept until Delete or DeleteHeld
// removes the file or the process ends (so the hold outlives the handle the
// caller closes); this process's own files are told by their device and
// inode and never conflict with themselves. On a file system that has no
// locks, files are opened unheld, except that a private file is still kept
// open. A private file is opened for reading and writing, so that OpenHeld
// can hand out a duplicate of the kept handle; such a handle reads at a
// position of its own (pread), apart from the position the kept handle
// shares with the handle that writes the file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "services/host_files.h"

namespace trijam {

class PosixHostFiles final : public HostFiles {
 public:
  static constexpr std::size_t kReadAheadSize = std::size_t{64} * 1024;

  PosixHostFiles();
  /// Puts back every terminal still in raw mode and releases every held
  /// file; closes no handle of the caller's.
  ~PosixHostFiles() override;
  PosixHostFiles(const PosixHostFiles&) = delete;
  PosixHostFiles& operator=(const PosixHostFiles&) = delete;

  int Open(const std::string& path, HostOpenMode mode, HostOpenOptions options,
           int& handle) override;
  int OpenStandardInput(int& handle) override;
  int GiveBack(int handle, std::size_t count) override;
  int Read(int handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
  int Write(int handle, const std::uint8_t* data, std::size_t size, std::size_t& written) override;
  int Truncate(int handle) override;
  int Close(int handle) override;
  int Delete(const std::string& path) override;
  int OpenHeld(const HostFileInfo& file, int& handle) override;
  int DeleteHeld(const std::string& path, const HostFileInfo& file) override;
  int ListDirectory(const std::string& path, std::vector<HostDirectoryEntry>& entries) override;
  int WorkingDirectory(std::string& path) override;
  int Identify(int handle, HostFileInfo& info) override;
  int Inspect(const std::string& path, HostFileInfo& info) override;
  int MakeRaw(int handle) override;
  int RestoreMode(int handle) override;

  /// Whether a Read of `size` bytes from `handle` now goes to the host,
  /// rather than being served from the read-ahead.
  bool ReadsFromHost(int handle, std::size_t size) const;
  /// Whether `handle` was opened here on a regular file.
  bool IsRegularFile(int handle) const;

 private:
  struct HandleState;
  /// The state of a handle opened here: its read-ahead and saved terminal mode.
  /// Handles opened elsewhere (standard input, say) get a state on first use.
  HandleState& StateOf(int handle);
  std::unique_ptr<HandleState>& SlotOf(int handle);
  /// The state of `handle` when it has one; null otherwise.
  HandleState* FoundStateOf(int handle) const;
  /// The same, with whether its reads and writes may wait learned.
  HandleState& KnownStateOf(int handle);
  int DropReadAhead(int handle, HandleState& state);
  /// A new handle on the open file of `source`, with its state learned; with
  /// `ownPosition` it reads ahead, at a position of its own (pread).
  int Duplicate(int source, bool ownPosition, int& handle);

  /// A regular file this process holds: its identity and the duplicate
  /// handle whose open file carries the lock (when the file system has
  /// locks); a private file's handle can also read.
  struct HeldFile {
    dev_t device;
    ino_t inode;
    int keeper;
    bool privateFile;
  };
  int Hold(int handle, const std::string& path, bool privateFile, dev_t device, ino_t inode);
  void Release(dev_t device, ino_t inode);

  /// The state of each handle a state was made for, at its number.
  std::vector<std::unique_ptr<HandleState>> handles_;
  std::unique_ptr<HandleState> strayState_;  // for a negative number
  std::vector<HeldFile> held_;
};

}  // namespace trijam
