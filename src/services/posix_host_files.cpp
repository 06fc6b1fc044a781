#include "services/posix_host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "services/posix_terminal_modes.h"
#include "services/posix_waits.h"
#include "services/posix_write_behind.h"

namespace trijam {

struct PosixHostFiles::HandleState {
  bool kindKnown = false;     // set once fstat has told what the handle is
  bool readsAhead = false;    // opened here, not a character device: reads go through `readAhead`
  bool mayWait = false;       // a pipe, FIFO, socket or character device: reads and writes may wait
  bool mayWaitKnown = false;  // `mayWait` has been learned
  struct stat status {};      // what fstat said, valid while `kindKnown`
  std::vector<std::uint8_t> readAhead;  // allocated on the first buffered read
  std::size_t readPos = 0;              // next byte of `readAhead` to hand out
  std::size_t readFill = 0;             // bytes of `readAhead` the last host read stored
  bool rawMode = false;                 // MakeRaw changed the terminal's modes
  bool ownPosition = false;             // a handle of OpenHeld: reads at `position` (pread)
  off_t position = 0;                   // the host position of such a handle
};

namespace {

// A call that a signal interrupted goes again once the program has acted
// on the signal (posix_waits.h).
template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
    AfterInterruption();
  }
}

int Learn(int handle, struct stat& status) { return ::fstat(handle, &status) == 0 ? 0 : errno; }

HostFileInfo InfoOf(const struct stat& status) {
  HostFileInfo info;
  info.device = status.st_dev;
  info.inode = status.st_ino;
  info.regularFile = S_ISREG(status.st_mode);
  info.directory = S_ISDIR(status.st_mode);
  info.characterDevice = S_ISCHR(status.st_mode);
  return info;
}

// A handle that may have no data yet is waited for first (posix_waits.h).
// With `position`, the read is made there and moves it on, not the handle's.
int ReadDirect(int handle, bool mayWait, off_t* position, std::uint8_t* buffer, std::size_t size,
               std::size_t& got) {
  if (mayWait) {
    if (const int error = WaitUntilReady(handle, POLLIN); error != 0) return error;
  }
  const ssize_t count = RetryInterrupted([&] {
    return position != nullptr ? ::pread(handle, buffer, size, *position)
                               : ::read(handle, buffer, size);
  });
  if (count < 0) return errno;
  got = static_cast<std::size_t>(count);
  if (position != nullptr) *position += count;
  return 0;
}

// Whether a read or write of `handle` may have to wait: a pipe, FIFO, socket
// or character device that was not made non-blocking by whoever opened it.
bool MayWait(int handle, const struct stat& status) {
  if (!S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode) && !S_ISCHR(status.st_mode)) {
    return false;
  }
  const int flags = ::fcntl(handle, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) == 0;
}

}  // namespace

PosixHostFiles::PosixHostFiles() = default;

PosixHostFiles::~PosixHostFiles() {
  for (std::size_t handle = 0; handle < handles_.size(); ++handle) {
    const HandleState* state = handles_[handle].get();
    if (state != nullptr && state->rawMode) PutBackTerminalModes(int(handle));
  }
  for (const HeldFile& held : held_) ::close(held.keeper);
}

// Handles are small numbers, so their states are found by number. A number
// the host never gave out (a negative one too) has a state all the same.
std::unique_ptr<PosixHostFiles::HandleState>& PosixHostFiles::SlotOf(int handle) {
  if (handle < 0) return strayState_;
  if (std::size_t(handle) >= handles_.size()) handles_.resize(std::size_t(handle) + 1);
  return handles_[std::size_t(handle)];
}

PosixHostFiles::HandleState* PosixHostFiles::FoundStateOf(int handle) const {
  if (handle < 0) return strayState_.get();
  return std::size_t(handle) < handles_.size() ? handles_[std::size_t(handle)].get() : nullptr;
}

PosixHostFiles::HandleState& PosixHostFiles::StateOf(int handle) {
  std::unique_ptr<HandleState>& state = SlotOf(handle);
  if (!state) state = std::make_unique<HandleState>();
  return *state;
}

PosixHostFiles::HandleState& PosixHostFiles::KnownStateOf(int handle) {
  HandleState& state = StateOf(handle);
  if (!state.mayWaitKnown) {
    struct stat status {};
    state.mayWait = Learn(handle, status) == 0 && MayWait(handle, status);
    state.mayWaitKnown = true;
  }
  return state;
}

// --- Opening and holding ------------------------------------------------------

namespace {

// Hold's report that the path no longer names the file just opened: another
// process deleted or replaced it between the open and the lock.
constexpr int kPathMoved = -1;
// Opens tried while the path keeps changing under the lock; then the file
// counts as held by another process.
constexpr int kOpenAttempts = 8;

// A private file opened for writing is opened for reading as well, so that
// its kept handle can read it back (OpenHeld).
int OpenFlags(HostOpenMode mode, HostOpenOptions options) {
  const int access = mode == HostOpenMode::kReadOnly ? O_RDONLY
                     : options.privateFile           ? O_RDWR
                                                     : O_WRONLY;
  int flags = access | O_CLOEXEC | O_NOCTTY;
  if (options.create && mode == HostOpenMode::kWriteOnly) flags |= O_CREAT;
  // Not waiting makes a FIFO answer at once instead of blocking until a
  // peer opens it, so a private file is refused as soon as it is seen.
  if (options.privateFile) flags |= O_NOFOLLOW | O_NONBLOCK;
  return flags;
}

// A private file must be a regular file of this process's user that no other
// name links to (another name would be written through, another user could
// read it or change it under the run); its handle then blocks as usual. A
// file with no name left (deleted since the open) is for Hold to find out.
int KeepPrivate(int handle, const struct stat& status) {
  if (!S_ISREG(status.st_mode) || status.st_nlink > 1 || status.st_uid != ::geteuid()) {
    return EACCES;
  }
  const int flags = ::fcntl(handle, F_GETFL);
  if (flags < 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

}  // namespace

int PosixHostFiles::Open(const std::string& path, HostOpenMode mode, HostOpenOptions options,
                         int& handle) {
  const int flags = OpenFlags(mode, options);
  for (int attempt = 1;; ++attempt) {
    const int opened = OpenWaiting(path.c_str(), flags, 0666);
    if (opened < 0) {
      // Without waiting, a FIFO with no reader or a device with no unit
      // answers ENXIO: for a private file, simply not a regular file.
      return options.privateFile && errno == ENXIO ? EACCES : errno;
    }
    // Learn now what the handle is, so that reads need no call of their own
    // and Identify can answer from it.
    auto state = std::make_unique<HandleState>();
    int error = Learn(opened, state->status);
    if (error == 0 && options.privateFile) error = KeepPrivate(opened, state->status);
    if (error == 0 && mode == HostOpenMode::kWriteOnly && S_ISREG(state->status.st_mode)) {
      error = Hold(opened, path, options.privateFile, state->status.st_dev, state->status.st_ino);
    }
    if (error != 0) {
      ::close(opened);
      if (error != kPathMoved) return error;
      if (attempt == kOpenAttempts) return EWOULDBLOCK;
      continue;
    }
    state->kindKnown = true;
    state->readsAhead = !S_ISCHR(state->status.st_mode);
    state->mayWait = MayWait(opened, state->status);
    state->mayWaitKnown = true;
    SlotOf(opened) = std::move(state);
    handle = opened;
    return 0;
  }
}

// Takes the lock on the file open at `handle` unless this process holds the
// file already. The path is checked once the lock is won: a run deleting
// its file lets the lock go only after the entry is gone, so a lock won on
// a file no longer at `path` holds nothing, and the open is tried again.
// Where the file system has no locks, only a private file is kept.
int PosixHostFiles::Hold(int handle, const std::string& path, bool privateFile, dev_t device,
                         ino_t inode) {
  for (const HeldFile& held : held_) {
    if (held.device == device && held.inode == inode) return 0;
  }
  if (RetryInterrupted([&] { return ::flock(handle, LOCK_EX | LOCK_NB); }) != 0) {
    if (errno == EWOULDBLOCK) return EWOULDBLOCK;
    if (!privateFile) return 0;  // no locks here: the file stays unheld
  } else {
    struct stat now {};
    if (::fstatat(AT_FDCWD, path.c_str(), &now, privateFile ? AT_SYMLINK_NOFOLLOW : 0) != 0 ||
        now.st_dev != device || now.st_ino != inode) {
      return kPathMoved;
    }
  }
  const int keeper = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (keeper < 0) return errno;
  held_.push_back({device, inode, keeper, privateFile});
  return 0;
}

void PosixHostFiles::Release(dev_t device, ino_t inode) {
  std::erase_if(held_, [&](const HeldFile& held) {
    if (held.device != device || held.inode != inode) return false;
    ::close(held.keeper);
    return true;
  });
}

// The duplicate shares the kept handle's open file, and so its position
// with the handle that writes the file; it reads at a position of its own.
int PosixHostFiles::OpenHeld(const HostFileInfo& file, int& handle) {
  const auto held = std::find_if(held_.begin(), held_.end(), [&](const HeldFile& candidate) {
    return candidate.privateFile && candidate.device == file.device &&
           candidate.inode == file.inode;
  });
  if (held == held_.end()) return ENOENT;
  return Duplicate(held->keeper, true, handle);
}

// Its position is shared with whoever else reads standard input, so it is
// read directly: nothing is taken from it that the caller did not ask for.
int PosixHostFiles::OpenStandardInput(int& handle) {
  return Duplicate(STDIN_FILENO, false, handle);
}

int PosixHostFiles::Duplicate(int source, bool ownPosition, int& handle) {
  const int duplicate = ::fcntl(source, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) return errno;
  auto state = std::make_unique<HandleState>();
  if (const int error = Learn(duplicate, state->status); error != 0) {
    ::close(duplicate);
    return error;
  }
  state->kindKnown = true;
  if (ownPosition) {
    state->readsAhead = true;
    state->mayWaitKnown = true;
    state->ownPosition = true;
  }
  SlotOf(duplicate) = std::move(state);
  handle = duplicate;
  return 0;
}

// Counts from the caller's position: bytes read ahead and not handed out go
// back as well.
int PosixHostFiles::GiveBack(int handle, std::size_t count) {
  HandleState& state = StateOf(handle);
  const std::size_t back = count + (state.readFill - state.readPos);
  if (back == 0) return 0;
  if (state.ownPosition) {
    state.position -= std::min(state.position, static_cast<off_t>(back));
  } else if (::lseek(handle, -static_cast<off_t>(back), SEEK_CUR) < 0) {
    return errno;
  }
  state.readPos = state.readFill = 0;
  return 0;
}

// --- Reading and writing --------------------------------------------------------

bool PosixHostFiles::ReadsFromHost(int handle, std::size_t size) const {
  const HandleState* state = FoundStateOf(handle);
  return state == nullptr || !state->readsAhead || size == 0 || state->readPos == state->readFill;
}

bool PosixHostFiles::IsRegularFile(int handle) const {
  const HandleState* state = FoundStateOf(handle);
  return state != nullptr && state->kindKnown && S_ISREG(state->status.st_mode);
}

int PosixHostFiles::Read(int handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  HandleState& state = KnownStateOf(handle);
  off_t* const position = state.ownPosition ? &state.position : nullptr;
  if (!state.readsAhead || size == 0) {
    return ReadDirect(handle, state.mayWait, position, buffer, size, got);
  }
  if (state.readPos == state.readFill) {
    if (size >= kReadAheadSize) {
      return ReadDirect(handle, state.mayWait, position, buffer, size, got);
    }
    state.readAhead.resize(kReadAheadSize);
    std::size_t filled = 0;
    if (const int error = ReadDirect(handle, state.mayWait, position, state.readAhead.data(),
                                     kReadAheadSize, filled);
        error != 0) {
      return error;
    }
    state.readPos = 0;
    state.readFill = filled;
  }
  got = std::min(size, state.readFill - state.readPos);
  std::memcpy(buffer, state.readAhead.data() + state.readPos, got);
  state.readPos += got;
  return 0;
}

// Moves the host position back to the caller's position, so that writing or
// cutting happens where the caller stands and not where the read-ahead ended.
int PosixHostFiles::DropReadAhead(int handle, HandleState& state) {
  const std::size_t unread = state.readFill - state.readPos;
  state.readPos = state.readFill = 0;
  if (unread == 0) return 0;
  if (state.ownPosition) {
    state.position -= static_cast<off_t>(unread);
    return 0;
  }
  return ::lseek(handle, -static_cast<off_t>(unread), SEEK_CUR) < 0 ? errno : 0;
}

int PosixHostFiles::Write(int handle, const std::uint8_t* data, std::size_t size,
                          std::size_t& written) {
  written = 0;
  HandleState& state = KnownStateOf(handle);
  if (state.ownPosition) return EBADF;  // a handle of OpenHeld only reads
  if (const int error = DropReadAhead(handle, state); error != 0) return error;
  if (state.mayWait) {
    if (const int error = WaitUntilReady(handle, POLLOUT); error != 0) return error;
  }
  const ssize_t count = RetryInterrupted([&] { return ::write(handle, data, size); });
  if (count < 0) return errno;
  written = static_cast<std::size_t>(count);
  return 0;
}

int PosixHostFiles::Truncate(int handle) {
  if (StateOf(handle).ownPosition) return EBADF;
  if (const int error = DropReadAhead(handle, StateOf(handle)); error != 0) return error;
  // A pipe or FIFO holds no file to cut.
  struct stat status {};
  if (::fstat(handle, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) {
    return 0;
  }
  const off_t position = ::lseek(handle, 0, SEEK_CUR);
  if (position < 0) return errno;
  // A file already that long is left alone: cutting it would change nothing
  // but would make some file systems write the file out when it is closed
  // (a new "Temp" would then be written to disk only to be deleted). Only
  // the preallocation a killed run left past its end is freed.
  if (S_ISREG(status.st_mode) && status.st_size == position) {
    FreePreallocationPastTheEnd(handle);
    return 0;
  }
  return RetryInterrupted([&] { return ::ftruncate(handle, position); }) == 0 ? 0 : errno;
}

int PosixHostFiles::Close(int handle) {
  if (const HandleState* state = FoundStateOf(handle)) {
    if (state->rawMode) PutBackTerminalModes(handle);
    SlotOf(handle).reset();
  }
  // On Linux the handle is gone even when close reports EINTR; retrying
  // could close a handle opened meanwhile by someone else.
  return ::close(handle) == 0 || errno == EINTR ? 0 : errno;
}

// The hold goes only once the entry is gone, so that no other process can
// take the file's lock while this one still stands at the path.
int PosixHostFiles::Delete(const std::string& path) {
  struct stat entry {};
  const bool known = ::lstat(path.c_str(), &entry) == 0;
  if (::unlink(path.c_str()) != 0) return errno;
  if (known) Release(entry.st_dev, entry.st_ino);
  return 0;
}

// The entry is removed only while it is the held file itself; between the
// look and the removal lies no other call. A path that cannot be looked at
// fails as the removal would; one that names nothing (also when another
// program removed the entry between the look and the removal) is no failure.
int PosixHostFiles::DeleteHeld(const std::string& path, const HostFileInfo& file) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return errno;
  } else if (entry.st_dev == file.device && entry.st_ino == file.inode &&
             ::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return errno;
  }
  Release(static_cast<dev_t>(file.device), static_cast<ino_t>(file.inode));
  return 0;
}

int PosixHostFiles::ListDirectory(const std::string& path,
                                  std::vector<HostDirectoryEntry>& entries) {
  entries.clear();
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return errno;
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    HostDirectoryEntry& listed = entries.emplace_back();
    listed.name = name;
    unsigned char type = entry->d_type;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat status {};
      type = ::fstatat(::dirfd(directory), entry->d_name, &status, 0) != 0 ? DT_UNKNOWN
             : S_ISREG(status.st_mode)                                     ? DT_REG
             : S_ISDIR(status.st_mode)                                     ? DT_DIR
                                                                           : DT_UNKNOWN;
    }
    listed.regularFile = type == DT_REG;
    listed.directory = type == DT_DIR;
  }
  ::closedir(directory);
  if (error != 0) entries.clear();
  return error;
}

int PosixHostFiles::WorkingDirectory(std::string& path) {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      path.assign(buffer.c_str());
      return 0;
    }
    if (errno != ERANGE) return errno;
    buffer.resize(buffer.size() * 2);
  }
}

int PosixHostFiles::Identify(int handle, HostFileInfo& info) {
  HandleState& state = StateOf(handle);
  if (!state.kindKnown) {
    if (const int error = Learn(handle, state.status); error != 0) return error;
    state.kindKnown = true;  // a handle opened elsewhere stays read directly
    state.mayWait = MayWait(handle, state.status);
    state.mayWaitKnown = true;
  }
  info = InfoOf(state.status);
  info.terminal = info.characterDevice && ::isatty(handle) == 1;
  return 0;
}

int PosixHostFiles::Inspect(const std::string& path, HostFileInfo& info) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return errno;
  info = InfoOf(status);
  info.terminal = false;  // only an open handle can tell
  return 0;
}

// The mode of a terminal read as a keyboard: every byte as typed, at once,
// without echo, with the signal keys (Ctrl-C, Ctrl-\, Ctrl-Z) still on, so
// that a run reading it can be ended from the keyboard. Through the registry
// of terminal modes, so that every end and every stop puts it back.
int PosixHostFiles::MakeRaw(int handle) {
  termios mode{};
  if (::tcgetattr(handle, &mode) != 0) return errno;
  // Input: no break signal, no CR/NL translation, no parity strip, no flow control.
  mode.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  // Output: bytes go out as written.
  mode.c_oflag &= ~OPOST;
  // Local: no echo, no line editing, no extended keys; the signal keys stay.
  mode.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  // Control: eight-bit characters, no parity.
  mode.c_cflag &= ~(CSIZE | PARENB);
  mode.c_cflag |= CS8;
  // A read returns as soon as one byte is there.
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (const int error = ChangeTerminalModes(handle, mode); error != 0) return error;
  StateOf(handle).rawMode = true;
  return 0;
}

int PosixHostFiles::RestoreMode(int handle) {
  HandleState* state = FoundStateOf(handle);
  if (state == nullptr || !state->rawMode) return 0;
  const int error = PutBackTerminalModes(handle);
  state->rawMode = false;
  return error;
}

}  // namespace trijam
