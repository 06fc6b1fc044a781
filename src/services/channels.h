// The file layer: sequential text files on numbered channels 1 to 255.
// OpenFile, EndOfFile, SelectInputChannel + ReadLine, SelectOutputChannel +
// PrintText, CloseChannels, CloseAllChannels and DeleteFiles, with DOS line
// conventions (CR LF written; CR LF, CR or LF ends a read line; NUL is
// dropped; Ctrl-Z ends the data). Every failure is raised as an ErrorCode.
//
// The table keeps the channel numbers, the selection, the checks of an open
// in their order, the devices and the deletion of files. Each open channel's
// bytes move through its ChannelRecord (channel_record.h): files in 512-byte
// blocks, character devices one byte per host call; an output file that is a
// regular file keeps its old bytes until its first flush, which cuts it
// first. A file opened for output, or deleted, is found by its exact name or
// its name in another letter case only; a file read is found by the whole
// lookup of name_lookup.h. A private file (kPrivateFile) that the table has
// opened for output is the run's own from then on: opened again for input
// under the same name it is that same file, read through the host's hold on
// it, and deleted it goes only while its name still names it, whatever
// other programs did to the name meanwhile. Device names (KYBD:,
// SCRN:, CONS:, COM1:, COM2:, LPT1: to LPT3:, PIPE:) select a device of the
// device table (devices.h) instead of a file; SCRN: and CONS: are reached
// through the console.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "services/byte_string.h"
#include "services/error_code.h"
#include "services/file_mode.h"
#include "services/file_names.h"
#include "services/host_files.h"

namespace trijam {

class ChannelRecord;
class Console;
struct Device;

class ChannelTable {
 public:
  /// `host` and `console` (for the SCRN: and CONS: devices) must outlive the table.
  ChannelTable(HostFiles& host, Console& console);
  /// Releases the host handles still open, without writing buffered output
  /// (CloseAllChannels is the way to end with every byte written).
  ~ChannelTable();
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  /// Opens `name` (a file or a device name) on `channel`. `recordLength` -1
  /// gives the 512-byte buffer, 1 or more that buffer size. A `mode` with
  /// kPrivateFile opens only a regular file of this user reached by no link
  /// and linked to by no other name, or for input the run's own file of
  /// that name (see above). Raises 52
  /// (empty name, channel outside 1..255), 64 (bad name or a pattern), 55
  /// (channel open, or the same file open elsewhere for an output open), 5
  /// (record length), 54 (mode a device does not take), 68 (PIPE:, a device
  /// that cannot be reached), 70 (an output file another process holds,
  /// left as it was), 75 (a private file that is a link, no regular file,
  /// another user's or linked to by another name, left as it was), 7 (no
  /// memory) or the host's failure.
  void OpenFile(const ByteString& name, int channel, int recordLength, FileMode mode);
  /// -1 when the input channel has no more data, 0 otherwise. Raises 52 (not
  /// open), 54 (output channel) or a read failure of the one byte read ahead.
  int EndOfFile(int channel);
  /// The next ReadLine reads `channel`. Raises 52 (not open), 62 (output channel).
  void SelectInputChannel(int channel);
  /// The next PrintText writes `channel`. Raises 52 (not open), 54 (input channel).
  void SelectOutputChannel(int channel);
  /// True while a channel is selected for the next ReadLine or PrintText.
  bool HasSelection() const { return selected_ != nullptr; }
  /// Drops the selection (the error trap does this on every raised error).
  void DropSelection() { selected_ = nullptr; }
  /// The record of `channel` when it is open in `mode` on an ordinary disk
  /// file (not a device, not a character device); null otherwise. For the
  /// fast path that moves whole lines straight through the blocks
  /// (fast_lines.h).
  ChannelRecord* FileRecord(int channel, FileMode mode) const;
  /// Reads one line from the selected channel into `destination`, which is
  /// left as it was when the read fails. Raises 62 (no data left), 5 (a line
  /// of 32,767 bytes or more), 14 (no string space) or a read failure.
  void ReadLine(ByteString& destination);
  /// Writes the bytes of `text`, and the line end when `endLine`, to the
  /// selected channel. Raises 61 (disk full: the channel is closed first) or
  /// the host's write failure.
  void PrintText(const ByteString& text, bool endLine);
  /// Closes the listed channels, last listed first, skipping numbers that
  /// name no open channel; an empty list closes all. A channel whose output
  /// cannot be written or whose close fails is closed all the same, and then
  /// the failure is raised.
  void CloseChannels(std::initializer_list<int> channels);
  /// Closes every open channel with its buffered output. When closes fail,
  /// every channel is still closed and the first failure is raised.
  void CloseAllChannels();
  /// Deletes the file `pattern` names, or every ordinary file that matches
  /// when its last component holds "*" or "?" (names beginning with "." never
  /// match). The run's own private file named without a pattern is removed
  /// only while the name is still that file, and nothing else found at the
  /// name (or nothing at all) is a failure. Raises 53 (no file), 55 (a file
  /// open on a channel), 75 (access denied), 64 or 68 (bad name); files
  /// deleted before a failure stay deleted.
  void DeleteFiles(const ByteString& pattern);

 private:
  struct Channel;
  class RemoveWhenClosed;
  /// A private file this table opened for output: its name and its host file.
  struct OwnFile {
    ShapedName name;
    HostFileInfo file;
  };

  Channel* Find(int channel) const;
  void AddToTable(std::unique_ptr<Channel> channel);
  Channel& OpenChannel(int channel) const;
  Channel& TakeSelection();
  bool IsOpenFile(const ShapedName& name, const std::string& hostPath);

  void OpenDevice(const Device& device, int channel, FileMode mode, std::size_t bufferSize);
  void OpenDiskFile(const ShapedName& name, int channel, FileMode mode, std::size_t bufferSize);
  int OpenHostFile(const std::string& hostPath, FileMode mode);
  const OwnFile* OwnFileNamed(const ShapedName& name) const;
  void KeepOwnFile(const ShapedName& name, const Channel& channel);
  std::unique_ptr<Channel> NewChannel(int channel, int handle, FileMode mode,
                                      std::size_t bufferSize);
  Channel& Attach(std::unique_ptr<Channel> channel, bool diskFile);

  void PrintToConsole(const Device& device, const ByteString& text, bool endLine);

  ErrorCode CloseAndRemove(Channel& channel);
  void RemoveFromTable(Channel& channel);

  void DeleteOneFile(const ShapedName& name, const std::string& hostPath);
  void DeleteOwnFile(const OwnFile& own, const std::string& hostPath);

  HostFiles& host_;
  Console& console_;
  std::vector<std::unique_ptr<Channel>> open_;  // in the order of opening
  std::array<Channel*, 256> byNumber_{};        // each of open_ at its number; null elsewhere
  Channel* selected_ = nullptr;                 // always null or one of open_
  std::vector<OwnFile> ownFiles_;               // one for each name, until deleted
};

}  // namespace trijam
