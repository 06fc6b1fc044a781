// ChannelRecord: the block reader and writer of one open channel, on one
// host handle that it owns.
//
// Input moves in blocks: one host read refills the buffer, and lines are
// taken from it by these rules: CR LF, CR alone or LF alone ends a line (a
// line never holds a CR or an LF); NUL is dropped; Ctrl-Z ends a file's data
// and is never delivered. Output collects in the buffer, and one host write
// empties a full one; a file whose cut is pending keeps its old bytes until
// the first flush, which cuts it first. A character device moves one byte
// per host call, takes Ctrl-Z as data on input and drops it on output.
//
// Every failure is raised as an ErrorCode, except that Close reports its
// failure, so that the caller can close a channel in every case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "services/byte_string.h"
#include "services/control_bytes.h"
#include "services/error_code.h"
#include "services/file_mode.h"
#include "services/host_files.h"

namespace trijam {

class ChannelRecord {
 public:
  /// The bytes one host call moves on a file opened with the default record
  /// length.
  static constexpr std::size_t kBlockSize = 512;
  /// The longest line ReadLine delivers: one less than the longest ByteString.
  static constexpr std::size_t kLongestLine = ByteString::kMaxLength - 1;
  /// The handle of a record that has none: closed, or serving a device that
  /// the channel table reaches itself (through the console).
  static constexpr int kNoHandle = -1;

  /// A record on the open host handle `handle` (or kNoHandle), reading or
  /// writing as `mode` says, with a buffer of `bufferSize` bytes (1 to
  /// 32,767). `host` must outlive the record. The record owns the handle
  /// once constructed; when the buffer cannot be had, std::bad_alloc leaves
  /// the handle with the caller.
  ChannelRecord(HostFiles& host, int handle, FileMode mode, std::size_t bufferSize);
  /// Closes the handle (putting a raw terminal back) without writing the
  /// waiting output: Close is the way to end with every byte written.
  ~ChannelRecord();
  ChannelRecord(const ChannelRecord&) = delete;
  ChannelRecord& operator=(const ChannelRecord&) = delete;

  // --- Set-up, before the first transfer --------------------------------------

  /// The handle is a character device: one byte per host call from now on.
  void MarkCharacterDevice();
  /// The first flush cuts the file at its start before it writes.
  void MarkTruncatePending() { truncatePending_ = true; }
  /// Switches the handle's terminal to raw mode until the handle is closed.
  /// Raises 57 when the host cannot.
  void MakeRaw();

  FileMode Mode() const { return mode_; }
  bool IsCharacterDevice() const { return characterDevice_; }
  /// The host handle; kNoHandle once closed.
  int Handle() const { return handle_; }
  bool HasHandle() const { return handle_ != kNoHandle; }

  // --- Reading ------------------------------------------------------------------

  /// True when a byte of the data is left: it is read ahead (one host read at
  /// most) and put back. Raises the host's read failure.
  bool HasData() {
    if (moreData_ && bufferPos_ < bufferFill_ &&
        (characterDevice_ || buffer_[bufferPos_] != kCtrlZ)) {
      return true;  // a byte of the data is waiting in the buffer
    }
    return ReadAhead();
  }
  /// The next byte of the data, or -1 at its end; a Ctrl-Z in a file ends the
  /// data and stays unread. Raises the host's read failure.
  int ReadByte();
  /// Puts back the byte that the last ReadByte delivered.
  void UnreadByte() { --bufferPos_; }
  /// Reads one line into `destination`, without the LF or CR that ended it
  /// and, on a file, without the one LF taken right after that CR. Raises
  /// 62 when no byte of the data is left, 5 for a line of 32,767 bytes or
  /// more, 14 (no string space) or the host's read failure; `destination`
  /// is left as it was when the read fails.
  void ReadLine(ByteString& destination);

  /// False for good once a read has met the end of the data.
  bool MoreData() const { return moreData_; }

  // --- Writing ------------------------------------------------------------------

  /// Stores `size` bytes for output, unchanged; a character device drops
  /// Ctrl-Z. A full buffer is written out when the next byte comes; raises
  /// what Flush raises.
  void WriteBytes(const std::uint8_t* data, std::size_t size);
  /// WriteBytes of `size` bytes and then of `lineEnd`, in one step when both
  /// fit the room left in the buffer.
  void WriteLine(const std::uint8_t* data, std::size_t size, std::string_view lineEnd);
  /// Cuts the file when its cut is pending, then writes the waiting bytes in
  /// one host write. Raises the host's failure (the handle stays open), or
  /// 61 (57 on a character device) when the medium took fewer bytes than
  /// asked: the handle is closed first, and the record moves no more bytes.
  void Flush();

  // --- Closing ------------------------------------------------------------------

  /// Closes the record in every case: output waiting on an output record is
  /// written first (on a file together with a pending cut, so that a file
  /// never written is left empty); an input record gives the bytes its
  /// buffer took but did not deliver back to the open file where it can
  /// seek. Then a raw terminal is put back and the handle closed. Returns the
  /// first failure, kNoError when there is none.
  ErrorCode Close();

 private:
  // The fast path of the line loops (fast_lines.h) reads and writes the
  // blocks through the buffer's own operations below.
  friend class FastLines;

  // --- The buffer itself --------------------------------------------------------

  /// The bytes of the last block not taken yet (input records only); on a
  /// file a Ctrl-Z among them ends the data there.
  std::span<const std::uint8_t> Buffered() const {
    return {buffer_.get() + bufferPos_, std::size_t(bufferFill_ - bufferPos_)};
  }
  /// Takes the first `count` bytes of Buffered() (`count` at most its size).
  void Take(std::size_t count) { bufferPos_ = static_cast<std::uint16_t>(bufferPos_ + count); }
  /// Reads the next block into the buffer, whose bytes must all be taken;
  /// false at the end of the data. Raises the host's read failure.
  bool Refill();
  /// The bytes the output buffer takes before a byte would find it full.
  std::size_t Room() const { return std::size_t(bufferSize_ - bufferPos_); }
  /// The output bytes waiting in the buffer, oldest first.
  std::span<const std::uint8_t> Waiting() const { return {buffer_.get(), bufferPos_}; }
  /// Stores `size` bytes as they are, at most Room(), with none of the care
  /// WriteBytes takes: no flush is due for them, and the caller knows them
  /// to hold no Ctrl-Z for a character device to drop.
  void Put(const std::uint8_t* data, std::size_t size) {
    std::memcpy(buffer_.get() + bufferPos_, data, size);
    bufferPos_ = static_cast<std::uint16_t>(bufferPos_ + size);
  }

  bool ReadAhead();
  // Out of line, so that ReadLine stays the short whole-line copy.
  [[gnu::noinline]] void ReadCollectedLine(ByteString& destination);
  bool CollectLine(ByteString& line);
  ErrorCode WriteWaiting();
  void GiveBackUnread();
  ErrorCode CloseHandle();

  HostFiles& host_;
  const FileMode mode_;   // kInputMode or kOutputMode: what bufferPos_ counts
  int handle_;            // the host handle this record owns; kNoHandle once closed
  bool moreData_ = true;  // cleared for good by the first read that meets the end of the data
  bool truncatePending_ = false;  // output: the file is cut to zero length by its first flush
  bool characterDevice_ = false;  // one byte per host call; Ctrl-Z is data in, dropped out
  bool rawMode_ = false;          // the handle's terminal is in raw mode, put back when it closes
  std::uint16_t bufferSize_;      // bytes one host call moves: the buffer's size, 1 on a device
  std::uint16_t bufferFill_ = 0;  // input: bytes the last host read delivered, <= bufferSize_
  std::uint16_t bufferPos_ = 0;   // input: next byte to take, <= bufferFill_;
                                  // output: bytes waiting, <= bufferSize_
  std::unique_ptr<std::uint8_t[]> buffer_;  // the backing store of the blocks
  // Collects a line that the whole-line copy cannot take; its storage is
  // traded with the caller's destination.
  ByteString line_;
};

}  // namespace trijam
