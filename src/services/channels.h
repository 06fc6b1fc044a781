// The file layer: sequential text files on numbered channels 1 to 255.
// OpenFile, EndOfFile, SelectInputChannel + ReadLine, SelectOutputChannel +
// PrintText, CloseChannels, CloseAllChannels and DeleteFiles, with DOS line
// conventions (CR LF written; CR or CR LF end a read line; LF is data; NUL is
// dropped; Ctrl-Z ends the data). Every failure is raised as an ErrorCode.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "services/byte_string.h"
#include "services/host_files.h"

namespace trijam {

class Console;

enum FileMode : std::uint16_t { kInputMode = 1, kOutputMode = 2 };

struct ChannelRecord;

class ChannelTable {
 public:
  /// `host` and `console` (for the SCRN: device) must outlive the table.
  ChannelTable(HostFiles& host, Console& console);
  ~ChannelTable();
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  void OpenFile(const ByteString& name, int channel, int recordLength, FileMode mode);
  /// -1 when the channel has no more data, 0 otherwise.
  int EndOfFile(int channel);
  void SelectInputChannel(int channel);
  void SelectOutputChannel(int channel);
  /// True while a channel is selected for the next ReadLine or PrintText.
  bool HasSelection() const;
  /// Drops the selection (the error trap does this on every raised error).
  void DropSelection();
  /// Reads one line from the selected channel into `destination`.
  void ReadLine(ByteString& destination);
  /// Prints `text` (and a line end) to the selected channel.
  void PrintText(const ByteString& text, bool endLine);
  /// Closes the listed channels, last listed first; an empty list closes all.
  void CloseChannels(std::initializer_list<int> channels);
  void CloseAllChannels();
  /// Deletes every ordinary file that matches `pattern`.
  void DeleteFiles(const ByteString& pattern);

 private:
  HostFiles& host_;
  Console& console_;
  std::vector<std::unique_ptr<ChannelRecord>> open_;
  ChannelRecord* selected_ = nullptr;
};

}  // namespace trijam
