// PosixHostFiles: HostFiles on the real POSIX file system. It alone calls
// open, read, write and the other system calls of the file layer.
// Handles are opened close-on-exec and never become a controlling terminal;
// calls interrupted by a signal are retried. Reads of a handle opened here
// that is not a character device are served from a read-ahead buffer of
// kReadAheadSize bytes, one host read per buffer, so a caller's small reads
// add no system calls. Character devices, the handle on standard input and
// handles opened elsewhere (whose position others may share) are read
// directly.
// Each Write is one write(2).
//
// Waiting (posix_waits.h): every Read and Write first hands over what the
// terminal holds that has come due; a read or write of a pipe, FIFO, socket
// or character device that cannot go ahead at once, and the open of a FIFO
// or character device, wait there, so the screen is drawn before the process
// blocks. MakeRaw changes the terminal's modes through the registry of
// posix_terminal_modes.h.
//
// A regular file opened for writing is held with an exclusive flock, taken
// without waiting, on a duplicate handle kept until Delete removes the file
// or the process ends (so the hold outlives the handle the caller closes);
// this process's own files are told by their device and inode and never
// conflict with themselves. On a file system that has no locks, files are
// opened unheld.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <unordered_map>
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
  int ListDirectory(const std::string& path, std::vector<HostDirectoryEntry>& entries) override;
  int WorkingDirectory(std::string& path) override;
  int Identify(int handle, HostFileInfo& info) override;
  int Inspect(const std::string& path, HostFileInfo& info) override;
  int MakeRaw(int handle) override;
  int RestoreMode(int handle) override;

 private:
  struct HandleState;
  /// The state of a handle opened here: its read-ahead and saved terminal mode.
  /// Handles opened elsewhere (standard input, say) get a state on first use.
  HandleState& StateOf(int handle);
  /// The same, with whether its reads and writes may wait learned.
  HandleState& KnownStateOf(int handle);
  int DropReadAhead(int handle, HandleState& state);

  /// A regular file this process holds: its identity and the duplicate
  /// handle whose open file carries the lock.
  struct HeldFile {
    dev_t device;
    ino_t inode;
    int keeper;
  };
  int Hold(int handle, const std::string& path, bool followLinks, dev_t device, ino_t inode);
  void Release(dev_t device, ino_t inode);

  std::unordered_map<int, std::unique_ptr<HandleState>> handles_;
  std::vector<HeldFile> held_;
};

}  // namespace trijam
