// FakeHostFiles: an in-memory HostFiles for tests. It holds ordinary files,
// directories and character devices under absolute paths, a working
// directory (from which a relative path, "." and ".." included, is taken),
// and open handles with their positions. It behaves as POSIX does where the
// tests care (ENOENT, ENOTDIR, EISDIR, EBADF, ESPIPE; a deleted file stays
// readable through handles still open on it; a failed Close still releases
// the handle). It has no symbolic links: a private open refuses anything
// but an ordinary file with EACCES. A private file opened for writing stays
// held, for OpenHeld and DeleteHeld, until Delete or DeleteHeld removes it.
// Standard input is a node of its own choosing, whose position every handle
// on it shares. HoldInAnotherProcess stands for another process holding a
// file: opening it for writing then fails with EWOULDBLOCK; RemoveElsewhere
// for another process removing an entry.
//
// Tests can make calls fail: FailNext fails the nth coming call of a kind,
// FailOnPath fails every call of a kind on one path (for calls on a handle,
// the path it was opened by), and ShortenWrite makes the nth coming Write
// store fewer bytes than asked. Every call is recorded in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/host_files.h"

namespace trijam {

enum class HostCall {
  kOpen,
  kCreate,  // an Open that makes the file when it is missing
  kOpenStandardInput,
  kRead,
  kGiveBack,
  kWrite,
  kTruncate,
  kClose,
  kDelete,
  kOpenHeld,
  kDeleteHeld,
  kListDirectory,
  kWorkingDirectory,
  kIdentify,
  kInspect,
  kMakeRaw,
  kRestoreMode,
};

struct HostCallRecord {
  HostCall call;
  std::string path;  // the absolute path named, or the path the handle was opened by
  int result;        // 0 or the errno returned
};

class FakeHostFiles final : public HostFiles {
 public:
  FakeHostFiles();  // holds "/" only; the working directory is "/"

  // Setting up. Missing parent directories are made on the way.
  void AddFile(const std::string& path, const std::string& bytes = "");
  void AddDirectory(const std::string& path);
  /// A character device; a read takes bytes from `input`, a write appends to
  /// its contents (see FileBytes).
  void AddCharacterDevice(const std::string& path, bool terminal, const std::string& input = "");
  void SetWorkingDirectory(const std::string& path);
  /// Standard input is the node at `path` (added before), standing at
  /// `position`.
  void SetStandardInput(const std::string& path, std::size_t position = 0);
  /// Another process holds the file at `path`: opens of it for writing fail.
  void HoldInAnotherProcess(const std::string& path);
  /// Another process removes the entry at `path`; a file that this process
  /// holds stays held, and handles open on it still reach it.
  void RemoveElsewhere(const std::string& path);

  // Failures.
  /// The `nth` call of `call` from now on (1 = the next) returns `error`
  /// and has no other effect, except that a failed Close releases its handle.
  void FailNext(HostCall call, int error, int nth = 1);
  /// Every call of `call` on `path` returns `error`.
  void FailOnPath(HostCall call, const std::string& path, int error);
  /// The `nth` Write call from now on (failed ones count too) stores at most
  /// `stored` bytes and reports success with that count.
  void ShortenWrite(std::size_t stored, int nth = 1);

  // Looking.
  bool Exists(const std::string& path) const;
  /// The bytes of the file or the written bytes of the device at `path`.
  std::string FileBytes(const std::string& path) const;
  /// True while the terminal at `path` is in raw mode.
  bool IsRaw(const std::string& path) const;
  std::size_t OpenHandleCount() const { return handles_.size(); }
  /// Where standard input stands: the next byte a reader of it gets.
  std::size_t StandardInputPosition() const { return *standardInputPosition_; }
  const std::vector<HostCallRecord>& Calls() const { return calls_; }
  /// How many calls of `call` were made.
  std::size_t CountOf(HostCall call) const;

  int Open(const std::string& path, HostOpenMode mode, HostOpenOptions options,
           int& handle) override;
  int OpenStandardInput(int& handle) override;
  int Read(int handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
  int GiveBack(int handle, std::size_t count) override;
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

 private:
  enum class Kind { kFile, kDirectory, kCharacterDevice };
  struct Node {
    Kind kind = Kind::kFile;
    bool terminal = false;
    bool raw = false;
    bool heldElsewhere = false;
    std::uint64_t inode = 0;
    std::string bytes;  // file contents; written bytes of a device
    std::string input;  // bytes a device still has to deliver
  };
  struct OpenHandle {
    std::shared_ptr<Node> node;
    std::string path;
    HostOpenMode mode;
    std::shared_ptr<std::size_t> position;  // shared by the handles on one open file
  };
  struct FailureRule {
    HostCall call;
    std::string path;  // empty: any path
    int error;
    int remaining;  // matching calls until it fires; -1: fires on every one
  };

  /// Records the call and returns the error a rule gives it, or 0.
  int Begin(HostCall call, const std::string& path);
  /// Begin for a call on `handle`; `open` is null and EBADF is returned for
  /// a handle that is not open.
  int BeginOnHandle(HostCall call, int handle, OpenHandle*& open);
  int End(int result);
  /// `path` as an absolute path with no "." or ".." component.
  std::string Resolved(const std::string& path) const;
  /// 0 and the node at `path`, or ENOENT / ENOTDIR as POSIX would report.
  int Find(const std::string& path, std::shared_ptr<Node>& node) const;
  int FindParent(const std::string& path) const;
  OpenHandle* HandleOf(int handle);
  std::shared_ptr<Node> Make(const std::string& path, Kind kind);

  std::map<std::string, std::shared_ptr<Node>> nodes_;  // by normalised path
  std::map<int, OpenHandle> handles_;
  std::map<std::uint64_t, OpenHandle> held_;  // private files opened for writing, by inode
  std::string workingDirectory_ = "/";
  std::string standardInput_;  // the node standard input is; empty: none
  std::shared_ptr<std::size_t> standardInputPosition_ = std::make_shared<std::size_t>(0);
  std::vector<FailureRule> rules_;
  struct ShortWrite {
    std::size_t stored;
    int remaining;  // Writes until it applies
  };
  std::vector<ShortWrite> shortWrites_;
  std::vector<HostCallRecord> calls_;
  std::uint64_t nextInode_ = 1;
  int nextHandle_ = 3;
};

}  // namespace trijam
