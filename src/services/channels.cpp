#include "services/channels.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "services/byte_scan.h"
#include "services/console.h"
#include "services/control_bytes.h"
#include "services/file_names.h"
#include "services/host_errors.h"

namespace trijam {

namespace {

constexpr std::size_t kBlockSize = 512;
constexpr int kFirstChannel = 1;
constexpr int kLastChannel = 255;
constexpr std::size_t kLongestLine = ByteString::kMaxLength - 1;
constexpr int kNoHandle = -1;

constexpr std::string_view kFileLineEnd = kCrLfText;

// How a device is reached: through a host node, or through the console.
enum class DeviceRoute { kHostNode, kScreen, kStandardOutput, kNowhere };

struct DeviceRow {
  DeviceCode code;
  const char* hostPath;  // the node behind a kHostNode device
  bool input;            // the modes the device takes
  bool output;
  std::string_view lineEnd;
  DeviceRoute route;
};

constexpr DeviceRow kDevices[] = {
    {kKeyboardDevice, "/dev/stdin", true, false, "", DeviceRoute::kHostNode},
    {kScreenDevice, nullptr, false, true, "\r", DeviceRoute::kScreen},
    {kConsoleDevice, nullptr, false, true, kCrLfText, DeviceRoute::kStandardOutput},
    {kSerial1Device, "/dev/ttyS0", true, true, "\r", DeviceRoute::kHostNode},
    {kSerial2Device, "/dev/ttyS1", true, true, "\r", DeviceRoute::kHostNode},
    {kPrinter1Device, "/dev/lp0", false, true, kCrLfText, DeviceRoute::kHostNode},
    {kPrinter2Device, "/dev/lp1", false, true, kCrLfText, DeviceRoute::kHostNode},
    {kPrinter3Device, "/dev/lp2", false, true, kCrLfText, DeviceRoute::kHostNode},
    {kPipeDevice, nullptr, false, false, "", DeviceRoute::kNowhere},
};

const DeviceRow& DeviceRowOf(int code) {
  for (const DeviceRow& row : kDevices) {
    if (row.code == code) return row;
  }
  return kDevices[std::size(kDevices) - 1];
}

HostOpenMode HostModeOf(FileMode mode) {
  return mode == kInputMode ? HostOpenMode::kReadOnly : HostOpenMode::kWriteOnly;
}

HostOperation OpenOperationOf(FileMode mode) {
  return mode == kInputMode ? HostOperation::kOpenForInput : HostOperation::kOpenForOutput;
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

// A directory entry's name in the eleven-byte name-and-extension form that
// patterns are matched in: the name part padded to 8, the extension to 3; a
// "*" fills the rest of its part with "?".
std::array<char, 11> SplitNameAndExtension(std::string_view component) {
  std::array<char, 11> parts;
  parts.fill(' ');
  const std::size_t dot = component.find('.');
  const auto fill = [&parts](std::string_view part, std::size_t first, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        std::fill(parts.begin() + first + i, parts.begin() + first + width, '?');
        return;
      }
      parts[first + i] = part[i];
    }
  };
  fill(component.substr(0, dot), 0, 8);
  if (dot != std::string_view::npos) fill(component.substr(dot + 1), 8, 3);
  return parts;
}

bool MatchesPattern(const std::array<char, 11>& pattern, const std::array<char, 11>& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

}  // namespace

struct ChannelRecord {
  std::uint8_t channel = 0;
  FileMode mode = kInputMode;
  int handle = kNoHandle;          // the host handle; kNoHandle for SCRN: and CONS:
  std::int8_t device = kNoDevice;  // the device code, 0 for a file
  bool moreData = false;  // cleared for good by the first read that meets the end of the data
  bool truncatePending = false;  // the file is cut to zero length by its first flush
  bool characterDevice = false;  // one byte per host call; Ctrl-Z is data on input
  bool rawMode = false;          // a terminal switched to raw mode, put back at close
  std::uint16_t bufferSize = 0;
  std::uint16_t bufferFill = 0;  // input: bytes the last host read delivered
  std::uint16_t bufferPos = 0;   // input: next byte to take; output: bytes waiting
  std::unique_ptr<std::uint8_t[]> buffer;
  std::string path;  // the shaped full name of a file; empty for a device
  std::string_view lineEnd = kFileLineEnd;
  bool identified = false;  // an ordinary file whose host identity is known:
  std::uint64_t hostDevice = 0;
  std::uint64_t hostInode = 0;
};

// What a flush met: the ErrorCode to raise, and whether the channel must be
// closed before it is raised (the medium could not take the bytes).
struct ChannelTable::FlushResult {
  ErrorCode code = kNoError;
  bool closeChannel = false;
};

namespace {

// A fresh record for `channel`; raises 7 (closing `handle` first) when no
// memory is left for it.
std::unique_ptr<ChannelRecord> NewRecord(HostFiles& host, int channel, FileMode mode, int handle,
                                         std::size_t bufferSize) {
  try {
    auto record = std::make_unique<ChannelRecord>();
    record->buffer = std::make_unique<std::uint8_t[]>(bufferSize);
    record->channel = static_cast<std::uint8_t>(channel);
    record->mode = mode;
    record->handle = handle;
    record->bufferSize = static_cast<std::uint16_t>(bufferSize);
    record->moreData = true;
    return record;
  } catch (const std::bad_alloc&) {
    if (handle != kNoHandle) host.Close(handle);
    RaiseError(kOutOfMemory);
  }
}

}  // namespace

ChannelTable::ChannelTable(HostFiles& host, Console& console) : host_(host), console_(console) {}

ChannelTable::~ChannelTable() {
  for (const auto& record : open_) ReleaseHandle(*record);
}

ChannelRecord* ChannelTable::Find(int channel) const {
  for (const auto& record : open_) {
    if (record->channel == channel) return record.get();
  }
  return nullptr;
}

ChannelRecord& ChannelTable::OpenChannel(int channel) const {
  ChannelRecord* record = nullptr;
  if (channel >= kFirstChannel && channel <= kLastChannel) record = Find(channel);
  if (record == nullptr) RaiseError(kBadFileNameOrNumber);
  return *record;
}

ChannelRecord& ChannelTable::TakeSelection() {
  ChannelRecord* record = std::exchange(selected_, nullptr);
  if (record == nullptr) RaiseError(kBadFileNameOrNumber);
  return *record;
}

// The same file is open when a channel holds the same shaped path, or the
// same host file reached under another spelling.
bool ChannelTable::IsOpenFile(const std::string& shapedPath, const std::string& hostPath) {
  if (open_.empty()) return false;
  HostFileInfo info;
  const bool known = host_.Inspect(hostPath, info) == 0 && info.regularFile;
  for (const auto& record : open_) {
    if (record->device != kNoDevice) continue;
    if (record->path == shapedPath) return true;
    if (known && record->identified && record->hostDevice == info.device &&
        record->hostInode == info.inode) {
      return true;
    }
  }
  return false;
}

// --- Opening -----------------------------------------------------------------

void ChannelTable::OpenFile(const ByteString& name, int channel, int recordLength, FileMode mode) {
  if (name.Empty()) RaiseError(kBadFileNameOrNumber);
  const DeviceCode device = IsDeviceName(name);
  ShapedName shaped;
  if (device == kNoDevice) {
    shaped = ShapeFileName(name, host_);
    if (shaped.pattern) RaiseError(kBadFileName);
  }
  if (channel < kFirstChannel || channel > kLastChannel) RaiseError(kBadFileNameOrNumber);
  if (Find(channel) != nullptr) RaiseError(kFileAlreadyOpen);
  if (recordLength != kDefaultRecordLength &&
      (recordLength < 1 || recordLength > int(ByteString::kMaxLength))) {
    RaiseError(kIllegalFunctionCall);
  }
  if (mode != kInputMode && mode != kOutputMode) RaiseError(kBadFileMode);
  const std::size_t bufferSize =
      recordLength == kDefaultRecordLength ? kBlockSize : std::size_t(recordLength);
  if (device != kNoDevice) {
    OpenDevice(device, channel, mode, bufferSize);
  } else {
    OpenDiskFile(shaped.path, channel, mode, bufferSize);
  }
}

void ChannelTable::OpenDevice(int device, int channel, FileMode mode, std::size_t bufferSize) {
  const DeviceRow& row = DeviceRowOf(device);
  if (row.route == DeviceRoute::kNowhere) RaiseError(kDeviceUnavailable);
  if (!(mode == kInputMode ? row.input : row.output)) RaiseError(kBadFileMode);
  int handle = kNoHandle;
  if (row.route == DeviceRoute::kHostNode &&
      host_.Open(row.hostPath, HostModeOf(mode), handle) != 0) {
    RaiseError(kDeviceUnavailable);
  }
  auto record = NewRecord(host_, channel, mode, handle, bufferSize);
  record->device = static_cast<std::int8_t>(device);
  record->lineEnd = row.lineEnd;
  if (row.route != DeviceRoute::kHostNode) {
    record->characterDevice = true;
    record->bufferSize = 1;
  }
  Attach(std::move(record), false);
}

void ChannelTable::OpenDiskFile(const std::string& shapedPath, int channel, FileMode mode,
                                std::size_t bufferSize) {
  const std::string hostPath = HostPathOf(shapedPath, host_);
  if (mode == kOutputMode && IsOpenFile(shapedPath, hostPath)) RaiseError(kFileAlreadyOpen);
  const int handle = OpenHostFile(hostPath, mode);
  auto record = NewRecord(host_, channel, mode, handle, bufferSize);
  record->path = shapedPath;
  Attach(std::move(record), true);
}

// Opens the existing file at `hostPath`; for output, a file that does not
// exist is created empty and opened again. Returns the handle.
int ChannelTable::OpenHostFile(const std::string& hostPath, FileMode mode) {
  const HostOperation operation = OpenOperationOf(mode);
  int handle = kNoHandle;
  int error = host_.Open(hostPath, HostModeOf(mode), handle);
  if (error == 0) return handle;
  if (error == ENOENT) {
    // The host reports a missing directory on the path as a missing file.
    HostFileInfo parent;
    const std::string directory = hostPath.substr(0, std::max<std::size_t>(1, hostPath.rfind('/')));
    if (host_.Inspect(directory, parent) != 0 || !parent.directory) error = ENOTDIR;
  }
  if (mode == kInputMode || error != ENOENT) RaiseError(HostErrorCode(error, operation));
  error = host_.Create(hostPath);
  if (error != 0) RaiseError(HostErrorCode(error, HostOperation::kCreate));
  error = host_.Open(hostPath, HostOpenMode::kWriteOnly, handle);
  if (error != 0) RaiseError(HostErrorCode(error, operation));
  return handle;
}

// Asks the host what the handle is (a directory is refused, a character
// device moves one byte at a time, a terminal goes raw), then makes the
// channel open. On a failure the handle is closed and the channel stays closed.
void ChannelTable::Attach(std::unique_ptr<ChannelRecord> record, bool diskFile) {
  ChannelRecord& r = *record;
  const auto fail = [this, &r](ErrorCode code) {
    host_.Close(r.handle);
    RaiseError(code);
  };
  if (r.handle != kNoHandle) {
    HostFileInfo info;
    const int error = host_.Identify(r.handle, info);
    if (error != 0) fail(HostErrorCode(error, OpenOperationOf(r.mode)));
    if (info.directory) fail(HostErrorCode(EISDIR, OpenOperationOf(r.mode)));
    if (info.characterDevice) {
      r.characterDevice = true;
      r.bufferSize = 1;
      if (info.terminal) {
        if (host_.MakeRaw(r.handle) != 0) fail(kDeviceIoError);
        r.rawMode = true;
      }
    } else if (info.regularFile) {
      r.identified = true;
      r.hostDevice = info.device;
      r.hostInode = info.inode;
    }
  }
  r.truncatePending = diskFile && r.mode == kOutputMode && !r.characterDevice;
  try {
    open_.push_back(std::move(record));
  } catch (const std::bad_alloc&) {
    ReleaseHandle(r);
    RaiseError(kOutOfMemory);
  }
}

// --- Reading -----------------------------------------------------------------

// Reads the next block into the buffer; false at the end of the data.
bool ChannelTable::Refill(ChannelRecord& record) {
  if (!record.moreData) return false;
  std::size_t got = 0;
  const int error = host_.Read(record.handle, record.buffer.get(), record.bufferSize, got);
  if (error != 0) {
    RaiseError(HostErrorCode(error, record.characterDevice ? HostOperation::kDeviceTransfer
                                                           : HostOperation::kFileTransfer));
  }
  if (got == 0) {
    record.moreData = false;
    return false;
  }
  record.bufferFill = static_cast<std::uint16_t>(got);
  record.bufferPos = 0;
  return true;
}

// The next byte, or -1 at the end of the data. A Ctrl-Z in a file ends its
// data for good and stays unread.
int ChannelTable::ReadByte(ChannelRecord& record) {
  if (!record.moreData) return -1;
  if (record.bufferPos == record.bufferFill && !Refill(record)) return -1;
  const std::uint8_t byte = record.buffer[record.bufferPos++];
  if (byte == kCtrlZ && !record.characterDevice) {
    --record.bufferPos;
    record.moreData = false;
    return -1;
  }
  return byte;
}

// True when a byte is left; it is read ahead and put back.
bool ChannelTable::HasData(ChannelRecord& record) {
  if (record.moreData && record.bufferPos < record.bufferFill &&
      (record.characterDevice || record.buffer[record.bufferPos] != kCtrlZ)) {
    return true;  // a byte of the data is waiting in the buffer
  }
  if (ReadByte(record) < 0) return false;
  --record.bufferPos;
  return true;
}

// Appends the bytes of one line to `line`, taking plain runs straight from
// the buffer. Returns true when a CR ended the line, false when the data did.
bool ChannelTable::CollectLine(ChannelRecord& record, ByteString& line) {
  const auto append = [&line](const std::uint8_t* bytes, std::size_t count) {
    if (line.Length() + count > kLongestLine) RaiseError(kIllegalFunctionCall);
    line.Append(std::string_view(reinterpret_cast<const char*>(bytes), count));
  };
  bool afterLineFeed = false;  // a CR right after LF bytes is data
  for (;;) {
    if (record.bufferPos == record.bufferFill && !Refill(record)) return false;
    const std::uint8_t* begin = record.buffer.get() + record.bufferPos;
    const std::uint8_t* end = record.buffer.get() + record.bufferFill;
    const std::uint8_t* stop = EndOfPlainRun(begin, end, record.characterDevice);
    if (stop != begin) {
      append(begin, std::size_t(stop - begin));
      afterLineFeed = false;
    }
    record.bufferPos = static_cast<std::uint16_t>(stop - record.buffer.get());
    if (stop == end) continue;
    ++record.bufferPos;
    switch (*stop) {
      case kCarriageReturn:
        if (!afterLineFeed) return true;
        append(stop, 1);
        afterLineFeed = false;
        break;
      case kLineFeed:
        append(stop, 1);
        afterLineFeed = true;
        break;
      case kNul:
        afterLineFeed = false;
        break;
      default:  // Ctrl-Z in a file: the end of its data, left unread
        --record.bufferPos;
        record.moreData = false;
        return false;
    }
  }
}

int ChannelTable::EndOfFile(int channel) {
  ChannelRecord& record = OpenChannel(channel);
  if (record.mode != kInputMode) RaiseError(kBadFileMode);
  return HasData(record) ? 0 : -1;
}

void ChannelTable::SelectInputChannel(int channel) {
  selected_ = nullptr;
  ChannelRecord& record = OpenChannel(channel);
  if (record.mode != kInputMode) RaiseError(kInputPastEndOfFile);
  selected_ = &record;
}

// The common case, a whole line and its CR LF inside the buffer of a file,
// is copied straight into the destination's storage when it fits there.
bool ChannelTable::ReadWholeLine(ChannelRecord& record, ByteString& destination) {
  if (!record.moreData || record.characterDevice || record.bufferPos >= record.bufferFill) {
    return false;
  }
  const std::uint8_t* begin = record.buffer.get() + record.bufferPos;
  const std::uint8_t* end = record.buffer.get() + record.bufferFill;
  const std::uint8_t* stop = EndOfPlainRun(begin, end, false);
  if (end - stop < 2 || stop[0] != kCarriageReturn || stop[1] != kLineFeed) return false;
  const std::size_t length = std::size_t(stop - begin);
  if (length > kLongestLine) return false;
  if (!destination.AssignInPlace(std::string_view(reinterpret_cast<const char*>(begin), length))) {
    return false;
  }
  record.bufferPos = static_cast<std::uint16_t>(stop + 2 - record.buffer.get());
  return true;
}

void ChannelTable::ReadLine(ByteString& destination) {
  ChannelRecord& record = TakeSelection();
  if (record.mode != kInputMode) RaiseError(kInputPastEndOfFile);
  if (ReadWholeLine(record, destination)) return;
  if (!HasData(record)) RaiseError(kInputPastEndOfFile);
  line_.Clear();
  const bool endedByCr = CollectLine(record, line_);
  if (endedByCr && !record.characterDevice) {
    const int next = ReadByte(record);
    if (next >= 0 && next != kLineFeed) --record.bufferPos;
  }
  destination.Swap(line_);
}

// --- Writing -----------------------------------------------------------------

void ChannelTable::SelectOutputChannel(int channel) {
  selected_ = nullptr;
  ChannelRecord& record = OpenChannel(channel);
  if (record.mode != kOutputMode) RaiseError(kBadFileMode);
  selected_ = &record;
}

// Every channel has the width 255 except SCRN:, whose line fitting is the
// console's own; so no line end is ever inserted here, and the output column,
// which only line fitting would read, is not kept.
void ChannelTable::PrintText(const ByteString& text, bool endLine) {
  ChannelRecord& record = TakeSelection();
  if (record.mode != kOutputMode) RaiseError(kBadFileMode);
  if (record.device == kScreenDevice) {
    console_.PrintText(text, endLine);
    return;
  }
  WriteBytes(record, text.Data(), text.Length());
  if (endLine) {
    WriteBytes(record, reinterpret_cast<const std::uint8_t*>(record.lineEnd.data()),
               record.lineEnd.size());
  }
  if (record.characterDevice) FlushOrRaise(record);
}

// WriteByte for each byte, a run at a time: the buffer is flushed only when
// a byte finds it full.
void ChannelTable::WriteBytes(ChannelRecord& record, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    if (record.characterDevice && *data == kCtrlZ) {
      ++data;
      --size;
      continue;
    }
    if (record.bufferPos == record.bufferSize) FlushOrRaise(record);
    const std::size_t count = std::min<std::size_t>(size, record.bufferSize - record.bufferPos);
    std::memcpy(record.buffer.get() + record.bufferPos, data, count);
    record.bufferPos = static_cast<std::uint16_t>(record.bufferPos + count);
    data += count;
    size -= count;
  }
}

ChannelTable::FlushResult ChannelTable::Flush(ChannelRecord& record) {
  const HostOperation operation =
      record.characterDevice ? HostOperation::kDeviceTransfer : HostOperation::kFileTransfer;
  if (record.truncatePending) {
    record.truncatePending = false;
    const int error = host_.Truncate(record.handle);
    if (error != 0) return {HostErrorCode(error, operation), false};
  }
  if (record.bufferPos == 0) return {};
  const std::size_t size = std::exchange(record.bufferPos, 0);
  if (record.device == kConsoleDevice) {
    for (std::size_t i = 0; i < size; ++i) console_.WriteReportByte(record.buffer[i]);
    return {};
  }
  std::size_t written = 0;
  const int error = host_.Write(record.handle, record.buffer.get(), size, written);
  if (error != 0 && !IsShortWriteError(error)) return {HostErrorCode(error, operation), false};
  if (error != 0 || written < size) {
    return {record.characterDevice ? kDeviceIoError : kDiskFull, true};
  }
  return {};
}

void ChannelTable::FlushOrRaise(ChannelRecord& record) {
  const FlushResult result = Flush(record);
  if (result.code == kNoError) return;
  if (result.closeChannel) {
    ReleaseHandle(record);
    Release(record);
  }
  RaiseError(result.code);
}

// --- Closing -----------------------------------------------------------------

// Puts a terminal back and closes the host handle; the first failure.
ErrorCode ChannelTable::ReleaseHandle(ChannelRecord& record) {
  ErrorCode code = kNoError;
  if (record.rawMode && host_.RestoreMode(record.handle) != 0) code = kDeviceIoError;
  record.rawMode = false;
  if (record.handle != kNoHandle) {
    const int error = host_.Close(record.handle);
    if (error != 0 && code == kNoError) {
      code = HostErrorCode(error, record.characterDevice ? HostOperation::kDeviceTransfer
                                                         : HostOperation::kFileTransfer);
    }
    record.handle = kNoHandle;
  }
  return code;
}

void ChannelTable::Release(ChannelRecord& record) {
  if (selected_ == &record) selected_ = nullptr;
  std::erase_if(open_, [&record](const auto& open) { return open.get() == &record; });
}

// Closes one channel in every case; returns the first failure met.
ErrorCode ChannelTable::CloseRecord(ChannelRecord& record) {
  ErrorCode code = kNoError;
  if (record.mode == kOutputMode && (!record.characterDevice || record.bufferPos > 0)) {
    code = Flush(record).code;
  }
  const ErrorCode released = ReleaseHandle(record);
  if (code == kNoError) code = released;
  Release(record);
  return code;
}

void ChannelTable::CloseChannels(std::initializer_list<int> channels) {
  selected_ = nullptr;
  if (channels.size() == 0) {
    CloseAllChannels();
    return;
  }
  for (auto it = std::rbegin(channels); it != std::rend(channels); ++it) {
    ChannelRecord* record = Find(*it);
    if (record == nullptr) continue;
    const ErrorCode code = CloseRecord(*record);
    if (code != kNoError) RaiseError(code);
  }
}

void ChannelTable::CloseAllChannels() {
  selected_ = nullptr;
  ErrorCode first = kNoError;
  while (!open_.empty()) {
    const ErrorCode code = CloseRecord(*open_.front());
    if (first == kNoError) first = code;
  }
  if (first != kNoError) RaiseError(first);
}

// --- Deleting ----------------------------------------------------------------

void ChannelTable::DeleteFiles(const ByteString& pattern) {
  const DeviceCode device = IsDeviceName(pattern);
  if (device == kPipeDevice) RaiseError(kDeviceUnavailable);
  if (device != kNoDevice) RaiseError(kFileNotFound);
  const ShapedName shaped = ShapeFileName(pattern, host_);
  if (!shaped.pattern) {
    const std::string hostPath = HostPathOf(shaped.path, host_);
    HostFileInfo info;
    const int error = host_.Inspect(hostPath, info);
    if (error != 0) RaiseError(HostErrorCode(error, HostOperation::kDelete));
    if (!info.regularFile) RaiseError(kFileNotFound);
    DeleteOneFile(shaped.path, hostPath);
    return;
  }
  const std::size_t split = shaped.path.find_last_of("\\/") + 1;
  const std::string directory = shaped.path.substr(0, split);
  const std::array<char, 11> wanted = SplitNameAndExtension(shaped.path.substr(split));
  const std::string hostDirectory = HostPathOf(directory, host_);
  std::vector<HostDirectoryEntry> entries;
  const int error = host_.ListDirectory(hostDirectory, entries);
  if (error != 0) RaiseError(HostErrorCode(error, HostOperation::kDelete));
  bool matched = false;
  for (const HostDirectoryEntry& entry : entries) {
    if (!entry.regularFile || entry.name.starts_with('.')) continue;
    const std::optional<std::string> name = ShapeHostName(entry.name);
    if (!name || !MatchesPattern(wanted, SplitNameAndExtension(*name))) continue;
    matched = true;
    DeleteOneFile(directory + *name, JoinHostPath(hostDirectory, entry.name));
  }
  if (!matched) RaiseError(kFileNotFound);
}

void ChannelTable::DeleteOneFile(const std::string& shapedPath, const std::string& hostPath) {
  if (IsOpenFile(shapedPath, hostPath)) RaiseError(kFileAlreadyOpen);
  const int error = host_.Delete(hostPath);
  if (error != 0) RaiseError(HostErrorCode(error, HostOperation::kDelete));
}

}  // namespace trijam
