#include "services/channels.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "services/channel_record.h"
#include "services/console.h"
#include "services/control_bytes.h"
#include "services/devices.h"
#include "services/host_errors.h"
#include "services/name_lookup.h"

namespace trijam {

namespace {

constexpr int kFirstChannel = 1;
constexpr int kLastChannel = 255;
constexpr int kNoHandle = ChannelRecord::kNoHandle;

constexpr std::string_view kFileLineEnd = kCrLfText;

HostOpenMode HostModeOf(FileMode mode) {
  return DirectionOf(mode) == kInputMode ? HostOpenMode::kReadOnly : HostOpenMode::kWriteOnly;
}

HostOperation OpenOperationOf(FileMode mode) {
  return DirectionOf(mode) == kInputMode ? HostOperation::kOpenForInput
                                         : HostOperation::kOpenForOutput;
}

// The mode words OpenFile takes: input or output, marked private or not.
bool IsValidMode(FileMode mode) {
  const FileMode direction = DirectionOf(mode);
  return (direction == kInputMode || direction == kOutputMode) &&
         (mode & ~(0xFF | kPrivateFile)) == 0;
}

}  // namespace

// One open channel: its number, what it was opened on, and the record that
// moves its bytes.
struct ChannelTable::Channel {
  Channel(int number, HostFiles& host, int handle, FileMode mode, std::size_t bufferSize)
      : number(static_cast<std::uint8_t>(number)),
        record(host, handle, DirectionOf(mode), bufferSize) {}

  void SetDevice(const Device& row) {
    device = &row;
    lineEnd = row.lineEnd;
    throughConsole = row.route == DeviceRoute::kScreen || row.route == DeviceRoute::kStandardOutput;
  }

  std::uint8_t number;
  const Device* device = nullptr;           // the device's row; null for a file
  std::string_view lineEnd = kFileLineEnd;  // the file's, or the device row's
  bool throughConsole = false;  // a device that the console serves: the record moves no bytes
  ShapedName name;              // the shaped name of a file; empty for a device
  bool identified = false;      // an ordinary file whose host identity is known:
  std::uint64_t hostDevice = 0;
  std::uint64_t hostInode = 0;
  ChannelRecord record;  // no handle when the console serves the channel
};

// A write that comes up short closes the record's handle before it raises;
// the channel then leaves the table on the way out.
class ChannelTable::RemoveWhenClosed {
 public:
  RemoveWhenClosed(ChannelTable& table, Channel& channel) : table_(table), channel_(channel) {}
  ~RemoveWhenClosed() {
    if (!channel_.record.HasHandle()) RemoveOutOfLine(table_, channel_);
  }
  RemoveWhenClosed(const RemoveWhenClosed&) = delete;
  RemoveWhenClosed& operator=(const RemoveWhenClosed&) = delete;

 private:
  // Kept out of the print path, which it leaves on a short write only.
  [[gnu::noinline]] static void RemoveOutOfLine(ChannelTable& table, Channel& channel) {
    table.RemoveFromTable(channel);
  }

  ChannelTable& table_;
  Channel& channel_;
};

ChannelTable::ChannelTable(HostFiles& host, Console& console) : host_(host), console_(console) {}

ChannelTable::~ChannelTable() = default;

ChannelTable::Channel* ChannelTable::Find(int channel) const {
  return channel >= kFirstChannel && channel <= kLastChannel ? byNumber_[channel] : nullptr;
}

// Raises nothing itself; when the table cannot grow, std::bad_alloc leaves
// the channel out of it, to go with its handle.
void ChannelTable::AddToTable(std::unique_ptr<Channel> channel) {
  Channel& added = *channel;
  open_.push_back(std::move(channel));
  byNumber_[added.number] = &added;
}

ChannelTable::Channel& ChannelTable::OpenChannel(int channel) const {
  Channel* open = nullptr;
  if (channel >= kFirstChannel && channel <= kLastChannel) open = Find(channel);
  if (open == nullptr) RaiseError(kBadFileNameOrNumber);
  return *open;
}

ChannelTable::Channel& ChannelTable::TakeSelection() {
  Channel* channel = std::exchange(selected_, nullptr);
  if (channel == nullptr) RaiseError(kBadFileNameOrNumber);
  return *channel;
}

ChannelRecord* ChannelTable::FileRecord(int channel, FileMode mode) const {
  Channel* open = Find(channel);
  if (open == nullptr || open->device != nullptr) return nullptr;
  ChannelRecord& record = open->record;
  if (record.Mode() != mode || record.IsCharacterDevice() || !record.HasHandle()) return nullptr;
  return &record;
}

// The same file is open when a channel holds the same shaped path, or the
// same host file reached under another spelling.
bool ChannelTable::IsOpenFile(const ShapedName& name, const std::string& hostPath) {
  if (open_.empty()) return false;
  HostFileInfo info;
  const bool known = host_.Inspect(hostPath, info) == 0 && info.regularFile;
  for (const auto& open : open_) {
    if (open->device != nullptr) continue;
    if (open->name == name) return true;
    if (known && open->identified && open->hostDevice == info.device &&
        open->hostInode == info.inode) {
      return true;
    }
  }
  return false;
}

// --- Opening -----------------------------------------------------------------

void ChannelTable::OpenFile(const ByteString& name, int channel, int recordLength, FileMode mode) {
  if (name.Empty()) RaiseError(kBadFileNameOrNumber);
  const Device* device = DeviceNamed(name);
  ShapedName shaped;
  if (device == nullptr) {
    shaped = ShapeFileName(name, host_);
    if (shaped.pattern) RaiseError(kBadFileName);
  }
  if (channel < kFirstChannel || channel > kLastChannel) RaiseError(kBadFileNameOrNumber);
  if (Find(channel) != nullptr) RaiseError(kFileAlreadyOpen);
  if (recordLength != kDefaultRecordLength &&
      (recordLength < 1 || recordLength > int(ByteString::kMaxLength))) {
    RaiseError(kIllegalFunctionCall);
  }
  if (!IsValidMode(mode)) RaiseError(kBadFileMode);
  const std::size_t bufferSize =
      recordLength == kDefaultRecordLength ? ChannelRecord::kBlockSize : std::size_t(recordLength);
  if (device != nullptr) {
    OpenDevice(*device, channel, mode, bufferSize);
  } else {
    OpenDiskFile(shaped, channel, mode, bufferSize);
  }
}

void ChannelTable::OpenDevice(const Device& device, int channel, FileMode mode,
                              std::size_t bufferSize) {
  if (device.route == DeviceRoute::kNowhere) RaiseError(kDeviceUnavailable);
  if (IsPrivateFile(mode)) RaiseError(kPathFileAccessError);  // a device is no regular file
  if (!device.Takes(DirectionOf(mode))) RaiseError(kBadFileMode);
  int handle = kNoHandle;
  int error = 0;
  if (device.route == DeviceRoute::kHostNode) {
    error = host_.Open(device.hostNode, HostModeOf(mode), {}, handle);
  } else if (device.route == DeviceRoute::kStandardInput) {
    error = host_.OpenStandardInput(handle);
  }
  if (error != 0) RaiseError(kDeviceUnavailable);
  auto open = NewChannel(channel, handle, mode, bufferSize);
  open->SetDevice(device);
  Attach(std::move(open), false);
}

// A file written, and the program's own file, are found by their own name
// alone; only a file read may be found by the shaped form of its host name.
// The run's own private file is read through the host's hold on it, so the
// name is not looked at.
void ChannelTable::OpenDiskFile(const ShapedName& name, int channel, FileMode mode,
                                std::size_t bufferSize) {
  const bool output = DirectionOf(mode) == kOutputMode;
  const bool privateFile = IsPrivateFile(mode);
  int handle = kNoHandle;
  if (const OwnFile* own = !output && privateFile ? OwnFileNamed(name) : nullptr) {
    const int error = host_.OpenHeld(own->file, handle);
    if (error != 0) RaiseError(HostErrorCode(error, HostOperation::kOpenForInput));
  } else {
    const NameLookup lookup = output || privateFile ? NameLookup::kExactOrCase : NameLookup::kWhole;
    const std::string hostPath = HostPathOf(name, lookup, host_);
    if (output && IsOpenFile(name, hostPath)) RaiseError(kFileAlreadyOpen);
    handle = OpenHostFile(hostPath, mode);
  }
  auto open = NewChannel(channel, handle, mode, bufferSize);
  open->name = name;
  const Channel& attached = Attach(std::move(open), true);
  if (output && privateFile) KeepOwnFile(name, attached);
}

const ChannelTable::OwnFile* ChannelTable::OwnFileNamed(const ShapedName& name) const {
  const auto found = std::find_if(ownFiles_.begin(), ownFiles_.end(),
                                  [&](const OwnFile& own) { return own.name == name; });
  return found == ownFiles_.end() ? nullptr : &*found;
}

// The file just opened for output becomes the one of its name.
void ChannelTable::KeepOwnFile(const ShapedName& name, const Channel& channel) {
  if (!channel.identified) return;
  HostFileInfo file;
  file.device = channel.hostDevice;
  file.inode = channel.hostInode;
  file.regularFile = true;
  std::erase_if(ownFiles_, [&](const OwnFile& own) { return own.name == name; });
  try {
    ownFiles_.push_back({name, file});
  } catch (const std::bad_alloc&) {
    RaiseError(kOutOfMemory);
  }
}

// Opens the existing file at `hostPath`; for output, a file that does not
// exist is made empty by a second open that may create it, so that no name
// is ever created and then opened again. Returns the handle.
int ChannelTable::OpenHostFile(const std::string& hostPath, FileMode mode) {
  const HostOperation operation = OpenOperationOf(mode);
  HostOpenOptions options{.create = false, .privateFile = IsPrivateFile(mode)};
  int handle = kNoHandle;
  int error = host_.Open(hostPath, HostModeOf(mode), options, handle);
  if (error == 0) return handle;
  if (error == ENOENT) {
    // The host reports a missing directory on the path as a missing file.
    HostFileInfo parent;
    const std::string directory = hostPath.substr(0, std::max<std::size_t>(1, hostPath.rfind('/')));
    if (host_.Inspect(directory, parent) != 0 || !parent.directory) error = ENOTDIR;
  }
  if (DirectionOf(mode) == kInputMode || error != ENOENT) {
    RaiseError(HostErrorCode(error, operation));
  }
  options.create = true;
  error = host_.Open(hostPath, HostOpenMode::kWriteOnly, options, handle);
  if (error != 0) RaiseError(HostErrorCode(error, HostOperation::kCreate));
  return handle;
}

// A fresh channel whose record owns `handle`; raises 7 (closing `handle`
// first) when no memory is left for it.
std::unique_ptr<ChannelTable::Channel> ChannelTable::NewChannel(int channel, int handle,
                                                                FileMode mode,
                                                                std::size_t bufferSize) {
  try {
    return std::make_unique<Channel>(channel, host_, handle, mode, bufferSize);
  } catch (const std::bad_alloc&) {
    if (handle != kNoHandle) host_.Close(handle);
    RaiseError(kOutOfMemory);
  }
}

// Asks the host what the handle is (a directory is refused, a character
// device moves one byte at a time, a terminal goes raw), then makes the
// channel open. Only a regular file is cut before it is written: a FIFO or
// a device receives every byte. On a failure the channel goes, closing its
// handle, and the channel number stays closed. Returns the channel, now in
// the table.
ChannelTable::Channel& ChannelTable::Attach(std::unique_ptr<Channel> channel, bool diskFile) {
  Channel& attached = *channel;
  ChannelRecord& record = channel->record;
  HostFileInfo info;
  if (record.HasHandle()) {
    const int error = host_.Identify(record.Handle(), info);
    if (error != 0) RaiseError(HostErrorCode(error, OpenOperationOf(record.Mode())));
    if (info.directory) RaiseError(HostErrorCode(EISDIR, OpenOperationOf(record.Mode())));
    if (info.characterDevice) {
      record.MarkCharacterDevice();
      if (info.terminal) record.MakeRaw();
    } else if (info.regularFile) {
      channel->identified = true;
      channel->hostDevice = info.device;
      channel->hostInode = info.inode;
    }
  }
  if (diskFile && record.Mode() == kOutputMode && info.regularFile) record.MarkTruncatePending();
  try {
    AddToTable(std::move(channel));
  } catch (const std::bad_alloc&) {
    RaiseError(kOutOfMemory);
  }
  return attached;
}

// --- Reading -----------------------------------------------------------------

int ChannelTable::EndOfFile(int channel) {
  ChannelRecord& record = OpenChannel(channel).record;
  if (record.Mode() != kInputMode) RaiseError(kBadFileMode);
  return record.HasData() ? 0 : -1;
}

void ChannelTable::SelectInputChannel(int channel) {
  selected_ = nullptr;
  Channel& open = OpenChannel(channel);
  if (open.record.Mode() != kInputMode) RaiseError(kInputPastEndOfFile);
  selected_ = &open;
}

void ChannelTable::ReadLine(ByteString& destination) {
  ChannelRecord& record = TakeSelection().record;
  if (record.Mode() != kInputMode) RaiseError(kInputPastEndOfFile);
  record.ReadLine(destination);
}

// --- Writing -----------------------------------------------------------------

void ChannelTable::SelectOutputChannel(int channel) {
  selected_ = nullptr;
  Channel& open = OpenChannel(channel);
  if (open.record.Mode() != kOutputMode) RaiseError(kBadFileMode);
  selected_ = &open;
}

// Every channel has the width 255 except SCRN:, whose line fitting is the
// console's own; so no line end is ever inserted here, and the output column,
// which only line fitting would read, is not kept.
void ChannelTable::PrintText(const ByteString& text, bool endLine) {
  Channel& channel = TakeSelection();
  ChannelRecord& record = channel.record;
  if (record.Mode() != kOutputMode) RaiseError(kBadFileMode);
  if (channel.throughConsole) {
    PrintToConsole(*channel.device, text, endLine);
    return;
  }
  const RemoveWhenClosed removeWhenClosed(*this, channel);
  record.WriteLine(text.Data(), text.Length(), endLine ? channel.lineEnd : std::string_view());
  if (record.IsCharacterDevice()) record.Flush();
}

// SCRN: prints with the console's line fitting; CONS: hands each byte to
// standard output the way the report goes, dropping Ctrl-Z as a character
// device does.
void ChannelTable::PrintToConsole(const Device& device, const ByteString& text, bool endLine) {
  if (device.route == DeviceRoute::kScreen) {
    console_.PrintText(text, endLine);
    return;
  }
  const auto send = [this](std::string_view bytes) {
    for (const char byte : bytes) {
      const auto code = static_cast<std::uint8_t>(byte);
      if (code != kCtrlZ) console_.WriteReportByte(code);
    }
  };
  send(text.View());
  if (endLine) send(device.lineEnd);
}

// --- Closing -----------------------------------------------------------------

void ChannelTable::RemoveFromTable(Channel& channel) {
  if (selected_ == &channel) selected_ = nullptr;
  byNumber_[channel.number] = nullptr;
  std::erase_if(open_, [&channel](const auto& open) { return open.get() == &channel; });
}

// Closes one channel in every case; returns the first failure met.
ErrorCode ChannelTable::CloseAndRemove(Channel& channel) {
  const ErrorCode code = channel.record.Close();
  RemoveFromTable(channel);
  return code;
}

void ChannelTable::CloseChannels(std::initializer_list<int> channels) {
  selected_ = nullptr;
  if (channels.size() == 0) {
    CloseAllChannels();
    return;
  }
  for (auto it = std::rbegin(channels); it != std::rend(channels); ++it) {
    Channel* channel = Find(*it);
    if (channel == nullptr) continue;
    const ErrorCode code = CloseAndRemove(*channel);
    if (code != kNoError) RaiseError(code);
  }
}

void ChannelTable::CloseAllChannels() {
  selected_ = nullptr;
  ErrorCode first = kNoError;
  while (!open_.empty()) {
    const ErrorCode code = CloseAndRemove(*open_.front());
    if (first == kNoError) first = code;
  }
  if (first != kNoError) RaiseError(first);
}

// --- Deleting ----------------------------------------------------------------

void ChannelTable::DeleteFiles(const ByteString& pattern) {
  if (const Device* device = DeviceNamed(pattern)) {
    RaiseError(device->route == DeviceRoute::kNowhere ? kDeviceUnavailable : kFileNotFound);
  }
  const ShapedName shaped = ShapeFileName(pattern, host_);
  if (!shaped.pattern) {
    const std::string hostPath = HostPathOf(shaped, NameLookup::kExactOrCase, host_);
    if (const OwnFile* own = OwnFileNamed(shaped)) {
      DeleteOwnFile(*own, hostPath);
      return;
    }
    HostFileInfo info;
    const int error = host_.Inspect(hostPath, info);
    if (error != 0) RaiseError(HostErrorCode(error, HostOperation::kDelete));
    if (!info.regularFile) RaiseError(kFileNotFound);
    DeleteOneFile(shaped, hostPath);
    return;
  }
  const std::size_t split = shaped.path.find_last_of("\\/") + 1;
  const ShapedName directory{shaped.base, shaped.path.substr(0, split), false, shaped.stepsUp};
  const NameAndExtension wanted = SplitNameAndExtension(shaped.path.substr(split));
  const std::string hostDirectory = HostPathOf(directory, NameLookup::kWhole, host_);
  std::vector<HostDirectoryEntry> entries;
  const int error = host_.ListDirectory(hostDirectory, entries);
  if (error != 0) RaiseError(HostErrorCode(error, HostOperation::kDelete));
  bool matched = false;
  for (const HostDirectoryEntry& entry : entries) {
    if (!entry.regularFile || entry.name.starts_with('.')) continue;
    const std::optional<std::string> name = ShapeHostName(entry.name);
    if (!name || !MatchesPattern(wanted, SplitNameAndExtension(*name))) continue;
    matched = true;
    DeleteOneFile({directory.base, directory.path + *name, false, directory.stepsUp},
                  JoinHostPath(hostDirectory, entry.name));
  }
  if (!matched) RaiseError(kFileNotFound);
}

void ChannelTable::DeleteOneFile(const ShapedName& name, const std::string& hostPath) {
  if (IsOpenFile(name, hostPath)) RaiseError(kFileAlreadyOpen);
  const int error = host_.Delete(hostPath);
  if (error != 0) RaiseError(HostErrorCode(error, HostOperation::kDelete));
}

// Whatever another program left at the name instead of the run's file (a
// file, a link, a directory, another run's file) stays as it is.
void ChannelTable::DeleteOwnFile(const OwnFile& own, const std::string& hostPath) {
  if (IsOpenFile(own.name, hostPath)) RaiseError(kFileAlreadyOpen);
  const int error = host_.DeleteHeld(hostPath, own.file);
  if (error != 0) RaiseError(HostErrorCode(error, HostOperation::kDelete));
  std::erase_if(ownFiles_, [&](const OwnFile& kept) { return &kept == &own; });
}

}  // namespace trijam
