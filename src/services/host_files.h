// HostFiles: the file system of the host, reduced to the few calls the file
// layer needs. Every call reports success as 0 and failure as the host's
// errno value; the file layer alone maps those numbers to ErrorCodes.
// PosixHostFiles is the real one; tests use a fake that keeps files in memory
// and can fail any call with any errno or store fewer bytes than asked.
// Paths are host paths, absolute ("/dir/name") or relative to the process's
// working directory ("./name", "../dir/name"), which the program never
// changes, so that a name is reached however deep that directory lies;
// handles are small integers.
//
// A regular file opened for writing is held for this process from its open
// until this process deletes it with Delete or DeleteHeld or ends: another
// process's open of it for writing fails with EWOULDBLOCK, while this
// process's own opens of it never conflict. The host drops the hold when the
// process ends, so no hold outlives its run.
//
// A private file opened for writing is the process's own from then on: the
// host keeps it open, so that OpenHeld reads it back and DeleteHeld removes
// its name whatever other programs have done to the name meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trijam {

enum class HostOpenMode { kReadOnly, kWriteOnly };

/// How Open reaches the file besides its mode.
struct HostOpenOptions {
  /// kWriteOnly: an empty ordinary file is made when nothing is at the path,
  /// in the same open (a link that leads nowhere makes the file it names).
  bool create = false;
  /// Never through a symbolic link (ELOOP), and only a regular file of the
  /// process's own user with no other link to it (EACCES for anything else,
  /// found on the open handle before anything of the file is changed, and
  /// without waiting for a peer as a FIFO would).
  bool privateFile = false;
};

/// What the host knows of an open handle or an existing path.
struct HostFileInfo {
  std::uint64_t device = 0;  // with inode: the identity of the host file
  std::uint64_t inode = 0;
  bool regularFile = false;
  bool directory = false;
  bool characterDevice = false;
  bool terminal = false;  // a character device that is a terminal
};

struct HostDirectoryEntry {
  std::string name;          // the entry's bytes as the host stores them
  bool regularFile = false;  // an ordinary file, or a link to one
  bool directory = false;    // a directory, or a link to one
};

class HostFiles {
 public:
  virtual ~HostFiles() = default;

  /// Opens the file at `path` as `options` say; never truncates it. A
  /// regular file opened for writing is held (see above): EWOULDBLOCK, with
  /// nothing changed, when another process holds it.
  virtual int Open(const std::string& path, HostOpenMode mode, HostOpenOptions options,
                   int& handle) = 0;
  /// A new handle on the process's own standard input: the same open file,
  /// reading on from where it stands, and never reading ahead of the caller.
  virtual int OpenStandardInput(int& handle) = 0;
  /// Reads up to `size` bytes (possibly fewer); `got` 0 means the end of the data.
  /// Reads of an ordinary file may be served from data the host read ahead.
  virtual int Read(int handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) = 0;
  /// Writes `size` bytes in exactly one host write; `written` may come back
  /// smaller, and the caller sees it. (The POSIX host may make the write
  /// later, together with others, only where that cannot change what any
  /// write reports: posix_host_files.h.)
  virtual int Write(int handle, const std::uint8_t* data, std::size_t size,
                    std::size_t& written) = 0;
  /// Moves the position of `handle` back by `count` bytes that the caller
  /// read but did not use, so whoever shares the open file reads them next;
  /// ESPIPE where the file cannot seek.
  virtual int GiveBack(int handle, std::size_t count) = 0;
  /// Cuts the file at its current position: after the bytes the caller has
  /// read or written so far through this handle.
  virtual int Truncate(int handle) = 0;
  /// Releases the handle; it is released even when the close reports a failure.
  virtual int Close(int handle) = 0;
  /// Removes the entry at `path` (a link itself, never what it leads to);
  /// a file held by this process is released once its entry is gone.
  virtual int Delete(const std::string& path) = 0;
  /// A new handle that reads, from its start, the private file that this
  /// process opened for writing and still holds, `file` by its device and
  /// inode, whatever is at its name now (it may have been deleted, renamed
  /// or replaced); ENOENT when this process holds no such file.
  virtual int OpenHeld(const HostFileInfo& file, int& handle) = 0;
  /// Removes the entry at `path` only while it is the held file `file`
  /// itself (not a link to it); anything else at `path`, or nothing, is left
  /// as it is and reported as success. The hold ends unless the removal
  /// failed.
  virtual int DeleteHeld(const std::string& path, const HostFileInfo& file) = 0;
  /// The entries of the directory at `path` (without "." and ".."), in the
  /// host's order.
  virtual int ListDirectory(const std::string& path, std::vector<HostDirectoryEntry>& entries) = 0;
  /// The working directory as an absolute host path.
  virtual int WorkingDirectory(std::string& path) = 0;
  /// What the host knows of an open handle.
  virtual int Identify(int handle, HostFileInfo& info) = 0;
  /// What the host knows of a path (links followed); ENOENT when nothing is there.
  virtual int Inspect(const std::string& path, HostFileInfo& info) = 0;
  /// Switches a terminal handle to raw mode (no translation of control
  /// characters, no echo, no line editing; the keys that send signals still
  /// send them); RestoreMode puts back the mode it had before. Close also
  /// puts it back when the caller did not, and so does every end of the run.
  virtual int MakeRaw(int handle) = 0;
  virtual int RestoreMode(int handle) = 0;
};

}  // namespace trijam
