// FastLines: the fast path of the line loops (line_loops.h), for the
// statements to which nothing special can happen, straight through the
// channels' blocks and the console. A line is plain when it lies whole in
// the input block, all its bytes 0x20 or above, ended by CR LF or LF inside
// the block: the line reader would deliver exactly those bytes and take the
// line end, the console would show them (or pass them to the stream with CR
// LF) as they are, and the file takes them unchanged.
//
// A FastLines is open only between two service calls, while neither block
// is read or written: it reads and writes no block, calls no host file
// operation, selects no channel, marks no statement and raises nothing. Its
// echoes make the terminal calls that PrintText would make, except the
// frames the terminal would only note as deferred (Console::BeginPlainLines),
// of which it makes the last when it closes. On a redirected console it
// holds its echoes back and sends those that lie one after another in a
// block as one piece, when the next echo does not follow them or when it
// closes: the echo of a line written together with it is the line and CR LF
// just written; another is the line with its CR LF as it lies in the input
// block, or, ended by LF alone there, is sent by itself with the stream's
// CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "services/byte_scan.h"
#include "services/channel_record.h"
#include "services/console.h"
#include "services/control_bytes.h"
#include "services/screen_position.h"

namespace trijam {

class FastLines {
 public:
  /// On `console`, where lines are echoed at `echo`; closed until Open. The
  /// console must outlive it.
  FastLines(Console& console, ScreenPosition echo) : console_(console), echo_(echo) {}
  /// The same, opened at once on `input` and `output` (see Open).
  FastLines(ChannelRecord* input, ChannelRecord* output, Console& console, ScreenPosition echo)
      : FastLines(console, echo) {
    Open(input, output);
  }
  /// Closes it.
  ~FastLines() { Close(); }
  FastLines(const FastLines&) = delete;
  FastLines& operator=(const FastLines&) = delete;

  /// Opens it on the records of the loop's input file and output file
  /// (null when that channel is no ordinary file open that way: nothing
  /// goes this way then), which must outlive its being open, and returns
  /// Ready(). Only while closed.
  bool Open(ChannelRecord* input, ChannelRecord* output) {
    input_ = input;
    output_ = output;
    // No block is read while it is open, so the data cannot end and the
    // input block stays where it is.
    ready_ = input != nullptr && output != nullptr && input->MoreData();
    if (!ready_) return false;
    longestEcho_ = console_.LongestPlainLine(echo_.row, echo_.column);
    echoesHeld_ = console_.OutputRedirected();
    const std::span<const std::uint8_t> block = input->Buffered();
    next_ = block.data();
    end_ = block.data() + block.size();
    lineStart_ = output->Waiting().size();
    lastLine_ = {};
    console_.BeginPlainLines();
    return true;
  }
  /// Sends the echoes it holds back; it is closed then.
  void Close() {
    if (!ready_) return;
    SendHeldEchoes();
    console_.EndPlainLines();
    ready_ = false;
  }

  /// True while it is open and lines can go this way at all: both records
  /// are there, and the input's data has not ended. Every operation below
  /// needs it.
  bool Ready() const { return ready_; }

  // --- Reading ------------------------------------------------------------------

  /// True when a byte of the data waits in the input block: the end-of-file
  /// test then finds data without reading a block, and has no other effect.
  /// So it does whenever NextLine finds a line.
  bool DataWaiting() const { return next_ < end_ && *next_ != kCtrlZ; }
  /// The plain line of at most `longest` bytes that begins `skip` bytes into
  /// the input block's bytes not taken yet: true, with `line` its bytes
  /// (valid while FastLines lives) and `skip` moved past its line end;
  /// false, changing nothing, when the bytes there are no such line.
  bool NextLine(std::size_t& skip, std::size_t longest, std::string_view& line) const {
    // The line stops at its first byte below 0x20, which must begin a CR LF
    // or be an LF inside the block: any other (NUL, Ctrl-Z, a console
    // control byte), a CR without its LF right after it, or the block's end
    // is for the line reader's own rules. A block holds at most 32,767
    // bytes, so a line inside it is never too long for the reader.
    static_assert(ByteString::kMaxLength - 1 <= ChannelRecord::kLongestLine);
    const std::uint8_t* const begin = next_ + skip;
    const std::uint8_t* const stop = FirstControlByte(begin, end_);
    const std::size_t lineEnd = WholeLineEnd(stop, end_);
    if (lineEnd == 0 || std::size_t(stop - begin) > longest) return false;
    line = Text({begin, stop});
    skip = std::size_t(stop + lineEnd - next_);
    return true;
  }
  /// Takes the first `count` bytes of the input block: the lines that
  /// NextLine went past, as the line reader takes them.
  void Take(std::size_t count) {
    input_->Take(count);
    next_ += count;
  }
  /// NextLine at the block's first byte not taken, and Take of that line.
  bool TakeLine(std::size_t longest, std::string_view& line) {
    std::size_t skip = 0;
    if (!NextLine(skip, longest, line)) return false;
    Take(skip);
    return true;
  }

  // --- Echoing ------------------------------------------------------------------

  /// True when a plain line of `length` bytes, echoed at the echo place with
  /// a line end, needs no line fitting, wrapping or scrolling; asked when
  /// FastLines was made, which holds for every echo after (an echo never
  /// makes the answer stricter).
  bool EchoFits(std::size_t length) const { return std::ptrdiff_t(length) <= longestEcho_; }
  /// SetCursorPosition to the echo place and PrintText of `line` with a line
  /// end, with their effect. Only for a line NextLine gave, after EchoFits
  /// for its length.
  void Echo(std::string_view line) {
    const std::uint8_t* const begin = Bytes(line);
    if (!echoesHeld_) {
      console_.PrintPlainLine(echo_.row, echo_.column, begin, line.size());
      return;
    }
    // A line ended by CR LF is, with its line end as it lies in the block,
    // its echo; one ended by LF alone gets the stream's CR LF of its own.
    if (begin[line.size()] == kCarriageReturn) {
      HoldEcho(begin, line.size() + sizeof kCrLf, inputRunEnd_);
      return;
    }
    SendHeldEchoes();
    console_.PrintPlainLine(echo_.row, echo_.column, begin, line.size());
  }

  // --- Writing ------------------------------------------------------------------

  /// True when an output line of `length` bytes and its CR LF fit the room
  /// left in the output block, so that writing them flushes nothing.
  bool Fits(std::size_t length) const { return length + sizeof kCrLf <= output_->Room(); }
  /// Stores bytes of the output line, unchanged. Only within the room that
  /// Fits answered for.
  void Write(std::string_view bytes) { output_->Put(Bytes(bytes), bytes.size()); }
  /// Ends the output line with CR LF, the line end of a file.
  void EndLine() {
    const std::span<const std::uint8_t> waiting = output_->Waiting();
    lastLine_ = Text(waiting.subspan(lineStart_));
    output_->Put(kCrLf, sizeof kCrLf);
    lineStart_ = waiting.size() + sizeof kCrLf;
  }
  /// Echo of `line`, then Write of it as the whole output line and EndLine,
  /// with their effect; whatever the line end it had in the input block,
  /// its echo is then the line and CR LF just written, as they lie in the
  /// output block. Only for a line NextLine gave, after EchoFits and Fits
  /// for its length.
  void EchoAndWrite(std::string_view line) {
    const std::span<const std::uint8_t> waiting = output_->Waiting();
    const std::uint8_t* const written = waiting.data() + waiting.size();
    Write(line);
    EndLine();
    if (echoesHeld_) {
      HoldEcho(written, line.size() + sizeof kCrLf, outputRunEnd_);
    } else {
      console_.PrintPlainLine(echo_.row, echo_.column, Bytes(line), line.size());
    }
  }
  /// The output line ended last, without its CR LF (valid while FastLines
  /// lives); empty before the first.
  std::string_view LastLine() const { return lastLine_; }

 private:
  // Holds back the echo that is the `count` bytes at `begin` (lines each
  // with its CR LF) in the block whose run end `runEnd` is (inputRunEnd_ or
  // outputRunEnd_): together with the echoes held back when they lie right
  // before it in that block.
  void HoldEcho(const std::uint8_t* begin, std::size_t count, const std::uint8_t*& runEnd) {
    if (begin != runEnd) {
      SendHeldEchoes();
      runBegin_ = begin;
    }
    runEnd = begin + count;
  }
  // The echoes held back: the lines from runBegin_ to the run's end, each
  // with its CR LF.
  void SendHeldEchoes() {
    const std::uint8_t* const runEnd = inputRunEnd_ != nullptr ? inputRunEnd_ : outputRunEnd_;
    if (runEnd == nullptr) return;
    console_.PrintPlainLines(echo_.row, echo_.column, runBegin_, std::size_t(runEnd - runBegin_));
    runBegin_ = inputRunEnd_ = outputRunEnd_ = nullptr;
  }

  static const std::uint8_t* Bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
  }
  static std::string_view Text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }

  Console& console_;
  ScreenPosition echo_;
  ChannelRecord* input_ = nullptr;
  ChannelRecord* output_ = nullptr;
  bool ready_ = false;
  std::ptrdiff_t longestEcho_ = -1;     // the longest line an echo takes; negative: none
  bool echoesHeld_ = false;             // the console is redirected: echoes are held back
  const std::uint8_t* next_ = nullptr;  // the input block's first byte not taken yet
  const std::uint8_t* end_ = nullptr;   // the end of the input block's bytes
  std::size_t lineStart_ = 0;           // where in the waiting output the line being written begins
  std::string_view lastLine_;           // the output line ended last, in the output block
  // The echoes held back, from runBegin_ to the end of the run in the input
  // block or in the output block (the other end is null; both are when none
  // is held back). Neither block moves while FastLines lives.
  const std::uint8_t* runBegin_ = nullptr;
  const std::uint8_t* inputRunEnd_ = nullptr;
  const std::uint8_t* outputRunEnd_ = nullptr;
};

}  // namespace trijam
