#include "services/channel_record.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "services/byte_scan.h"
#include "services/control_bytes.h"
#include "services/host_errors.h"

namespace trijam {

namespace {

HostOperation TransferOperationOf(bool characterDevice) {
  return characterDevice ? HostOperation::kDeviceTransfer : HostOperation::kFileTransfer;
}

// The end of the run of bytes at `begin` that a line reader may copy as they
// are: every byte but CR, LF, NUL and (on a file) Ctrl-Z.
const std::uint8_t* EndOfPlainRun(const std::uint8_t* begin, const std::uint8_t* end,
                                  bool ctrlZIsData) {
  for (const std::uint8_t* p = FirstControlByte(begin, end); p < end;
       p = FirstControlByte(p + 1, end)) {
    const std::uint8_t byte = *p;
    if (byte == kCarriageReturn || byte == kLineFeed || byte == kNul ||
        (byte == kCtrlZ && !ctrlZIsData))
      return p;
  }
  return end;
}

}  // namespace

ChannelRecord::ChannelRecord(HostFiles& host, int handle, FileMode mode, std::size_t bufferSize)
    : host_(host),
      mode_(mode),
      handle_(handle),
      bufferSize_(static_cast<std::uint16_t>(bufferSize)),
      buffer_(std::make_unique<std::uint8_t[]>(bufferSize)) {}

ChannelRecord::~ChannelRecord() { CloseHandle(); }

void ChannelRecord::MarkCharacterDevice() {
  characterDevice_ = true;
  bufferSize_ = 1;
}

void ChannelRecord::MakeRaw() {
  if (host_.MakeRaw(handle_) != 0) RaiseError(kDeviceIoError);
  rawMode_ = true;
}

// --- Reading -----------------------------------------------------------------

bool ChannelRecord::Refill() {
  if (!moreData_) return false;
  std::size_t got = 0;
  const int error = host_.Read(handle_, buffer_.get(), bufferSize_, got);
  if (error != 0) RaiseError(HostErrorCode(error, TransferOperationOf(characterDevice_)));
  if (got == 0) {
    moreData_ = false;
    return false;
  }
  bufferFill_ = static_cast<std::uint16_t>(got);
  bufferPos_ = 0;
  return true;
}

int ChannelRecord::ReadByte() {
  if (!moreData_) return -1;
  if (bufferPos_ == bufferFill_ && !Refill()) return -1;
  const std::uint8_t byte = buffer_[bufferPos_++];
  if (byte == kCtrlZ && !characterDevice_) {
    --bufferPos_;
    moreData_ = false;
    return -1;
  }
  return byte;
}

// HasData when no byte of the data waits in the buffer.
bool ChannelRecord::ReadAhead() {
  if (ReadByte() < 0) return false;
  UnreadByte();
  return true;
}

// Appends the bytes of one line to `line`, taking plain runs straight from
// the buffer. Returns true when a CR ended the line (on a file an LF right
// after it belongs to the line end), false when an LF or the end of the data
// did.
bool ChannelRecord::CollectLine(ByteString& line) {
  const auto append = [&line](const std::uint8_t* bytes, std::size_t count) {
    if (line.Length() + count > kLongestLine) RaiseError(kIllegalFunctionCall);
    line.Append(std::string_view(reinterpret_cast<const char*>(bytes), count));
  };
  for (;;) {
    if (bufferPos_ == bufferFill_ && !Refill()) return false;
    const std::uint8_t* begin = buffer_.get() + bufferPos_;
    const std::uint8_t* end = buffer_.get() + bufferFill_;
    const std::uint8_t* stop = EndOfPlainRun(begin, end, characterDevice_);
    if (stop != begin) append(begin, std::size_t(stop - begin));
    bufferPos_ = static_cast<std::uint16_t>(stop - buffer_.get());
    if (stop == end) continue;
    ++bufferPos_;
    switch (*stop) {
      case kCarriageReturn:
        return true;
      case kLineFeed:
        return false;
      case kNul:
        break;
      default:  // Ctrl-Z in a file: the end of its data, left unread
        --bufferPos_;
        moreData_ = false;
        return false;
    }
  }
}

// The common case, a whole line and its CR LF or LF inside the buffer of a
// file, is copied straight into the destination's storage when it fits
// there.
void ChannelRecord::ReadLine(ByteString& destination) {
  if (moreData_ && !characterDevice_ && bufferPos_ < bufferFill_) {
    const std::uint8_t* begin = buffer_.get() + bufferPos_;
    const std::uint8_t* end = buffer_.get() + bufferFill_;
    const std::uint8_t* stop = EndOfPlainRun(begin, end, false);
    const std::size_t lineEnd = WholeLineEnd(stop, end);
    if (lineEnd != 0 && std::size_t(stop - begin) <= kLongestLine &&
        destination.AssignInPlace(
            std::string_view(reinterpret_cast<const char*>(begin), std::size_t(stop - begin)))) {
      bufferPos_ = static_cast<std::uint16_t>(stop + lineEnd - buffer_.get());
      return;
    }
  }
  ReadCollectedLine(destination);
}

// Every other line is collected in line_, whose storage the destination
// then trades for its own.
void ChannelRecord::ReadCollectedLine(ByteString& destination) {
  if (!HasData()) RaiseError(kInputPastEndOfFile);
  line_.Clear();
  const bool endedByCr = CollectLine(line_);
  if (endedByCr && !characterDevice_) {
    const int next = ReadByte();
    if (next >= 0 && next != kLineFeed) UnreadByte();
  }
  destination.Swap(line_);
}

// --- Writing -----------------------------------------------------------------

// WriteByte for each byte, a run at a time: the buffer is flushed only when
// a byte finds it full.
void ChannelRecord::WriteBytes(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    if (characterDevice_ && *data == kCtrlZ) {
      ++data;
      --size;
      continue;
    }
    if (bufferPos_ == bufferSize_) Flush();
    const std::size_t count = std::min<std::size_t>(size, bufferSize_ - bufferPos_);
    std::memcpy(buffer_.get() + bufferPos_, data, count);
    bufferPos_ = static_cast<std::uint16_t>(bufferPos_ + count);
    data += count;
    size -= count;
  }
}

void ChannelRecord::WriteLine(const std::uint8_t* data, std::size_t size,
                              std::string_view lineEnd) {
  const auto* end = reinterpret_cast<const std::uint8_t*>(lineEnd.data());
  if (!characterDevice_ && size + lineEnd.size() <= Room()) {
    Put(data, size);
    if (!lineEnd.empty()) Put(end, lineEnd.size());
    return;
  }
  WriteBytes(data, size);
  WriteBytes(end, lineEnd.size());
}

void ChannelRecord::Flush() {
  const ErrorCode code = WriteWaiting();
  if (code != kNoError) RaiseError(code);
}

// The flush itself, reporting its failure so that Close can go on after it.
ErrorCode ChannelRecord::WriteWaiting() {
  const HostOperation operation = TransferOperationOf(characterDevice_);
  if (truncatePending_) {
    truncatePending_ = false;
    const int error = host_.Truncate(handle_);
    if (error != 0) return HostErrorCode(error, operation);
  }
  if (bufferPos_ == 0) return kNoError;
  const std::size_t size = std::exchange(bufferPos_, 0);
  std::size_t written = 0;
  const int error = host_.Write(handle_, buffer_.get(), size, written);
  if (error != 0 && !IsShortWriteError(error)) return HostErrorCode(error, operation);
  if (error != 0 || written < size) {
    CloseHandle();  // the medium cannot take the bytes: nothing more can go to it
    return characterDevice_ ? kDeviceIoError : kDiskFull;
  }
  return kNoError;
}

// --- Closing -----------------------------------------------------------------

ErrorCode ChannelRecord::Close() {
  ErrorCode code = kNoError;
  if (mode_ == kOutputMode && (!characterDevice_ || bufferPos_ > 0)) code = WriteWaiting();
  if (mode_ == kInputMode) GiveBackUnread();
  const ErrorCode closed = CloseHandle();
  return code != kNoError ? code : closed;
}

// Whoever shares the open file (a script reading on from the same standard
// input) then reads on right after the last byte delivered. Where the file
// cannot seek the bytes stay taken; that is no failure of the close.
void ChannelRecord::GiveBackUnread() {
  if (handle_ != kNoHandle && bufferPos_ < bufferFill_) {
    host_.GiveBack(handle_, std::size_t(bufferFill_ - bufferPos_));
  }
}

// Puts a terminal back and closes the host handle; the first failure.
ErrorCode ChannelRecord::CloseHandle() {
  ErrorCode code = kNoError;
  if (rawMode_ && host_.RestoreMode(handle_) != 0) code = kDeviceIoError;
  rawMode_ = false;
  if (handle_ != kNoHandle) {
    const int error = host_.Close(handle_);
    if (error != 0 && code == kNoError) {
      code = HostErrorCode(error, TransferOperationOf(characterDevice_));
    }
    handle_ = kNoHandle;
  }
  return code;
}

}  // namespace trijam
