// Write-behind on a Linux host: a run of writes to one regular file, held
// in memory (up to kRunSize bytes) and written together, but only inside
// the file's preallocation, so that no held write can fail for lack of
// room. The owner of held output (posix_held_output.h) keeps the one run of
// the process and says when it is flushed.
//
// Preallocation: before bytes are held past what is preallocated, the file
// is preallocated ahead, up to the next multiple of kPreallocationStep, with
// its size kept (fallocate). Nothing is held where the preallocation would
// end within kPreallocationStep of the file-size limit (RLIMIT_FSIZE, read
// at each preallocation), nor where the file system would have less than
// kPreallocationStep free for anyone after it, nor when the host refuses it
// (a quota, a file system without the call): those writes go to the host at
// once, one host write each, so a write that fails fails exactly as it
// would without write-behind. Room is thus not asked for where a nearly
// full file system would refuse it part-way (its blocks, even given back at
// once, make it place the last blocks otherwise than writing does), nor for
// the last blocks that writing could not get, as writing needs room for the
// file's block map besides its data. What is preallocated and not written
// is freed when the run is released (and at once when the host refuses a
// preallocation part-way).
//
// Faults: the run changes in an order that leaves it whole at every
// instruction, so a fault handler can write it with pwrite at the offsets it
// belongs to (FlushFromFaultHandler): writing the same bytes at the same
// place again is harmless, so the handler needs no word about a flush it
// may have interrupted.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace trijam {

/// What Hold did besides holding (0): the bytes must go to the host at
/// once, as one write; and, for kNeverHold, every later write to the handle
/// too.
inline constexpr int kWriteThrough = -1;
inline constexpr int kNeverHold = -2;

/// Whether writes to the regular file open at `fd` may be held at all: its
/// file system preallocates for real when asked (ext2/3/4, XFS, tmpfs; not a
/// copy-on-write or network file system, which may still run out of room
/// after a preallocation).
bool MayHoldWritesTo(int fd);

/// Frees the blocks a preallocation left past the end of the regular file
/// at `fd` (also one a killed process left), if it has any.
/// Async-signal-safe.
void FreePreallocationPastTheEnd(int fd);

class WriteBehindRun {
 public:
  static constexpr std::size_t kRunSize = std::size_t{64} * 1024;
  static constexpr off_t kPreallocationStep = off_t{1024} * 1024;

  constexpr WriteBehindRun() = default;
  WriteBehindRun(const WriteBehindRun&) = delete;
  WriteBehindRun& operator=(const WriteBehindRun&) = delete;

  /// Whether bytes are held now.
  bool HoldsBytes() const { return count_.load(std::memory_order_relaxed) != 0; }
  /// The handle whose writes the run holds; -1 for none.
  int Owner() const { return owner_.load(std::memory_order_relaxed); }

  /// Holds the `size` bytes written to `fd` at its position: 0 when held
  /// (the run may have been flushed to make room). kWriteThrough or
  /// kNeverHold when they are not held; the run then holds nothing of `fd`
  /// any more, and when it held another handle's bytes it still does. A host
  /// errno when flushing the run of `fd` failed (met now, or at a flush
  /// since): nothing of these bytes is stored, and the run holds nothing of
  /// `fd` any more.
  int Hold(int fd, const std::uint8_t* data, std::size_t size);
  /// Writes the held bytes, if any, at the owner's position. A failure is
  /// kept for the owner's next Hold or Release.
  void Flush();
  /// When the run belongs to `fd`: flushes it, frees the preallocation not
  /// written, and forgets `fd`; 0, or the host errno of a failed flush (met
  /// now or kept). When it belongs to another handle: flushes it and returns 0.
  int Release(int fd);

  /// For a fault handler: writes the held bytes where they belong and frees
  /// the preallocation not written. Async-signal-safe; errno is kept.
  void FlushFromFaultHandler();

 private:
  static constexpr int kNoOwner = -1;

  int WriteHeldBytes();
  bool Preallocate(int fd, off_t end);
  bool Begin(int fd);

  // The program changes these in an order that leaves the run whole at every
  // instruction a handler may come in at: the owner is set last when a run
  // begins and cleared last when it ends; bytes are copied before the count
  // that covers them is published; the count is cleared before the start
  // moves past bytes written. The handlers run on this thread, so keeping
  // the compiler from moving those stores across each other is all they need.
  std::atomic<int> owner_{kNoOwner};   // the handle whose bytes are held
  std::atomic<off_t> start_{0};        // where bytes_[0] goes in the file: the handle's position
  std::atomic<std::size_t> count_{0};  // bytes held, at most kRunSize
  off_t preallocatedEnd_ = 0;          // the owner's file is preallocated up to here
  bool preallocating_ = false;         // a preallocation was asked for: some may be left to free
  int error_ = 0;                      // a flush that failed, for the owner's next call
  std::uint8_t bytes_[kRunSize] = {};
};

}  // namespace trijam
