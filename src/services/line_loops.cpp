#include "services/line_loops.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "services/channel_record.h"
#include "services/error_trap.h"
#include "services/fast_lines.h"
#include "services/fast_path.h"

namespace trijam {

namespace {

// The largest group whose lines the fast path keeps track of.
constexpr int kLargestGroup = 4;

// The fast path's FastLines, open from the first statement that may go the
// fast path to the next fallback, which may read or write a block and so
// closes it first.
class FastWindow {
 public:
  FastWindow(ChannelTable& channels, Console& console, int input, int output, ScreenPosition echo,
             bool possible)
      : channels_(channels),
        inputChannel_(input),
        outputChannel_(output),
        possible_(possible && FastPathEnabled),
        lines_(console, echo) {}
  FastWindow(const FastWindow&) = delete;
  FastWindow& operator=(const FastWindow&) = delete;

  /// The open FastLines, opened now when none is; null when no line can go
  /// the fast path now.
  FastLines* Open() { return open_ != nullptr ? open_ : OpenNow(); }
  /// The open FastLines; only while one is.
  FastLines& Lines() { return *open_; }
  void Close() {
    open_ = nullptr;
    lines_.Close();
  }

 private:
  [[gnu::noinline]] FastLines* OpenNow() {
    if (!possible_ || channels_.HasSelection()) return nullptr;
    // A record stays in the table until its channel is closed, which a
    // statement of the loop does only by raising, and so ending the loop.
    if (input_ == nullptr) {
      input_ = channels_.FileRecord(inputChannel_, kInputMode);
      output_ = channels_.FileRecord(outputChannel_, kOutputMode);
    }
    if (lines_.Open(input_, output_)) return open_ = &lines_;
    // Not ordinary files, or the data has ended: so it stays for this loop.
    possible_ = false;
    return nullptr;
  }

  ChannelTable& channels_;
  int inputChannel_;
  int outputChannel_;
  bool possible_;
  ChannelRecord* input_ = nullptr;  // the records of the two channels, once looked up
  ChannelRecord* output_ = nullptr;
  FastLines lines_;
  FastLines* open_ = nullptr;  // &lines_ while it is open
};

// The filtering loop of LineCopy: whole iterations on the fast path while
// every statement of one can go it, then one iteration statement by
// statement, each statement on the fast path when it can and through the
// service calls otherwise.
class CopyLoop {
 public:
  CopyLoop(ChannelTable& channels, Console& console, const LineCopy& copy)
      : copy_(copy),
        window_(channels, console, copy.read.channel, copy.write.channel, copy.moveToEcho.position,
                copy.test.channel == copy.read.channel) {}
  ~CopyLoop() { LeaveFastPath(); }
  CopyLoop(const CopyLoop&) = delete;
  CopyLoop& operator=(const CopyLoop&) = delete;

  void Run() {
    for (;;) {
      RunFastIterations();
      if (!Test()) return;
      const std::string_view line = Read();
      if (!copy_.keep.Keeps(line)) continue;
      ++copy_.kept;
      EchoAndWrite();
    }
  }

 private:
  // The iterations ahead whose test, read and echo can go the fast path: a
  // plain line that fits copy_.line's storage and, when it is kept, whose
  // echo fits. Each write goes the fast path too when it fits the output
  // block, and falls back otherwise. Stops before the first iteration whose
  // read or echo cannot go the fast path.
  void RunFastIterations() {
    FastLines* fast = window_.Open();
    if (fast == nullptr) return;
    std::size_t longest = copy_.line.LongestInPlace();
    const KeepRule rule = copy_.keep;
    // What the iterations have left since they were last recorded: the
    // line read last, and how many lines were read and kept.
    std::string_view last;
    std::int64_t read = 0;
    std::int64_t kept = 0;
    const auto record = [&] {
      if (read == 0) return;
      lineRead_ = last;
      inBlock_ = true;
      FastIterations += read;
      copy_.kept += kept;
      read = kept = 0;
    };
    std::size_t skip = 0;
    std::string_view line;
    while (fast->NextLine(skip, longest, line)) {
      const bool keep = rule.Keeps(line);
      if (keep && !fast->EchoFits(line.size())) break;
      fast->Take(skip);
      skip = 0;
      last = line;
      ++read;
      if (!keep) continue;
      ++kept;
      if (fast->Fits(line.size())) {
        fast->EchoAndWrite(line);
        continue;
      }
      fast->Echo(line);
      record();
      Write();
      fast = window_.Open();
      if (fast == nullptr) return;
      longest = copy_.line.LongestInPlace();
    }
    record();
  }

  bool Test() {
    if (const FastLines* fast = window_.Open(); fast != nullptr && fast->DataWaiting()) return true;
    LeaveFastPath();
    return EndOfFile(copy_.test.channel, copy_.test.where) == 0;
  }

  std::string_view Read() {
    if (FastLines* fast = window_.Open();
        fast != nullptr && fast->TakeLine(copy_.line.LongestInPlace(), lineRead_)) {
      inBlock_ = true;
      ++FastIterations;
      return lineRead_;
    }
    LeaveFastPath();
    SelectInputChannel(copy_.read.channel, copy_.read.where);
    ReadLine(copy_.line, copy_.read.where);
    return copy_.line.View();
  }

  // The echo of a kept line and its write, in that order. A line read on
  // the fast path goes there, echoed and written together, when both fit;
  // otherwise each statement goes its own way.
  void EchoAndWrite() {
    if (inBlock_ && window_.Lines().EchoFits(lineRead_.size()) &&
        window_.Lines().Fits(lineRead_.size())) {
      window_.Lines().EchoAndWrite(lineRead_);
      return;
    }
    Echo();
    Write();
  }

  void Echo() {
    if (inBlock_ && window_.Lines().EchoFits(lineRead_.size())) {
      window_.Lines().Echo(lineRead_);
      return;
    }
    LeaveFastPath();
    SetCursorPosition(copy_.moveToEcho.position.row, copy_.moveToEcho.position.column,
                      copy_.moveToEcho.where);
    PrintText(copy_.line, true, copy_.echo.where);
  }

  // A line that fits the output block went with its echo: the write left
  // here falls back.
  void Write() {
    LeaveFastPath();
    SelectOutputChannel(copy_.write.channel, copy_.write.where);
    PrintText(copy_.line, true, copy_.write.where);
  }

  // Before a fallback: the line read last stored where the statements keep
  // it (it fits its storage, so nothing is allocated), the window closed.
  void LeaveFastPath() {
    if (inBlock_) copy_.line.AssignInPlace(lineRead_);
    inBlock_ = false;
    window_.Close();
  }

  const LineCopy& copy_;
  FastWindow window_;
  // The line read last went the fast path: it is lineRead_, in the input
  // block, and not yet stored in copy_.line.
  bool inBlock_ = false;
  std::string_view lineRead_;
};

// The grouping loop of GroupJoin: whole groups on the fast path while every
// statement of one can go it, then one group statement by statement, each
// statement on the fast path when it can and through the service calls
// otherwise.
class JoinLoop {
  // A group's lines as views, at their indices 1 to the group's size.
  using Group = std::array<std::string_view, kLargestGroup + 1>;

 public:
  JoinLoop(ChannelTable& channels, Console& console, const GroupJoin& join)
      : join_(join),
        window_(channels, console, join.read.channel, join.joinAndWrite.channel,
                join.moveToEcho.position,
                join.test.channel == join.read.channel && FitsTheFastPath(join)) {}
  ~JoinLoop() { LeaveFastPath(); }
  JoinLoop(const JoinLoop&) = delete;
  JoinLoop& operator=(const JoinLoop&) = delete;

  void Run() {
    for (;;) {
      RunFastGroups();
      if (!Test()) return;
      for (int index = 1; index <= join_.size; ++index) {
        Read(index);
        Echo(index);
      }
      JoinAndWrite();
    }
  }

 private:
  // A group of at most kLargestGroup lines, joined from each of them once.
  static bool FitsTheFastPath(const GroupJoin& join) {
    if (join.size < 1 || join.size > kLargestGroup || join.order.size() != std::size_t(join.size)) {
      return false;
    }
    std::array<bool, kLargestGroup + 1> joined{};
    for (const int index : join.order) {
      if (index < 1 || index > join.size || joined[index]) return false;
      joined[index] = true;
    }
    return true;
  }

  // The groups ahead whose test, reads and echoes can go the fast path:
  // plain lines, each fitting its slot's storage and its echo. Each join
  // and write goes the fast path too when the joined line fits the output
  // block and join_.joined's storage, and falls back otherwise. Stops
  // before the first group that cannot go so.
  void RunFastGroups() {
    const int size = join_.size;
    FastLines* fast = window_.Open();
    Limits limits = LimitsNow();
    // The lines looked at ahead, and those of the group taken last, which
    // are recorded in read_ when the groups stop.
    std::array<Group, 2> groups;
    int ahead = 0;
    bool taken = false;
    const auto record = [&] {
      if (!taken) return;
      for (int index = 1; index <= size; ++index) {
        read_[index] = groups[ahead ^ 1][index];
        inBlock_[index] = true;
      }
      taken = false;
    };
    while (fast != nullptr) {
      Group& group = groups[ahead];
      std::size_t skip = 0;
      std::size_t length = 0;
      for (int index = 1; index <= size; ++index) {
        if (!fast->NextLine(skip, limits.line[index], group[index]) ||
            !fast->EchoFits(group[index].size())) {
          record();
          return;
        }
        length += group[index].size();
      }
      fast->Take(skip);
      for (int index = 1; index <= size; ++index) fast->Echo(group[index]);
      ahead ^= 1;
      taken = true;
      if (fast->Fits(length) && length <= limits.joined) {
        WriteJoined(*fast, group);
        continue;
      }
      record();
      FallBackToJoinAndWrite();
      fast = window_.Open();
      limits = LimitsNow();
    }
  }

  // The longest lines that the group's slots and the joined line take
  // without new storage. Nothing is stored while the window is open, so
  // they hold until the next fallback.
  struct Limits {
    std::array<std::size_t, kLargestGroup + 1> line{};
    std::size_t joined = 0;
  };
  Limits LimitsNow() const {
    Limits limits;
    for (int index = 1; index <= join_.size && index <= kLargestGroup; ++index) {
      limits.line[index] = join_.lines[index].LongestInPlace();
    }
    limits.joined = join_.joined.LongestInPlace();
    return limits;
  }

  bool Test() {
    if (const FastLines* fast = window_.Open(); fast != nullptr && fast->DataWaiting()) return true;
    LeaveFastPath();
    return EndOfFile(join_.test.channel, join_.test.where) == 0;
  }

  void Read(int index) {
    if (FastLines* fast = window_.Open();
        fast != nullptr && fast->TakeLine(join_.lines[index].LongestInPlace(), read_[index])) {
      inBlock_[index] = true;
      return;
    }
    LeaveFastPath();
    SelectInputChannel(join_.read.channel, join_.read.where);
    ReadLine(join_.lines[index], join_.read.where);
  }

  void Echo(int index) {
    if (index <= kLargestGroup && inBlock_[index] &&
        window_.Lines().EchoFits(read_[index].size())) {
      window_.Lines().Echo(read_[index]);
      return;
    }
    LeaveFastPath();
    SetCursorPosition(join_.moveToEcho.position.row, join_.moveToEcho.position.column,
                      join_.moveToEcho.where);
    PrintText(join_.lines[index], true, join_.echo.where);
  }

  // Joining the group and writing the joined line are one statement: a
  // line too long to join and a failed write are reported at one place.
  void JoinAndWrite() {
    if (FastLines* fast = window_.Open()) {
      Group group;
      for (int index = 1; index <= join_.size; ++index) {
        group[index] = inBlock_[index] ? read_[index] : join_.lines[index].View();
      }
      const std::size_t length = JoinedLength(group);
      if (length <= join_.joined.LongestInPlace() && fast->Fits(length)) {
        WriteJoined(*fast, group);
        return;
      }
    }
    FallBackToJoinAndWrite();
  }

  void FallBackToJoinAndWrite() {
    LeaveFastPath();
    const Here where = join_.joinAndWrite.where;
    MarkStatement(where);
    join_.joined.Clear();
    for (const int index : join_.order) join_.joined.Append(join_.lines[index]);
    SelectOutputChannel(join_.joinAndWrite.channel, where);
    PrintText(join_.joined, true, where);
  }

  // The joined line's length: each of the group's lines is joined once.
  std::size_t JoinedLength(const Group& group) const {
    std::size_t length = 0;
    for (int index = 1; index <= join_.size; ++index) length += group[index].size();
    return length;
  }

  // The join and write on the fast path, of a joined line that fits.
  void WriteJoined(FastLines& fast, const Group& group) {
    for (const int index : join_.order) fast.Write(group[index]);
    fast.EndLine();
    joinedInBlock_ = true;
    ++FastIterations;
  }

  // Before a fallback: the lines read and the line joined on the fast path
  // stored where the statements keep them (each fits its storage, so
  // nothing is allocated), the window closed.
  void LeaveFastPath() {
    for (int index = 1; index <= kLargestGroup; ++index) {
      if (inBlock_[index]) join_.lines[index].AssignInPlace(read_[index]);
      inBlock_[index] = false;
    }
    if (joinedInBlock_) join_.joined.AssignInPlace(window_.Lines().LastLine());
    joinedInBlock_ = false;
    window_.Close();
  }

  const GroupJoin& join_;
  FastWindow window_;
  // At the index of each line of the group that was read on the fast path
  // and is not yet stored in join_.lines: true, and its bytes in the input
  // block. joinedInBlock_: the joined line was written on the fast path and
  // is LastLine() in the output block, not yet stored in join_.joined.
  std::array<bool, kLargestGroup + 1> inBlock_{};
  Group read_{};
  bool joinedInBlock_ = false;
};

}  // namespace

void CopyLinesOn(ChannelTable& channels, Console& console, const LineCopy& copy) {
  CopyLoop(channels, console, copy).Run();
}

void JoinGroupsOn(ChannelTable& channels, Console& console, const GroupJoin& join) {
  JoinLoop(channels, console, join).Run();
}

}  // namespace trijam
