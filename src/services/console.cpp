#include "services/console.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "services/arithmetic.h"
#include "services/byte_scan.h"
#include "services/control_bytes.h"
#include "services/error_code.h"

namespace trijam {
namespace {

constexpr int kTabStop = 8;

// Bytes that act on the screen instead of being displayed.
constexpr std::array<bool, 256> kScreenControl = [] {
  std::array<bool, 256> table{};
  for (std::uint8_t byte : {kBell, kTab, kLineFeed, kHome, kFormFeed, kCarriageReturn, kCursorRight,
                            kCursorLeft, kCursorUp, kCursorDown}) {
    table[byte] = true;
  }
  return table;
}();

// Bytes that the stream does not pass on as themselves with a column step.
constexpr std::array<bool, 256> kStreamSpecial = [] {
  std::array<bool, 256> table{};
  for (std::uint8_t byte : {kNul, kTab, kLineFeed, kHome, kFormFeed, kCarriageReturn}) {
    table[byte] = true;
  }
  return table;
}();

constexpr Cell kBlankCell{};

int ClampSide(int value, int least) { return std::clamp(value, least, 255); }

// Stores `count` bytes into the cells from `cells` on, in the normal colour.
void StoreCells(Cell* cells, const std::uint8_t* bytes, std::size_t count) {
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, code) == 0 && offsetof(Cell, colour) == 1);
  StorePairs(reinterpret_cast<std::uint8_t*>(cells), bytes, count, Cell::kNormalColour);
}

}  // namespace

ByteString FormatInteger(std::int64_t value) {
  std::uint64_t magnitude = Magnitude(value);
  char digits[24];
  char* end = digits + sizeof digits;
  char* first = end;
  *--first = ' ';
  do {
    *--first = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  *--first = value < 0 ? '-' : ' ';
  return ByteString(std::string_view(first, std::size_t(end - first)));
}

Console::Console(Terminal& terminal)
    : terminal_(terminal),
      grid_(ClampSide(terminal.Size().width, 1), ClampSide(terminal.Size().height, 2)),
      outputRedirected_(!terminal.OutputIsConsole()) {}

void Console::ClearScreen() {
  BlankRows(1, Height() - 1);
  BlankRows(Height(), Height());
  row_ = 1;
  column_ = 1;
  ScreenChanged();
}

void Console::SetCursorPosition(int row, int column) {
  if (row < 1 || row > Height() || column < 1 || column > Width()) {
    RaiseError(kIllegalFunctionCall);
  }
  row_ = row;
  column_ = column;
}

void Console::PrintText(const ByteString& text, bool endLine) {
  FitsOnLine(text.Length());
  if (outputRedirected_) {
    StreamBytes(text.Data(), text.Length(), endLine);
    return;
  }
  ScreenBytes(text.Data(), text.Length());
  if (endLine) NewLine();
  ScreenChanged();
}

void Console::PrintInteger(std::int64_t value, bool endLine) {
  PrintText(FormatInteger(value), endLine);
}

void Console::PrintBytes(const std::uint8_t* bytes, std::size_t count) {
  if (outputRedirected_) {
    StreamBytes(bytes, count);
  } else {
    ScreenBytes(bytes, count);
    ScreenChanged();
  }
}

void Console::WriteReportByte(std::uint8_t byte) {
  if (outputRedirected_) {
    terminal_.WriteStream(&byte, 1);
    return;
  }
  if (byte == kCarriageReturn) {
    column_ = 1;
  } else if (byte == kLineFeed) {
    LineDown();
  } else {
    DisplayByte(byte);
  }
  ScreenChanged();
}

void Console::Refresh() {
  Show(true);
  terminal_.FlushStream();
}

void Console::RestoreConsole() {
  Refresh();
  terminal_.Restore({row_, column_});
}

// The longest item that fits at `column`: at most 255 bytes and no more
// than what is left of the line. The column before the item counts as an
// 8-bit number, so a stream column of 0 (after 255 steps) leaves less than
// no room, and not even an empty item fits.
std::ptrdiff_t Console::Room(int column) const {
  const int used = std::uint8_t(column - 1);
  return std::min<std::ptrdiff_t>(Width() - used, kMaxItemLength);
}

void Console::FitsOnLine(std::size_t length) {
  const int column = outputRedirected_ ? streamColumn_ : column_;
  if (std::ptrdiff_t(length) > Room(column) && column != 1) LineEnd();
}

std::ptrdiff_t Console::LongestPlainLine(int row, int column) const {
  if (row < 1 || row > Height() || column < 1 || column > Width()) return -1;
  if (outputRedirected_) {
    return streamColumn_ == 1 ? std::ptrdiff_t(ByteString::kMaxLength) : Room(streamColumn_);
  }
  return row < Height() - 1 ? Room(column) : -1;
}

// What PrintText does with a line that fits and holds no control byte: on
// the screen one run stored within the row and a NewLine that moves down a
// row; in the stream the bytes and their line end in one piece.
void Console::PrintPlainLine(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  row_ = row;
  column_ = column;
  if (outputRedirected_) {
    if (count == 0) {
      LineEnd();
      return;
    }
    terminal_.WriteStreamLine(bytes, count);
    streamColumn_ = 1;
    return;
  }
  // Such a line ends above the text area's last row, so the line end moves
  // down a row and never scrolls.
  StoreCells(&grid_.At(row_, column_), bytes, count);
  column_ = 1;
  ++row_;
  screenTouched_ = true;
  if (frameDue_ != nullptr && !frameDue_->load(std::memory_order_relaxed)) {
    screenOwed_ = true;
    return;
  }
  screenOwed_ = false;
  terminal_.ShowScreen(grid_, {row_, column_}, false);
  if (plainLines_) frameDue_ = terminal_.DeferredFrameFlag();
}

void Console::BeginPlainLines() {
  plainLines_ = !outputRedirected_;
  frameDue_ = plainLines_ ? terminal_.DeferredFrameFlag() : nullptr;
}

void Console::EndPlainLines() {
  if (screenOwed_) Show(false);
  plainLines_ = false;
  frameDue_ = nullptr;
  screenOwed_ = false;
}

void Console::PrintPlainLines(int row, int column, const std::uint8_t* bytes, std::size_t count) {
  row_ = row;
  column_ = column;
  terminal_.WriteStream(bytes, count);
  streamColumn_ = 1;
}

void Console::LineEnd() {
  if (outputRedirected_) {
    terminal_.WriteStream(kCrLf, sizeof kCrLf);
    streamColumn_ = 1;
  } else {
    NewLine();
  }
}

void Console::ScreenBytes(const std::uint8_t* bytes, std::size_t count) {
  const std::uint8_t* const end = bytes + count;
  while (bytes < end) {
    const std::uint8_t* stop = FirstControlByte(bytes, end);
    while (stop < end && !kScreenControl[*stop]) stop = FirstControlByte(stop + 1, end);
    if (stop != bytes) StoreRun(bytes, std::size_t(stop - bytes));
    if (stop == end) return;
    ScreenControl(*stop);
    bytes = stop + 1;
  }
}

// Displayable bytes, row piece by row piece: each piece is stored in one
// step, and the deferred line break is made only when another byte follows.
void Console::StoreRun(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    if (column_ == Width() + 1) NewLine();
    const std::size_t piece = std::min(count, std::size_t(Width() + 1 - column_));
    StoreCells(&grid_.At(row_, column_), bytes, piece);
    column_ += int(piece);
    bytes += piece;
    count -= piece;
  }
}

void Console::DisplayByte(std::uint8_t byte) { StoreRun(&byte, 1); }

void Console::ScreenControl(std::uint8_t byte) {
  const int lastTextRow = Height() - 1;
  switch (byte) {
    case kBell:
      Show(true);  // the terminal shows what came before the bell first
      terminal_.Bell();
      break;
    case kTab:
      Tab();
      break;
    case kLineFeed:
    case kCarriageReturn:
      NewLine();
      break;
    case kHome:
      row_ = 1;
      column_ = 1;
      break;
    case kFormFeed:
      ClearScreen();
      break;
    case kCursorRight:
      if (column_ + 1 <= Width()) {
        ++column_;
      } else if (row_ < lastTextRow) {
        ++row_;
        column_ = 1;
      }
      break;
    case kCursorLeft:
      if (column_ > 1) {
        --column_;
      } else if (row_ > 1 && row_ <= lastTextRow) {
        --row_;
        column_ = Width();
      }
      break;
    case kCursorUp:
      if (row_ > 1 && row_ <= lastTextRow) --row_;
      break;
    case kCursorDown:
      if (row_ < lastTextRow) ++row_;
      break;
    default:
      break;
  }
}

// Blanks up to the next tab stop. A screen narrower than the first tab stop
// has no stop to reach, so there the blanks end at the end of the row.
void Console::Tab() {
  const bool hasTabStop = Width() >= kTabStop;
  do {
    DisplayByte(kBlank);
  } while ((column_ - 1) % kTabStop != 0 && (hasTabStop || column_ != Width() + 1));
}

void Console::NewLine() {
  column_ = 1;
  LineDown();
}

void Console::LineDown() {
  if (row_ >= Height() - 1) {
    ScrollTextArea();
    row_ = Height() - 1;
  } else {
    ++row_;
  }
}

void Console::ScrollTextArea() {
  const int lastTextRow = Height() - 1;
  if (lastTextRow > 1) {
    std::memmove(grid_.Row(1), grid_.Row(2),
                 std::size_t(lastTextRow - 1) * std::size_t(Width()) * sizeof(Cell));
  }
  BlankRows(lastTextRow, lastTextRow);
}

void Console::BlankRows(int first, int last) {
  for (int row = first; row <= last; ++row) std::fill_n(grid_.Row(row), Width(), kBlankCell);
}

// A run of bytes that pass as themselves is written in one piece; when
// the run ends the item and a line end follows, the line end goes with it.
void Console::StreamBytes(const std::uint8_t* bytes, std::size_t count, bool endLine) {
  const std::uint8_t* const end = bytes + count;
  while (bytes < end) {
    const std::uint8_t* stop = FirstControlByte(bytes, end);
    while (stop < end && !kStreamSpecial[*stop]) stop = FirstControlByte(stop + 1, end);
    if (stop != bytes) {
      const std::size_t run = std::size_t(stop - bytes);
      if (stop == end && endLine) {
        terminal_.WriteStreamLine(bytes, run);
        streamColumn_ = 1;
        return;
      }
      terminal_.WriteStream(bytes, run);
      streamColumn_ = std::uint8_t(streamColumn_ + run);
      if (stop == end) break;
    }
    const std::uint8_t byte = *stop;
    bytes = stop + 1;
    switch (byte) {
      case kNul:
        break;
      case kTab:
        terminal_.WriteStream(&byte, 1);
        // The next of 9, 17, 25, ... above the column, in 8-bit arithmetic.
        streamColumn_ =
            std::uint8_t(std::uint8_t(streamColumn_ - 1) / kTabStop * kTabStop + kTabStop + 1);
        break;
      case kLineFeed:
      case kCarriageReturn:
        terminal_.WriteStream(kCrLf, sizeof kCrLf);
        streamColumn_ = 1;
        break;
      default:  // home and form feed pass through and start a new column count
        terminal_.WriteStream(&byte, 1);
        streamColumn_ = 1;
        break;
    }
  }
  if (endLine) LineEnd();
}

void Console::ScreenChanged() {
  if (outputRedirected_) return;
  screenTouched_ = true;
  Show(false);
}

void Console::Show(bool urgent) {
  if (!screenTouched_) return;
  terminal_.ShowScreen(grid_, {row_, column_}, urgent);
}

}  // namespace trijam
