// The console's printing rules on a fake terminal: fitting, wrapping,
// scrolling, control bytes, positioning, the number format and the
// redirected stream.
#include "services/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

#include "fakes/fake_terminal.h"
#include "services/error_code.h"

namespace trijam {
namespace {

// Gives each test a new 80 by 25 fake terminal with a console on it. The tests act through the
// console, then look at its own grid and position or at what the terminal recorded.
class ConsoleTest : public ::testing::Test {
 protected:
  explicit ConsoleTest(bool redirected = false)
      : terminal_(80, 25, !redirected), console_(terminal_) {}

  void At(int row, int column) { console_.SetCursorPosition(row, column); }
  void Print(const std::string& text, bool endLine = false) {
    console_.PrintText(ByteString(text), endLine);
  }
  // Row `row` of the model, trailing blanks removed.
  std::string ScreenRow(int row) const {
    std::string text;
    for (int column = 1; column <= console_.Width(); ++column) {
      text += char(console_.Grid().At(row, column).code);
    }
    // For a blank row the search returns npos, and adding 1 wraps it to 0, so the result is an
    // empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // The column can be one more than the width: 81 means that the last cell is filled and the wrap
  // is still pending.
  ScreenPosition Position() const { return {console_.OutputRow(), console_.OutputColumn()}; }
  // Fills every row with its own letter, so moved and kept rows can be told apart.
  void FillRows() {
    for (int row = 1; row <= console_.Height(); ++row) {
      At(row, 1);
      // Eighty bytes at column 1 fill the row exactly and leave the wrap pending. The next At
      // replaces that position before the wrap happens, so nothing scrolls, even after row 25. Row
      // 1 holds A, row 24 holds X and row 25 holds Y.
      Print(std::string(80, char('A' + row - 1)));
    }
  }

  // Must stay declared before console_, because members are built in this order and console_ is
  // built on the terminal.
  FakeTerminal terminal_;
  Console console_;
};

class RedirectedConsoleTest : public ConsoleTest {
 protected:
  RedirectedConsoleTest() : ConsoleTest(true) {}
};

// --- FormatInteger ---------------------------------------------------------

TEST(FormatIntegerTest, SignOrBlankDigitsAndOneTrailingBlank) {
  struct Case {
    std::int64_t value;
    std::string text;
  };
  const Case cases[] = {
      {0, " 0 "},
      {12, " 12 "},
      {-7, "-7 "},
      {32767, " 32767 "},
      {-32768, "-32768 "},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808 "},
      {std::numeric_limits<std::int64_t>::max(), " 9223372036854775807 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatInteger(c.value), ByteString(c.text)) << c.value;
  }
}

// --- Fitting and wrapping --------------------------------------------------

TEST_F(ConsoleTest, ItemsFitTheRestOfTheLineOrStartANewOne) {
  struct Case {
    const char* name;
    ScreenPosition start;
    int length;
    bool endLine;
    ScreenPosition firstByte;  // where the item's first byte lands
    ScreenPosition end;        // the output position afterwards
  };
  // From column 2, 79 columns are left, so 80 bytes move to row 7, fill it and end on row 8 with a
  // single line end. At column 1 there is nothing to gain from a new line, so a long item just
  // wraps: 256 bytes are three rows of 80 and 16 more, which ends at column 17 of the fourth row.
  const Case cases[] = {
      {"79 bytes fill the rest of the row", {6, 2}, 79, true, {6, 2}, {7, 1}},
      {"80 bytes do not fit in 79 columns", {6, 2}, 80, true, {7, 1}, {8, 1}},
      {"an item ending in the last column waits to wrap", {6, 2}, 79, false, {6, 2}, {6, 81}},
      {"200 bytes at column 1 wrap over three rows", {3, 1}, 200, false, {3, 1}, {5, 41}},
      {"a long item at column 1 takes no line end first", {3, 1}, 256, false, {3, 1}, {6, 17}},
      {"a long item after column 1 starts a new line", {3, 5}, 256, false, {4, 1}, {7, 17}},
  };
  for (const Case& c : cases) {
    console_.ClearScreen();
    At(c.start.row, c.start.column);
    // The marker shows where the item began, which the end position alone would not tell. It
    // counts towards the length, hence the minus one.
    Print("#" + std::string(std::size_t(c.length - 1), 'x'), c.endLine);
    EXPECT_EQ(console_.Grid().At(c.firstByte.row, c.firstByte.column).code, '#') << c.name;
    EXPECT_EQ(Position(), c.end) << c.name;
  }
}

TEST_F(ConsoleTest, EmptyItemWithLineEndAtPendingWrapMakesOneLineEnd) {
  // The x fills column 80 and leaves the wrap pending. The line end then uses up that wrap: were
  // both carried out, the position would be row 8.
  At(6, 80);
  Print("x");
  Print("", true);
  EXPECT_EQ(Position(), (ScreenPosition{7, 1}));
}

TEST_F(ConsoleTest, ShorterRecordLeavesTheTailOfTheLongerOneVisible) {
  At(6, 2);
  Print("LONGER RECORD", true);
  At(6, 2);
  Print("short", true);
  // The five letters replace "LONGE" only, since a line end does not blank the rest of the row.
  EXPECT_EQ(ScreenRow(6), " shortR RECORD");
}

// Runs of every length up to two rows' worth, from a column that makes them
// wrap (no line fitting: the bytes as an item's bytes are handled): each byte
// in its own cell in the normal colour, nothing else touched.
TEST(ConsoleRunTest, EveryByteOfARunGetsItsCellInTheNormalColour) {
  for (std::size_t length = 1; length <= 100; ++length) {
    FakeTerminal terminal(40, 25);
    Console console(terminal);
    console.SetCursorPosition(3, 5);
    std::string text;
    // The values run from 0x21 to 0xFE, so none is a blank or a control byte, and 7 shares no
    // factor with 0xDE, so the first 100 differ. A lost, doubled or swapped byte therefore changes
    // the stored text.
    for (std::size_t i = 0; i < length; ++i) text += char(0x21 + (i * 7) % 0xDE);
    console.PrintBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::string stored;
    for (int row = 1; row <= console.Height(); ++row) {
      for (int column = 1; column <= console.Width(); ++column) {
        const Cell& cell = console.Grid().At(row, column);
        EXPECT_EQ(cell.colour, Cell::kNormalColour) << length;
        // No printed byte is a blank, so a blank cell is one the run did not touch.
        if (cell.code != ' ') stored += char(cell.code);
      }
    }
    EXPECT_EQ(stored, text) << "length " << length;
    const std::size_t end = 4 + length;  // 0-based column count from row 3's start
    // Dividing end - 1 keeps a run that just fills a row on that row. Length 36 gives end 40, so
    // row 3 and column 41 with the wrap pending; length 37 gives row 4 and column 2.
    EXPECT_EQ(console.OutputRow(), int(3 + (end - 1) / 40)) << length;
    EXPECT_EQ(console.OutputColumn(), int((end - 1) % 40 + 2)) << length;
  }
}

TEST_F(ConsoleTest, IntegerFitsOnlyWithBothOfItsBlanks) {
  At(6, 78);  // three columns left: " 12 " needs four
  console_.PrintInteger(12, false);
  EXPECT_EQ(ScreenRow(7), " 12");
  EXPECT_EQ(ScreenRow(6), "");
  // ScreenRow trims the blank after the number; column 5 shows that it was printed too.
  EXPECT_EQ(Position(), (ScreenPosition{7, 5}));
}

TEST_F(ConsoleTest, SummaryLineLeavesTwoBlanksBetweenNumberAndWord) {
  At(6, 2);
  console_.PrintInteger(12, false);
  Print(" Triangles Processed.", true);
  // Column 1 was skipped and the number brings its own leading blank. Of the two blanks before the
  // word, one ends the number and the other begins the text.
  EXPECT_EQ(ScreenRow(6), "  12  Triangles Processed.");
  EXPECT_EQ(Position(), (ScreenPosition{7, 1}));
}

// --- Scrolling -------------------------------------------------------------

TEST_F(ConsoleTest, LineEndOnLastTextRowScrollsOnlyTheTextArea) {
  FillRows();
  At(24, 1);
  Print("", true);
  // Rows 2 to 24 move up by one, so A is lost, X lands on row 23 and row 24 becomes empty. Row 25
  // lies outside the scrolled area and keeps its Y.
  EXPECT_EQ(ScreenRow(1), std::string(80, 'B'));
  EXPECT_EQ(ScreenRow(23), std::string(80, 'X'));
  EXPECT_EQ(ScreenRow(24), "");
  EXPECT_EQ(ScreenRow(25), std::string(80, 'Y'));
  EXPECT_EQ(Position(), (ScreenPosition{24, 1}));
}

TEST_F(ConsoleTest, OutputMovingOnFromTheBottomRowContinuesOnTheLastTextRow) {
  FillRows();
  // The bottom row can be written when addressed directly, but output does not continue there. The
  // break before "!" scrolls rows 1 to 24 once and goes on in row 24, while the z stays in the
  // corner.
  At(25, 80);
  Print("z");  // column 81 now, the line break is due
  Print("!");
  EXPECT_EQ(ScreenRow(24), "!");
  EXPECT_EQ(ScreenRow(23), std::string(80, 'X'));
  EXPECT_EQ(ScreenRow(25), std::string(79, 'Y') + "z");
  EXPECT_EQ(Position(), (ScreenPosition{24, 2}));
}

// --- Control bytes ---------------------------------------------------------

TEST_F(ConsoleTest, ControlBytesMoveTheOutputPosition) {
  struct Case {
    const char* name;
    ScreenPosition start;
    std::uint8_t byte;
    ScreenPosition end;
  };
  // Cursor moves do not scroll: where a move would leave the text area at row 24 or the top of the
  // screen, the position stays. The bottom row is closed off as well, so up and left do not lead
  // out of it. Carriage return and line feed each make a whole line end. Tab stops are eight
  // columns apart, at 9, 17 and so on, and a tab in column 80 leaves the wrap pending.
  const Case cases[] = {
      {"home", {10, 30}, 0x0B, {1, 1}},
      {"right", {10, 30}, 0x1C, {10, 31}},
      {"right at the last column goes to the next row", {10, 80}, 0x1C, {11, 1}},
      {"right on the last text row stays", {24, 80}, 0x1C, {24, 80}},
      {"right on the bottom row stays", {25, 80}, 0x1C, {25, 80}},
      {"left", {10, 30}, 0x1D, {10, 29}},
      {"left at column 1 goes to the row above", {10, 1}, 0x1D, {9, 80}},
      {"left at column 1 of row 1 stays", {1, 1}, 0x1D, {1, 1}},
      {"left at column 1 of the bottom row stays", {25, 1}, 0x1D, {25, 1}},
      {"up", {10, 30}, 0x1E, {9, 30}},
      {"up on row 1 stays", {1, 30}, 0x1E, {1, 30}},
      {"up on the bottom row stays", {25, 30}, 0x1E, {25, 30}},
      {"down", {10, 30}, 0x1F, {11, 30}},
      {"down on the last text row stays", {24, 30}, 0x1F, {24, 30}},
      {"carriage return", {10, 30}, 0x0D, {11, 1}},
      {"line feed", {10, 30}, 0x0A, {11, 1}},
      {"bell", {10, 30}, 0x07, {10, 30}},
      {"tab at column 1", {10, 1}, 0x09, {10, 9}},
      {"tab at column 8", {10, 8}, 0x09, {10, 9}},
      {"tab at column 9", {10, 9}, 0x09, {10, 17}},
      {"tab at column 80", {10, 80}, 0x09, {10, 81}},
  };
  for (const Case& c : cases) {
    At(c.start.row, c.start.column);
    // Sent through PrintBytes so that the line fitting of PrintText cannot move the position
    // before the byte acts.
    console_.PrintBytes(&c.byte, 1);
    EXPECT_EQ(Position(), c.end) << c.name;
  }
}

TEST_F(ConsoleTest, ControlBytesWriteNoCellExceptTabBlanks) {
  FillRows();
  At(10, 1);
  // The path is home to row 1, right, left, an up that has no effect, down to row 2, and the bell.
  // Rows 10 and 1, where the cursor has been, must keep their letters.
  Print("\x0b\x1c\x1d\x1e\x1f\x07");
  EXPECT_EQ(ScreenRow(10), std::string(80, 'J'));
  EXPECT_EQ(ScreenRow(1), std::string(80, 'A'));
  At(10, 1);
  Print("\t");
  EXPECT_EQ(ScreenRow(10), "        " + std::string(72, 'J'));
}

TEST_F(ConsoleTest, TabAtPendingWrapWrapsAndBlanksEightCells) {
  FillRows();
  At(10, 80);
  // The z fills column 80, so the tab finds the wrap pending. It has to break to row 11 first and
  // then blank columns 1 to 8 there; taking the stop from column 81 would blank nothing on row 11.
  const std::uint8_t bytes[] = {'z', '\t'};
  console_.PrintBytes(bytes, sizeof bytes);
  EXPECT_EQ(ScreenRow(11), "        " + std::string(72, 'K'));
  EXPECT_EQ(Position(), (ScreenPosition{11, 9}));
}

TEST(NarrowConsoleTest, TabEndsAtTheRowEndWhenTheScreenHasNoTabStop) {
  struct Case {
    int width;
    int startColumn;
    ScreenPosition after;
  };
  // When the next stop lies past the row, the tab stops one column after the last cell: width 5
  // from column 3 ends at 6, not at 9. With the wrap already pending, as in width 7 at column 8,
  // it moves to row 2 first.
  const Case cases[] = {
      {1, 1, {1, 2}}, {5, 3, {1, 6}}, {7, 1, {1, 8}}, {7, 8, {2, 8}}, {8, 1, {1, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    FakeTerminal terminal(c.width, 25);
    Console console(terminal);
    // SetCursorPosition refuses a column past the width, so a pending wrap is reached by placing
    // the cursor in the last column and printing one byte there.
    console.SetCursorPosition(1, std::min(c.startColumn, c.width));
    if (c.startColumn > c.width) console.PrintBytes(reinterpret_cast<const std::uint8_t*>("z"), 1);
    console.PrintBytes(reinterpret_cast<const std::uint8_t*>("\t"), 1);
    EXPECT_EQ((ScreenPosition{console.OutputRow(), console.OutputColumn()}), c.after);
  }
}

TEST_F(ConsoleTest, FormFeedInsideARecordClearsTheScreenAndGoesOnAtHome) {
  FillRows();
  At(6, 2);
  // The literal is split because a hex escape takes in as many hex digits as follow, and the "a"
  // of "after" is one.
  Print(
      "before\x0c"
      "after");
  EXPECT_EQ(ScreenRow(1), "after");
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(ScreenRow(row), "") << row;
}

TEST_F(ConsoleTest, LineFeedsInsideARecordStartNewScreenLines) {
  console_.ClearScreen();
  At(6, 2);
  Print("one\ntwo\nthree", true);
  EXPECT_EQ(ScreenRow(6), " one");
  // The inner lines start at column 1, not under the column where the record began.
  EXPECT_EQ(ScreenRow(7), "two");
  EXPECT_EQ(ScreenRow(8), "three");
  EXPECT_EQ(Position(), (ScreenPosition{9, 1}));
}

TEST_F(ConsoleTest, NonPrintableBytesOccupyOneCellEach) {
  console_.ClearScreen();
  // Backspace and escape are among these: on this console they are characters with a cell of their
  // own, not commands. Seven bytes end at column 8.
  const std::uint8_t bytes[] = {0x00, 0x01, 0x08, 0x1A, 0x1B, 0x7F, 0xFF};
  console_.PrintBytes(bytes, sizeof bytes);
  for (int i = 0; i < int(sizeof bytes); ++i) {
    EXPECT_EQ(console_.Grid().At(1, i + 1).code, bytes[i]);
  }
  EXPECT_EQ(Position(), (ScreenPosition{1, 8}));
}

TEST_F(ConsoleTest, BellSoundsAfterTheTextBeforeItIsShown) {
  console_.ClearScreen();
  Print(
      "ab\x07"
      "c");
  EXPECT_EQ(terminal_.bells, 1);
  // An ASSERT, because the two index reads below would run past the end of a shorter list.
  ASSERT_EQ(terminal_.calls.size(), 2u);
  EXPECT_EQ(terminal_.calls[0], "frame");
  EXPECT_EQ(terminal_.calls[1], "bell");
  EXPECT_EQ(ScreenRow(1), "abc");
}

// --- Clearing and positioning ----------------------------------------------

TEST_F(ConsoleTest, ClearScreenBlanksEveryRowAndGoesHome) {
  FillRows();
  console_.ClearScreen();
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(ScreenRow(row), "") << row;
  EXPECT_EQ(Position(), (ScreenPosition{1, 1}));
  // ScreenRow compares codes only; comparing the whole cell of the far corner brings in its other
  // fields too.
  EXPECT_EQ(console_.Grid().At(25, 80), Cell{});
}

TEST_F(ConsoleTest, SetCursorPositionAcceptsEveryCellOfTheScreen) {
  // The four corners, two of them on the bottom row: it can be addressed although scrolling leaves
  // it out.
  const ScreenPosition valid[] = {{1, 1}, {25, 1}, {25, 80}, {1, 80}};
  for (ScreenPosition place : valid) {
    At(place.row, place.column);
    EXPECT_EQ(Position(), place);
  }
}

TEST_F(ConsoleTest, SetCursorPositionOutsideTheScreenRaisesFiveAndKeepsThePosition) {
  const ScreenPosition invalid[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, 1}, {256, 1}, {1, 256}};
  // A place that is neither home nor one of the refused ones, so a reset or a half-applied move
  // would show.
  At(3, 4);
  for (ScreenPosition place : invalid) {
    try {
      At(place.row, place.column);
      // Without this line a place that raises nothing would not be reported as accepted. The catch
      // is written out because the error's code is checked, not only its type.
      ADD_FAILURE() << place.row << "," << place.column << " was accepted";
    } catch (const RaisedError& error) {
      EXPECT_EQ(error.code, kIllegalFunctionCall);
    }
    EXPECT_EQ(Position(), (ScreenPosition{3, 4}));
  }
}

// --- The terminal's view ---------------------------------------------------

TEST_F(ConsoleTest, TerminalIsShownTheModelAfterEveryItem) {
  console_.ClearScreen();
  At(6, 2);
  Print("record", true);
  ASSERT_TRUE(terminal_.shown);
  // Read from the terminal, not from the console's grid, to prove that the item reached the frame
  // without a further call.
  EXPECT_EQ(terminal_.ShownRow(6).substr(0, 8), " record ");
  EXPECT_EQ(terminal_.shownOutput, (ScreenPosition{7, 1}));
}

TEST_F(ConsoleTest, UntouchedScreenIsNeverDrawn) {
  console_.RestoreConsole();
  // Restoring must not paint over a screen that the run did not use, yet the terminal is still
  // restored.
  EXPECT_EQ(terminal_.frames, 0);
  ASSERT_TRUE(terminal_.restoredAt);
}

TEST_F(ConsoleTest, RestoreDrawsFullyThenShowsTheCursorAtTheOutputPosition) {
  console_.ClearScreen();
  At(9, 1);
  console_.RestoreConsole();
  // The order matters: the last frame has to be out before the terminal is given back.
  const std::vector<std::string> expected = {"frame", "flush", "restore"};
  EXPECT_EQ(terminal_.calls, expected);
  EXPECT_EQ(*terminal_.restoredAt, (ScreenPosition{9, 1}));
}

TEST_F(ConsoleTest, ReportBytesGoThroughTheModel) {
  console_.ClearScreen();
  At(8, 70);
  // For report bytes a carriage return only goes to column 1 and a line feed only goes down. Were
  // each a whole line end, as in PrintText, the text would land on row 10.
  for (char c : std::string("\r\nOverflow in line No line")) console_.WriteReportByte(c);
  EXPECT_EQ(ScreenRow(9), "Overflow in line No line");
  At(10, 75);
  for (char c : std::string("abcdefghij\r\n")) console_.WriteReportByte(c);
  // Report bytes come singly, so there is no fitting: six fill columns 75 to 80 and four wrap,
  // where PrintText would have moved the whole item to the next row.
  EXPECT_EQ(ScreenRow(10).substr(74), "abcdef");
  EXPECT_EQ(ScreenRow(11), "ghij");
  EXPECT_EQ(Position(), (ScreenPosition{12, 1}));
  EXPECT_TRUE(terminal_.stream.empty());
}

TEST_F(ConsoleTest, ReportLineFeedOnTheLastTextRowScrolls) {
  FillRows();
  At(24, 5);
  console_.WriteReportByte('\n');
  EXPECT_EQ(ScreenRow(1), std::string(80, 'B'));
  EXPECT_EQ(ScreenRow(24), "");
  // The column stays 5, since a report's line feed moves down only, even when it scrolls.
  EXPECT_EQ(Position(), (ScreenPosition{24, 5}));
}

// --- Plain lines -----------------------------------------------------------

// A line of bytes none of which is below 0x20, printed with a line end, up
// to the longest that needs no line end first, no wrap and no scroll:
// PrintPlainLine leaves what SetCursorPosition and PrintText leave (cells,
// position, stream, frames).
TEST(PlainLineTest, PrintsAsPrintTextUpToTheLongestThatNeedsNothingMore) {
  struct Case {
    const char* name;
    ScreenSize size;
    bool redirected;
    int before;  // plain bytes printed before, without a line end
    ScreenPosition at;
    // The expected answer of LongestPlainLine. A place where no line can be printed this way is
    // marked kNone, and the test then asks only for a negative result, not for -1.
    std::ptrdiff_t longest;
  };
  constexpr std::ptrdiff_t kNone = -1;
  constexpr auto kAny = std::ptrdiff_t(ByteString::kMaxLength);
  // On the screen the limit is the columns left in the row, provided the line end does not scroll:
  // row 23 of 25 is still fine, row 24 is not, and neither is row 6 of 7. On the stream the
  // stream's own column counts: after three bytes 80 - 3 = 77 are left, while at column 1 only the
  // string length limits the line. The place must be on the screen even when output is redirected.
  const Case cases[] = {
      {"the echo place", {80, 25}, false, 0, {6, 2}, 79},
      {"column 1", {80, 25}, false, 0, {6, 1}, 80},
      {"above the last text row", {80, 25}, false, 0, {23, 2}, 79},
      {"the last text row scrolls", {80, 25}, false, 0, {24, 2}, kNone},
      {"the bottom row scrolls", {80, 25}, false, 0, {25, 1}, kNone},
      {"a screen of seven rows", {80, 7}, false, 0, {6, 2}, kNone},
      {"the widest screen", {255, 25}, false, 0, {6, 1}, 255},
      {"a narrow screen", {10, 25}, false, 0, {6, 2}, 9},
      {"one column", {1, 25}, false, 0, {6, 1}, 1},
      {"below the screen", {80, 25}, false, 0, {26, 1}, kNone},
      {"right of the screen", {80, 25}, false, 0, {6, 81}, kNone},
      {"the stream at its column 1", {80, 25}, true, 0, {6, 2}, kAny},
      {"the stream at its column 4", {80, 25}, true, 3, {6, 2}, 77},
      {"the stream after 255 bytes", {80, 25}, true, 255, {6, 2}, kNone},
      {"the stream, a place off the screen", {80, 25}, true, 0, {26, 2}, kNone},
  };
  // Builds the same starting state afresh, so that the two ways of printing can be compared on
  // consoles that have seen identical calls.
  struct Run {
    explicit Run(const Case& c)
        : terminal(c.size.width, c.size.height, !c.redirected), console(terminal) {
      console.ClearScreen();
      console.SetCursorPosition(3, 1);
      console.PrintText(ByteString(std::string(std::size_t(c.before), 'b')), false);
    }
    // Declared before console, which is built on it.
    FakeTerminal terminal;
    Console console;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run probe(c);
    const std::ptrdiff_t longest = probe.console.LongestPlainLine(c.at.row, c.at.column);
    if (c.longest == kNone) {
      EXPECT_LT(longest, 0);
      continue;
    }
    EXPECT_EQ(longest, c.longest);
    // The empty line, the shortest one and the longest. The cap of 300 matters only for kAny,
    // where the limit is a string's full length.
    for (const std::ptrdiff_t length :
         {std::ptrdiff_t(0), std::ptrdiff_t(1), std::min<std::ptrdiff_t>(c.longest, 300)}) {
      SCOPED_TRACE(length);
      const std::string line(std::size_t(length), 'p');
      // The reference: positioning and printing as two separate calls. The run below does the same
      // in one PrintPlainLine call.
      Run statements(c);
      statements.console.SetCursorPosition(c.at.row, c.at.column);
      statements.console.PrintText(ByteString(line), true);
      Run plain(c);
      plain.console.PrintPlainLine(c.at.row, c.at.column,
                                   reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
      for (int row = 1; row <= c.size.height; ++row) {
        EXPECT_TRUE(std::equal(plain.console.Grid().Row(row),
                               plain.console.Grid().Row(row) + c.size.width,
                               statements.console.Grid().Row(row)))
            << "row " << row;
      }
      EXPECT_EQ(plain.console.OutputRow(), statements.console.OutputRow());
      EXPECT_EQ(plain.console.OutputColumn(), statements.console.OutputColumn());
      EXPECT_EQ(plain.console.StreamColumn(), statements.console.StreamColumn());
      EXPECT_EQ(plain.terminal.stream, statements.terminal.stream);
      EXPECT_EQ(plain.terminal.frames, statements.terminal.frames);
      EXPECT_EQ(plain.terminal.shownOutput, statements.terminal.shownOutput);
    }
  }
}

// Between BeginPlainLines and EndPlainLines, a line is shown only when the
// terminal could do more than note it (its put-off flag set or gone), and
// the last change once more at the end: the frames the terminal draws are
// the ones it would draw if it were shown every line.
TEST(PlainLineTest, WhileTheTerminalDefersFramesOnlyTheFramesItWouldDrawAreShown) {
  FakeTerminal terminal(80, 25);
  Console console(terminal);
  console.ClearScreen();
  std::atomic<bool> signalled{false};
  // Set after the clearing, so the flag plays no part in the starting state. From here a frame may
  // be put off while signalled is false.
  terminal.deferFrames = &signalled;
  const int before = terminal.frames;
  int row = 6;
  const auto print = [&](const std::string& line) {
    // Moves down one row per call, so "one" goes to row 6 and "six" to row 11.
    console.PrintPlainLine(row++, 2, reinterpret_cast<const std::uint8_t*>(line.data()),
                           line.size());
  };
  const auto shown = [&](int at) {
    std::string text = terminal.ShownRow(at);
    return text.erase(text.find_last_not_of(' ') + 1);
  };
  console.BeginPlainLines();
  print("one");
  print("two");
  EXPECT_EQ(terminal.frames, before) << "deferred";
  signalled = true;
  print("three");
  EXPECT_EQ(terminal.frames, before + 1);
  // "two" was put off earlier. It appears now because a frame carries the whole screen, not only
  // the line that caused it.
  EXPECT_EQ(shown(7), " two");
  EXPECT_EQ(shown(8), " three");
  print("four");
  EXPECT_EQ(terminal.frames, before + 2) << "no flag: every line shown";
  signalled = false;
  print("five");
  print("six");
  // One frame for two lines: "five" is shown and "six" is put off, which leaves a change for
  // EndPlainLines to show.
  EXPECT_EQ(terminal.frames, before + 3) << "the flag asked for again after a frame";
  console.EndPlainLines();
  EXPECT_EQ(terminal.frames, before + 4);
  EXPECT_EQ(shown(11), " six");
  EXPECT_EQ(terminal.shownOutput, (ScreenPosition{12, 1}));
  // A second call finds nothing left to show and must not draw again.
  console.EndPlainLines();
  EXPECT_EQ(terminal.frames, before + 4) << "nothing owed";
}

// --- The redirected stream -------------------------------------------------

TEST_F(RedirectedConsoleTest, BytesReachTheStreamAsTheTableSays) {
  struct Case {
    const char* name;
    std::string item;
    std::string stream;
    int streamColumn;
  };
  // Columns follow what the bytes do, not how many are written: NUL is dropped and counts for
  // nothing, a tab is written as one byte but moves to the next stop, and home and form feed set
  // the column back to 1. The two long items put a special byte in the middle of a long plain run,
  // so both sides of it must be written and counted.
  const Case cases[] = {
      {"plain bytes", "abc", "abc", 4},
      {"NUL vanishes", std::string("a\0b", 3), "ab", 3},
      {"carriage return alone", "a\rb", "a\r\nb", 2},
      {"line feed alone", "a\nb", "a\r\nb", 2},
      {"tab from column 1", "\t", "\t", 9},
      {"tab from column 8", "1234567\t", "1234567\t", 9},
      {"tab from column 9", "12345678\t", "12345678\t", 17},
      {"home passes through", "ab\x0b", "ab\x0b", 1},
      {"form feed passes through", "ab\x0c", "ab\x0c", 1},
      {"bell and cursor bytes are plain", "\x07\x1c\x1d\x1e\x1f", "\x07\x1c\x1d\x1e\x1f", 6},
      {"high bytes are plain", "\x80\xff", "\x80\xff", 3},
      {"a special byte after many plain ones", std::string(20, 'a') + "\r" + std::string(17, 'b'),
       std::string(20, 'a') + "\r\n" + std::string(17, 'b'), 18},
      {"NUL after many plain ones", std::string(17, 'a') + std::string("\0", 1) + "b",
       std::string(17, 'a') + "b", 19},
  };
  for (const Case& c : cases) {
    // A new console per case, because the stream column carries over from one item to the next.
    FakeTerminal terminal(80, 25, false);
    Console console(terminal);
    console.PrintText(ByteString(c.item), false);
    EXPECT_EQ(terminal.stream, c.stream) << c.name;
    EXPECT_EQ(console.StreamColumn(), c.streamColumn) << c.name;
  }
}

TEST_F(RedirectedConsoleTest, TheLineEndFollowsTheItemWhateverItEndsWith) {
  // An item ending in a carriage return gives two line ends: its own and the one asked for. The
  // stream does not merge them as the screen merges a line end with a pending wrap.
  const struct {
    std::string item;
    std::string stream;
  } cases[] = {
      {"", "\r\n"},
      {"abc", "abc\r\n"},
      {"abc\t", "abc\t\r\n"},
      {std::string("abc\0", 4), "abc\r\n"},
      {"abc\r", "abc\r\n\r\n"},
      {std::string(30, 'x'), std::string(30, 'x') + "\r\n"},
  };
  for (const auto& c : cases) {
    FakeTerminal terminal(80, 25, false);
    Console console(terminal);
    console.PrintText(ByteString(c.item), true);
    EXPECT_EQ(terminal.stream, c.stream) << ::testing::PrintToString(c.item);
    EXPECT_EQ(console.StreamColumn(), 1);
  }
}

TEST_F(RedirectedConsoleTest, WholeRunIsThePrintedTextsWithCrLfLineEnds) {
  console_.ClearScreen();
  At(1, 1);
  Print("TITLE", true);
  Print("", true);
  At(6, 2);
  console_.PrintInteger(12, false);
  Print(" Triangles Processed.", true);
  // Positioning writes nothing, so the number starts the line with only its own leading blank; on
  // the screen column 1 adds another.
  EXPECT_EQ(terminal_.stream, "TITLE\r\n\r\n 12  Triangles Processed.\r\n");
  EXPECT_EQ(terminal_.frames, 0);
  // Redirected text goes to the stream alone and leaves the grid blank.
  EXPECT_EQ(ScreenRow(1), "");
}

TEST_F(RedirectedConsoleTest, ClearingAndPositioningLeaveTheStreamAlone) {
  Print("abc");
  console_.ClearScreen();
  At(10, 40);
  Print("def");
  EXPECT_EQ(terminal_.stream, "abcdef");
  // Six bytes since column 1 give 7: neither the clearing nor the move to column 40 changes the
  // stream's own count.
  EXPECT_EQ(console_.StreamColumn(), 7);
}

TEST_F(RedirectedConsoleTest, ItemThatDoesNotFitTheStreamLineStartsANewOne) {
  Print(std::string(75, 'a'));
  Print("0123456789");
  // After 75 bytes five columns are left and the item needs ten, so a line end goes out first and
  // the item ends at column 11.
  EXPECT_EQ(terminal_.stream, std::string(75, 'a') + "\r\n0123456789");
  EXPECT_EQ(console_.StreamColumn(), 11);
}

TEST_F(RedirectedConsoleTest, StreamColumnCountsModulo256) {
  Print(std::string(255, 'a'));
  EXPECT_EQ(console_.StreamColumn(), 0);
  // At column 0 a line end is due before the next item, even an empty one printed without a line
  // end of its own.
  Print("");
  EXPECT_EQ(terminal_.stream, std::string(255, 'a') + "\r\n");
  EXPECT_EQ(console_.StreamColumn(), 1);
}

TEST_F(RedirectedConsoleTest, ReportBytesGoToTheStreamUntranslated) {
  Print("abc");
  for (char c : std::string("\r\nX\n")) console_.WriteReportByte(c);
  // The last line feed stays alone here, where PrintText would have written CR LF.
  EXPECT_EQ(terminal_.stream, "abc\r\nX\n");
  console_.RestoreConsole();
  // No frame comes first, since a redirected run has drawn nothing.
  const std::vector<std::string> expected = {"flush", "restore"};
  EXPECT_EQ(terminal_.calls, expected);
}

}  // namespace
}  // namespace trijam
