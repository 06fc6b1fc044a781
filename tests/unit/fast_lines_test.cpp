// FastLines on records of an in-memory host and a console on a fake
// terminal: which lines it takes, what taking them leaves for the line
// reader, how much room its writes may use, and what its echoes send.
#include "services/fast_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_host_files.h"
#include "fakes/fake_terminal.h"

namespace trijam {
namespace {

using Lines = std::vector<std::string>;

constexpr std::size_t kBlock = ChannelRecord::kBlockSize;

// An input record on a file holding `bytes` and an output record on another,
// each read or written in blocks of `blockSize`, and a console for the echo.
struct FastWorld {
  explicit FastWorld(const std::string& bytes, std::size_t blockSize = kBlock)
      : terminal(80, 25, false), console(terminal) {
    host.AddFile("/IN.TXT", bytes);
    host.AddFile("/OUT.TXT");
    input = Record("/IN.TXT", kInputMode, blockSize);
    output = Record("/OUT.TXT", kOutputMode, blockSize);
  }
  std::unique_ptr<ChannelRecord> Record(const std::string& path, FileMode mode,
                                        std::size_t blockSize) {
    int handle = ChannelRecord::kNoHandle;
    EXPECT_EQ(
        host.Open(path, mode == kInputMode ? HostOpenMode::kReadOnly : HostOpenMode::kWriteOnly, {},
                  handle),
        0);
    return std::make_unique<ChannelRecord>(host, handle, mode, blockSize);
  }
  FastLines Fast() { return FastLines(input.get(), output.get(), console, {6, 2}); }

  // The plain lines of at most `longest` bytes at the start of the block,
  // taken.
  Lines TakePlainLines(std::size_t longest = ByteString::kMaxLength) {
    FastLines fast = Fast();
    Lines lines;
    if (!fast.Ready()) return lines;
    std::string_view line;
    while (fast.TakeLine(longest, line)) lines.emplace_back(line);
    return lines;
  }
  // The lines the line reader gives from here to the end.
  Lines ReadToEnd() {
    Lines lines;
    while (input->HasData()) {
      ByteString line;
      input->ReadLine(line);
      lines.emplace_back(line.View());
    }
    return lines;
  }

  FakeHostFiles host;
  FakeTerminal terminal;
  Console console;
  std::unique_ptr<ChannelRecord> input;
  std::unique_ptr<ChannelRecord> output;
};

// The plain lines of the first block, and the line reader going on after
// them, give the lines the reader alone gives.
TEST(FastLinesTest, TakesThePlainLinesOfTheBlockAndLeavesTheRestToTheReader) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t blockSize;
    Lines plain;  // the lines TakeLine takes from the first block
  };
  const Case cases[] = {
      {"CR LF lines", "ab\r\n\r\ncd\r\nlast", kBlock, {"ab", "", "cd"}},
      {"LF lines", "ab\n\ncd\nlast", kBlock, {"ab", "", "cd"}},
      {"CR LF and LF lines mixed", "ab\ncd\r\nef\n", kBlock, {"ab", "cd", "ef"}},
      {"high bytes and DEL are plain", "\x80\xff\x7f\r\nx\r\n", kBlock, {"\x80\xff\x7f", "x"}},
      {"a tab is not", "ab\r\na\tb\r\ncd\r\n", kBlock, {"ab"}},
      {"nor a NUL", std::string("a\0b\r\n", 5), kBlock, {}},
      {"nor a CR without its LF", "ab\rcd\r\n", kBlock, {}},
      {"nor the CR of LF CR", "ab\n\rcd\r\n", kBlock, {"ab"}},
      {"nor CR CR LF", "ab\r\r\ncd\r\n", kBlock, {}},
      {"Ctrl-Z ends the data", "ab\r\ncd\x1a\r\nef\r\n", kBlock, {"ab"}},
      {"a CR at the block's end", "abc\r\nde\r\nf", 8, {"abc"}},
      {"a line across the block's end", "ab\r\ncdefgh\r\n", 8, {"ab"}},
      {"a line ending with the block", "ab\r\ncd\r\nef\r\n", 8, {"ab", "cd"}},
      {"an LF ending the block", "ab\ncdef\ngh\n", 8, {"ab", "cdef"}},
      {"no line end at all", "abc", kBlock, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FastWorld alone(c.bytes, c.blockSize);
    const Lines expected = alone.ReadToEnd();
    FastWorld world(c.bytes, c.blockSize);
    ASSERT_TRUE(world.input->HasData());  // the first block, as EndOfFile reads it
    const Lines plain = world.TakePlainLines();
    EXPECT_EQ(plain, c.plain);
    Lines lines = plain;
    for (const std::string& line : world.ReadToEnd()) lines.push_back(line);
    EXPECT_EQ(lines, expected);
  }
}

TEST(FastLinesTest, ALineLongerThanAskedForIsLeftToTheReader) {
  FastWorld world("ab\r\nabc\r\nd\r\n");
  ASSERT_TRUE(world.input->HasData());
  EXPECT_EQ(world.TakePlainLines(2), Lines{"ab"});
  EXPECT_EQ(world.ReadToEnd(), (Lines{"abc", "d"}));
}

// The end-of-file test has no effect while a byte of the data waits in the
// block: any byte but the Ctrl-Z that ends a file's data.
TEST(FastLinesTest, DataWaitsUntilTheBlocksEndOrACtrlZ) {
  FastWorld world("ab\r\n\x1a");
  ASSERT_TRUE(world.input->HasData());
  FastLines fast = world.Fast();
  EXPECT_TRUE(fast.DataWaiting());
  std::string_view line;
  ASSERT_TRUE(fast.TakeLine(ByteString::kMaxLength, line));
  EXPECT_FALSE(fast.DataWaiting());
  FastWorld ended("ab\r\n");
  ASSERT_TRUE(ended.input->HasData());
  FastLines atEnd = ended.Fast();
  ASSERT_TRUE(atEnd.TakeLine(ByteString::kMaxLength, line));
  EXPECT_FALSE(atEnd.DataWaiting());
}

TEST(FastLinesTest, NothingIsPlainBeforeTheFirstBlockOrAfterTheData) {
  FastWorld world("ab\r\n");
  EXPECT_EQ(world.TakePlainLines(), Lines{});  // no block read yet
  ASSERT_TRUE(world.input->HasData());
  EXPECT_EQ(world.TakePlainLines(), Lines{"ab"});
  EXPECT_FALSE(world.input->HasData());
  EXPECT_FALSE(world.Fast().Ready());
}

TEST(FastLinesTest, LinesWrittenFitTheRoomLeftInTheBlockWithTheirCrLf) {
  FastWorld world("");
  FastLines fast = world.Fast();
  EXPECT_TRUE(fast.Fits(kBlock - 2));
  EXPECT_FALSE(fast.Fits(kBlock - 1));
  EXPECT_EQ(fast.LastLine(), "");
  fast.Write(std::string(kBlock - 12, 'a'));
  fast.EndLine();
  EXPECT_EQ(fast.LastLine(), std::string(kBlock - 12, 'a'));
  EXPECT_TRUE(fast.Fits(8));
  EXPECT_FALSE(fast.Fits(9));
  fast.Write("1234");
  fast.Write("5678");
  fast.EndLine();
  EXPECT_EQ(fast.LastLine(), "12345678");
  EXPECT_FALSE(fast.Fits(0));  // the block is full, and the next byte flushes it
  EXPECT_EQ(world.host.CountOf(HostCall::kWrite), 0u);
  EXPECT_EQ(world.output->Close(), kNoError);
  EXPECT_EQ(world.host.FileBytes("/OUT.TXT"), std::string(kBlock - 12, 'a') + "\r\n12345678\r\n");
}

// On a redirected console every echo reaches the stream as the line and CR
// LF, in the order of the echoes, whichever line end the line had and
// whether it was written as well; on the screen each shows at the echo
// place.
TEST(FastLinesTest, EveryEchoEndsWithCrLfInTheStream) {
  for (const bool redirected : {true, false}) {
    SCOPED_TRACE(redirected ? "redirected" : "on the screen");
    FastWorld world("ab\r\ncd\nef\r\ngh\nij\nkl\r\nmn\r\n");
    world.terminal.outputIsConsole = !redirected;
    Console console(world.terminal);
    ASSERT_TRUE(world.input->HasData());
    {
      FastLines fast(world.input.get(), world.output.get(), console, {6, 2});
      std::string_view line;
      // Each line echoed and written (w) or echoed only (e), so that echoes
      // follow each other in the same block and in the other.
      const std::string_view ways = "weewwwe";
      for (std::size_t i = 0; fast.TakeLine(ByteString::kMaxLength, line); ++i) {
        if (ways[i] == 'w') {
          fast.EchoAndWrite(line);
        } else {
          fast.Echo(line);
        }
      }
    }
    EXPECT_EQ(world.terminal.stream,
              redirected ? "ab\r\ncd\r\nef\r\ngh\r\nij\r\nkl\r\nmn\r\n" : "");
    // The stream leaves the screen's position at the echo place.
    EXPECT_EQ(console.OutputRow(), redirected ? 6 : 7);
    EXPECT_EQ(console.OutputColumn(), redirected ? 2 : 1);
    EXPECT_EQ(console.Grid().At(6, 2).code, redirected ? ' ' : 'm');
    EXPECT_EQ(world.output->Close(), kNoError);
    EXPECT_EQ(world.host.FileBytes("/OUT.TXT"), "ab\r\ngh\r\nij\r\nkl\r\n");
  }
}

TEST(FastLinesTest, EchoesFitWhatTheConsoleTakesAsAPlainLine) {
  FastWorld world("abc\r\nde\r\n\r\nf\r\n");
  ASSERT_TRUE(world.input->HasData());
  {
    FastLines fast = world.Fast();
    EXPECT_TRUE(fast.EchoFits(300));  // the stream starts every echo at its column 1
    // Each line echoed but the empty one: the stream has each echo in turn
    // by the time FastLines goes.
    std::string_view line;
    while (fast.TakeLine(ByteString::kMaxLength, line)) {
      if (!line.empty()) fast.Echo(line);
    }
  }
  EXPECT_EQ(world.terminal.stream, "abc\r\nde\r\nf\r\n");
  EXPECT_EQ(world.console.OutputRow(), 6);
  EXPECT_EQ(world.console.OutputColumn(), 2);

  FastWorld onScreen("");
  onScreen.terminal.outputIsConsole = true;
  Console console(onScreen.terminal);
  const FastLines echoing(onScreen.input.get(), onScreen.output.get(), console, {6, 2});
  EXPECT_TRUE(echoing.EchoFits(79));
  EXPECT_FALSE(echoing.EchoFits(80));
}

}  // namespace
}  // namespace trijam
