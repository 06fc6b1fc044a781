// The write-behind of the host file layer (posix_host_files.h): writes to a
// regular file are held in one run of up to kHeldRunSize bytes and handed to
// the host together, but only where the host has already set the file's
// room aside, so that no held write can fail for lack of it.
//
// Room: before bytes are held past what is set aside, the file's room is
// reserved ahead, up to the next multiple of kReservationStep, with the
// file's size kept (fallocate). Nothing is held where the reservation would
// end within kReservationStep of the file-size limit (RLIMIT_FSIZE, read at
// each reservation), nor where the file system would have less than
// kReservationStep free for anyone after it, nor when the host refuses it
// (a quota, a file system without the call): those writes go to the host at
// once, one host write each, so a write that fails fails exactly as it
// would without write-behind. Room is thus not asked for where a nearly full
// file system would refuse it part-way (its blocks, even given back at once,
// make it place the last blocks otherwise than writing does), nor for the
// last blocks that writing could not get, as writing needs room for the
// file's block map besides its data.
// What is set aside and not written is given back when the run is released
// (and at once when the host refuses a reservation part-way), and by the
// handlers of the ending signals.
//
// Order: one run exists in the process, for one handle at a time, and it
// holds the latest writes of the process; every host call of the file layer
// other than these writes (a host read, a cut, a close, an open, a
// deletion), every write to another handle, and every write of the terminal
// to standard output first hand it over, so each file, and the terminal
// behind it, sees its bytes in the order they were written.
//
// Signals: the run lives in static storage. A handler that stops or ends the
// process writes it with pwrite at the offsets it belongs to: writing the
// same bytes at the same place again is harmless, so the handler needs no
// word from the program about a hand-over it may have interrupted.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace trijam {

inline constexpr std::size_t kHeldRunSize = std::size_t{64} * 1024;
inline constexpr off_t kReservationStep = off_t{1024} * 1024;

/// What HoldWrite did besides holding (0): the bytes must go to the host
/// at once, as one write; and, for kNeverHold, every later write to the
/// handle too.
inline constexpr int kWriteThrough = -1;
inline constexpr int kNeverHold = -2;

/// Whether writes to the regular file open at `fd` may be held at all: its
/// file system sets room aside for real when asked (ext2/3/4, XFS, tmpfs;
/// not a copy-on-write or network file system, which may still run out of
/// room after a reservation).
bool MayHoldWritesTo(int fd);

/// Holds the `size` bytes written to `fd` at its position: 0 when held (the
/// run may have been handed over to make room). kWriteThrough or kNeverHold
/// when they are not held; the run then holds nothing of `fd` any more. A
/// host errno when handing over the run of `fd` failed (met now, or at a
/// hand-over since): nothing of these bytes is stored, and the run holds
/// nothing of `fd` any more.
int HoldWrite(int fd, const std::uint8_t* data, std::size_t size);

/// Writes the run, if any bytes are held, at its handle's position. A
/// failure is kept for the handle's next HoldWrite or ReleaseHeldWrites.
void HandOverHeldWrites();

/// When the run belongs to `fd`: hands it over, gives the room set aside and
/// not written back, and forgets `fd`; 0, or the host errno of a failed
/// hand-over (met now or kept). When it belongs to another handle: hands it
/// over (HandOverHeldWrites) and returns 0.
int ReleaseHeldWrites(int fd);

/// Frees the blocks a reservation left past the end of the regular file at
/// `fd` (also one a killed process left), if it has any. Async-signal-safe.
void GiveBackRoomPastTheEnd(int fd);

/// For a handler that stops or ends the process: writes the run where it
/// belongs; when `ending`, also gives back the room set aside and not
/// written. Async-signal-safe; errno is kept.
void HandOverHeldWritesFromHandler(bool ending);

}  // namespace trijam
