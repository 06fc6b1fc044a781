/*
 * Drives a ChannelRecord over an in-memory host and checks the lines it reads, the bytes it writes
 * and the host calls it makes for them. RecordWorld holds the host and one record; a test opens
 * the record, may arm a host failure, then reads, writes or closes, and looks at the file's bytes,
 * the call counts and the open handles. The counts matter as much as the bytes, because buffering
 * and the moment of a flush show only there.
 */
#include "services/channel_record.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_host_files.h"
#include "services/error_code.h"
#include "support/raised_by.h"

namespace trijam {
namespace {

using testing::RaisedBy;
using Lines = std::vector<std::string>;

constexpr std::size_t kBlock = ChannelRecord::kBlockSize;

// A ChannelRecord on a node of an in-memory host, with verbs for the tests.
struct RecordWorld {
  // A record reading a file that holds `bytes`.
  ChannelRecord& Input(const std::string& bytes, std::size_t bufferSize = kBlock) {
    host.AddFile("/IN.TXT", bytes);
    return Attach("/IN.TXT", kInputMode, bufferSize);
  }
  // A record writing a file that holds `old` until its first flush.
  ChannelRecord& Output(const std::string& old = "") {
    host.AddFile("/OUT.TXT", old);
    ChannelRecord& out = Attach("/OUT.TXT", kOutputMode, kBlock);
    // Opening leaves the old bytes in place; this mark makes the record cut the file later, at its
    // first flush or at Close.
    out.MarkTruncatePending();
    return out;
  }
  // A record on a character device at `path`, added to the host before.
  ChannelRecord& Device(const std::string& path, FileMode mode) {
    ChannelRecord& device = Attach(path, mode, kBlock);
    device.MarkCharacterDevice();
    return device;
  }
  // Opens `path`, which must already be on the host, and hands the handle to a new record that
  // replaces any earlier one. References returned by an earlier call are dangling after that.
  ChannelRecord& Attach(const std::string& path, FileMode mode, std::size_t bufferSize) {
    int handle = ChannelRecord::kNoHandle;
    const HostOpenMode hostMode =
        mode == kInputMode ? HostOpenMode::kReadOnly : HostOpenMode::kWriteOnly;
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value;
    // after a failed open the record is therefore still made.
    EXPECT_EQ(host.Open(path, hostMode, {}, handle), 0) << path;
    record = std::make_unique<ChannelRecord>(host, handle, mode, bufferSize);
    return *record;
  }

  std::string ReadLine() {
    ByteString line;
    record->ReadLine(line);
    return std::string(line.View());
  }
  // Every line of the record, asking for data before each read.
  Lines ReadToEnd() {
    // HasData has to come before each read, since ReadLine at the end of the data raises an error
    // instead of returning an empty line.
    Lines lines;
    while (record->HasData()) lines.push_back(ReadLine());
    return lines;
  }
  void Write(const std::string& bytes) {
    record->WriteBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::string Written() const { return host.FileBytes("/OUT.TXT"); }

  // The host is declared before the record so that it is destroyed after it: the record's
  // destructor still closes its handle through the host.
  FakeHostFiles host;
  std::unique_ptr<ChannelRecord> record;
};

// Reads `bytes` in a world of its own, so no buffered byte or call count carries over between
// cases, and also checks that closing after a full read reports no error.
Lines LinesOf(const std::string& bytes, std::size_t bufferSize = kBlock) {
  RecordWorld world;
  world.Input(bytes, bufferSize);
  Lines lines = world.ReadToEnd();
  EXPECT_EQ(world.record->Close(), kNoError);
  return lines;
}

// --- The line reader ---------------------------------------------------------

TEST(ChannelRecordReadTest, SplitsTheBytesIntoLines) {
  // One byte short of a block, so that the first byte of the line end is the last byte of block
  // one and whatever follows it starts block two.
  const std::string block(kBlock - 1, 'x');
  // NUL bytes are dropped from a line but still count: one between CR and LF keeps the two from
  // forming a pair, and one after the last line end is data that gives a further, empty line.
  // Texts with a NUL carry an explicit length, as a plain literal would end there. Literals are
  // split after \x1a where the next letter would be read as another hexadecimal digit.
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"A\r\nB", {"A", "B"}},
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\rB\r", {"A", "B"}},
      {"A\r\r\n", {"A", ""}},
      {"A\r\n\x1a", {"A"}},
      {"\x1a"
       "A\r\n",
       {}},
      {"A\x1a"
       "B\r\nC\r\n",
       {"A"}},
      // LF alone ends a line; a CR right after it ends the next, empty one.
      {"A\nB\nC\n", {"A", "B", "C"}},
      {"A\nB", {"A", "B"}},
      {"\n\n", {"", ""}},
      {"A\n\rB\r\n", {"A", "", "B"}},
      {"A\n\r\nB", {"A", "", "B"}},
      {"A\n\n\r\rB", {"A", "", "", "", "B"}},
      {"A\r\nB\nC\rD\n\x1a", {"A", "B", "C", "D"}},
      {std::string("A\n\0\rB", 5), {"A", "", "B"}},
      {std::string("A\r\0\nB", 5), {"A", "", "B"}},
      {std::string("\0\r\n", 3), {""}},
      {std::string("A\0B\r\n\0", 6), {"AB", ""}},
      {"\r\n\r\n", {"", ""}},
      {block + "\r\nB", {block, "B"}},          // CR LF split over two blocks
      {block + "\nB", {block, "B"}},            // LF ending a block
      {block + "\n\rB\r\n", {block, "", "B"}},  // LF CR split over two blocks
      {std::string(300, 'y') + "\r\n", {std::string(300, 'y')}},
      {std::string(1300, 'z'), {std::string(1300, 'z')}},
      // Long lines, whose bytes are scanned many at a time.
      {std::string(20, 'a') + "\r\n" + std::string(17, 'b') + "\r\n",
       {std::string(20, 'a'), std::string(17, 'b')}},
      {std::string(20, 'a') + std::string("\0", 1) + std::string(20, 'b') + "\r\n",
       {std::string(20, 'a') + std::string(20, 'b')}},
      {std::string(33, 'a') + "\n" + std::string(16, 'b') + "\r\n",
       {std::string(33, 'a'), std::string(16, 'b')}},
      {std::string(33, 'a') + "\x1a" + std::string(16, 'b') + "\r\n", {std::string(33, 'a')}},
      {std::string(17, 'a') + "\r\n\x1a", {std::string(17, 'a')}},
      {std::string(17, 'a') + "\x01\x1f\x80\xff\r\n", {std::string(17, 'a') + "\x01\x1f\x80\xff"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LinesOf(c.bytes), c.lines) << "bytes: " << ::testing::PrintToString(c.bytes);
    // A buffer of 3 bytes splits every line end and run over blocks.
    EXPECT_EQ(LinesOf(c.bytes, 3), c.lines)
        << "3-byte blocks: " << ::testing::PrintToString(c.bytes);
  }
}

TEST(ChannelRecordReadTest, ReadsInBlocksOfItsBufferSize) {
  RecordWorld world;
  world.Input(std::string(1300, 'z'));
  world.ReadToEnd();
  // The third read brings only 276 bytes, yet a fourth follows: a short block is not taken for the
  // end of the file, only a read that brings nothing.
  EXPECT_EQ(world.host.CountOf(HostCall::kRead), 4u);  // 512, 512, 276, then the end
  RecordWorld small;
  small.Input("AB\r\nC", 2);
  EXPECT_EQ(small.ReadToEnd(), (Lines{"AB", "C"}));
  EXPECT_EQ(small.host.CountOf(HostCall::kRead), 4u);  // AB, CR LF, C, then the end
}

// HasData, MoreData and ReadByte report the end through their results, while ReadLine raises.
TEST(ChannelRecordReadTest, AnEmptyFileHasNoDataAndAReadRaisesInputPastEnd) {
  RecordWorld world;
  ChannelRecord& record = world.Input("");
  EXPECT_FALSE(record.HasData());
  EXPECT_FALSE(record.MoreData());
  EXPECT_EQ(record.ReadByte(), -1);
  EXPECT_EQ(RaisedBy([&] { world.ReadLine(); }), kInputPastEndOfFile);
}

TEST(ChannelRecordReadTest, AfterTheEndTheFileIsNeverReadAgain) {
  RecordWorld world;
  ChannelRecord& record = world.Input(
      "A\r\n\x1a"
      "B\r\n");
  EXPECT_EQ(world.ReadToEnd(), Lines{"A"});
  EXPECT_FALSE(record.MoreData());
  // Counted once the Ctrl-Z has ended the data, so that any later read shows as a difference. The
  // line behind the Ctrl-Z must stay out of reach for all three calls below.
  const std::size_t reads = world.host.CountOf(HostCall::kRead);
  EXPECT_FALSE(record.HasData());
  EXPECT_EQ(record.ReadByte(), -1);
  EXPECT_EQ(RaisedBy([&] { world.ReadLine(); }), kInputPastEndOfFile);
  EXPECT_EQ(world.host.CountOf(HostCall::kRead), reads);
}

TEST(ChannelRecordReadTest, HasDataAndReadByteReadAheadWithoutLosingAByte) {
  RecordWorld world;
  ChannelRecord& record = world.Input("ab\x1a");
  EXPECT_TRUE(record.HasData());
  // Asking twice shows that the question consumes nothing; the 'a' is still the next byte.
  EXPECT_TRUE(record.HasData());
  EXPECT_EQ(record.ReadByte(), 'a');
  record.UnreadByte();
  EXPECT_EQ(record.ReadByte(), 'a');
  EXPECT_EQ(record.ReadByte(), 'b');
  EXPECT_EQ(record.ReadByte(), -1);  // Ctrl-Z ends the data
  EXPECT_FALSE(record.HasData());
}

// A line may be one byte shorter than the longest ByteString, 32766 against 32767, so the reader
// must raise before the string's own limit would.
TEST(ChannelRecordReadTest, ALineOf32767BytesRaisesIllegalFunctionCall) {
  const std::string longest(ChannelRecord::kLongestLine, 'x');
  ASSERT_EQ(longest.size(), 32766u);
  EXPECT_EQ(LinesOf(longest + "\r\n"), Lines{longest});
  EXPECT_EQ(LinesOf(longest + "\n"), Lines{longest});
  // With this buffer size the 32766 bytes and their LF fill one block exactly, which takes the
  // limit through the path for whole lines; the default size collects the same line over many
  // blocks.
  EXPECT_EQ(LinesOf(longest + "\n", ByteString::kMaxLength), Lines{longest});  // one block
  // The limit holds whatever ends the line: CR LF, LF or the end of the file.
  for (const std::string& tooLong : {longest + "x\r\n", longest + "x\n", longest + "x"}) {
    RecordWorld world;
    world.Input(tooLong);
    ByteString line("before");
    EXPECT_EQ(RaisedBy([&] { world.record->ReadLine(line); }), kIllegalFunctionCall);
    EXPECT_EQ(line, ByteString("before"));
  }
}

// A line whose bytes and line end (CR LF or LF) lie whole in the block is
// copied into the destination's own storage when it fits there; any other
// is collected apart and the destination takes that storage.
TEST(ChannelRecordReadTest, AWholeLineInTheBlockIsCopiedIntoTheDestinationsStorage) {
  // The two rows with 4-byte blocks mark the border: "abc" and LF just fit, whereas in "abc" and
  // CR LF the LF falls into the second block and the line has to be collected apart.
  const struct {
    std::string bytes;
    std::size_t bufferSize;
    std::string line;
    bool inPlace;
  } cases[] = {
      // Whole in the block.
      {"abc\r\n", kBlock, "abc", true},
      {"abc\n", kBlock, "abc", true},
      {"abc\n", 4, "abc", true},
      {"a\tb\r\n", kBlock, "a\tb", true},
      // Its LF in the next block, a lone CR, no line end, a NUL.
      {"abc\r\n", 4, "abc", false},
      {"abc\rd", kBlock, "abc", false},
      {"abc", kBlock, "abc", false},
      {std::string("a\0b\n", 4), kBlock, "ab", false},
  };
  for (const auto& c : cases) {
    RecordWorld world;
    world.Input(c.bytes, c.bufferSize);
    // Fills the buffer beforehand, so that ReadLine starts with the line already in the block.
    ASSERT_TRUE(world.record->HasData());
    // Forty bytes leave room for each line of the table, so a changed address comes from the way
    // the line was read and not from a lack of space.
    ByteString line(std::string(40, '-'));
    const std::uint8_t* const storage = line.Data();
    world.record->ReadLine(line);
    EXPECT_EQ(line.View(), c.line) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(line.Data() == storage, c.inPlace) << ::testing::PrintToString(c.bytes);
  }
}

TEST(ChannelRecordReadTest, AFailedReadLeavesTheDestinationAsItWas) {
  RecordWorld world;
  // 600 bytes do not fit in one 512-byte block, so a failure at the second read comes when part of
  // the line has already been taken; none of it may show in the destination.
  world.Input(std::string(600, 'x'));
  world.host.FailNext(HostCall::kRead, EIO, 2);
  ByteString line("before");
  EXPECT_EQ(RaisedBy([&] { world.record->ReadLine(line); }), kDeviceIoError);
  EXPECT_EQ(line, ByteString("before"));
  EXPECT_TRUE(world.record->HasHandle());
}

TEST(ChannelRecordReadTest, ACharacterDeviceReadsOneByteAtATimeAndCtrlZIsData) {
  RecordWorld world;
  world.host.AddCharacterDevice("/dev/ttyS0", true, "ab\r\ncd\x1a\r");
  world.Device("/dev/ttyS0", kInputMode);
  EXPECT_EQ(world.ReadLine(), "ab");
  EXPECT_EQ(world.ReadLine(), "");  // nothing is read after a device's CR: the LF ends a line
  EXPECT_EQ(world.ReadLine(), "cd\x1a");
  // One read for each of the eight bytes: a, b, CR, LF, c, d, Ctrl-Z and CR.
  EXPECT_EQ(world.host.CountOf(HostCall::kRead), 8u);
  EXPECT_FALSE(world.record->HasData());
}

// --- The writer --------------------------------------------------------------

TEST(ChannelRecordWriteTest, AFullBufferIsWrittenWhenTheNextByteComes) {
  RecordWorld world;
  world.Output();
  world.Write(std::string(kBlock, 'a'));
  // A full buffer is not yet a reason to write; the block goes out only when a further byte needs
  // its place.
  EXPECT_EQ(world.Written(), "");
  world.Write("b");
  EXPECT_EQ(world.Written(), std::string(kBlock, 'a'));
  EXPECT_EQ(world.host.CountOf(HostCall::kWrite), 1u);
  // The buffer holds "b", so 1024 more bytes make 1025: two full blocks go out, bringing the count
  // to 3, and one byte waits for Close, which makes the fourth write.
  world.Write(std::string(2 * kBlock, 'c'));
  EXPECT_EQ(world.host.CountOf(HostCall::kWrite), 3u);
  EXPECT_EQ(world.record->Close(), kNoError);
  EXPECT_EQ(world.Written(), std::string(kBlock, 'a') + "b" + std::string(2 * kBlock, 'c'));
  EXPECT_EQ(world.host.CountOf(HostCall::kWrite), 4u);
}

// WriteLine stores the line and its line end in one step when both fit; at
// every length around the block's end it makes the same host calls and
// leaves the same bytes as WriteBytes of the line and then of its line end.
TEST(ChannelRecordWriteTest, ALineAndItsLineEndGoOutAsTheirBytesOneByOne) {
  // Writes one line in the chosen way and returns the number of writes before Close together with
  // the final bytes, so that a single comparison covers both.
  const auto written = [](bool device, std::size_t before, const std::string& line,
                          std::string_view lineEnd, bool inOneStep) {
    RecordWorld world;
    if (device) {
      world.host.AddCharacterDevice("/dev/lp0", false);
      world.Device("/dev/lp0", kOutputMode);
    } else {
      world.Output();
    }
    world.Write(std::string(before, '-'));
    const auto* data = reinterpret_cast<const std::uint8_t*>(line.data());
    if (inOneStep) {
      world.record->WriteLine(data, line.size(), lineEnd);
    } else {
      world.record->WriteBytes(data, line.size());
      world.Write(std::string(lineEnd));
    }
    // Counted before Close, because its last flush could hide a block that went out too early or
    // too late.
    const std::size_t writesBeforeClose = world.host.CountOf(HostCall::kWrite);
    EXPECT_EQ(world.record->Close(), kNoError);
    return std::to_string(writesBeforeClose) + ":" +
           world.host.FileBytes(device ? "/dev/lp0" : "/OUT.TXT");
  };
  for (const std::size_t before : {std::size_t(0), std::size_t(3)}) {
    // The lengths from 507 to 512 cross the point where line and line end just fill a block: 510 +
    // 2 is 512 in an empty buffer, 507 + 2 after three bytes. One byte more and the one-step store
    // no longer fits; 1100 runs over several blocks.
    for (const std::size_t length : {0, 1, 507, 508, 509, 510, 511, 512, 1100}) {
      for (const std::string_view lineEnd : {"\r\n", "\r", ""}) {
        const std::string line(length, 'x');
        SCOPED_TRACE(std::to_string(before) + " + " + std::to_string(length) + " + " +
                     std::to_string(lineEnd.size()));
        EXPECT_EQ(written(false, before, line, lineEnd, true),
                  written(false, before, line, lineEnd, false));
      }
    }
  }
  // A character device drops its Ctrl-Z either way.
  EXPECT_EQ(written(true, 1, "a\x1aZ", "\r", true), written(true, 1, "a\x1aZ", "\r", false));
}

TEST(ChannelRecordWriteTest, AFileWhoseCutIsPendingKeepsItsBytesUntilTheFirstFlush) {
  RecordWorld world;
  world.Output(std::string(1000, 'Z'));
  world.Write("new\r\n");
  EXPECT_EQ(world.Written(), std::string(1000, 'Z'));
  // 5 + 600 bytes are 605, so one block goes out with "new", CR LF and 507 of the n's, and 93
  // wait. Without the cut, 488 old bytes would still follow that block.
  world.Write(std::string(600, 'n'));
  EXPECT_EQ(world.Written(), "new\r\n" + std::string(507, 'n'));
  EXPECT_EQ(world.host.CountOf(HostCall::kTruncate), 1u);
  EXPECT_EQ(world.record->Close(), kNoError);
  EXPECT_EQ(world.Written(), "new\r\n" + std::string(600, 'n'));
  // The cut belongs to the first flush alone; repeated at Close, it could remove the block already
  // written.
  EXPECT_EQ(world.host.CountOf(HostCall::kTruncate), 1u);
}

TEST(ChannelRecordWriteTest, AFileNeverWrittenIsLeftEmptyByClose) {
  RecordWorld world;
  world.Output("old contents");
  // Nothing is buffered, but the cut is still pending, so Close has to carry it out or the old
  // contents would survive.
  EXPECT_EQ(world.record->Close(), kNoError);
  EXPECT_EQ(world.Written(), "");
  EXPECT_FALSE(world.record->HasHandle());
  EXPECT_EQ(world.host.OpenHandleCount(), 0u);
}

TEST(ChannelRecordWriteTest, ACharacterDeviceGetsOneByteAtATimeWithoutCtrlZ) {
  RecordWorld world;
  world.host.AddCharacterDevice("/dev/lp0", false);
  world.Device("/dev/lp0", kOutputMode);
  world.Write(
      "A\x1a"
      "B");
  world.record->Flush();
  EXPECT_EQ(world.host.FileBytes("/dev/lp0"), "AB");
  // The Ctrl-Z is dropped before it reaches the host, so it costs no write; A and B take one each.
  EXPECT_EQ(world.host.CountOf(HostCall::kWrite), 2u);
  EXPECT_EQ(world.host.CountOf(HostCall::kTruncate), 0u);
}

TEST(ChannelRecordWriteTest, AShortWriteClosesTheHandleAndKeepsWhatReachedTheFile) {
  RecordWorld world;
  world.Output();
  world.host.ShortenWrite(100);
  // The first block of 512 goes out at the 513th byte and the host takes just 100 of it, so the
  // error is raised inside Write, without waiting for Close.
  EXPECT_EQ(RaisedBy([&] { world.Write(std::string(600, 'x')); }), kDiskFull);
  EXPECT_EQ(world.Written(), std::string(100, 'x'));
  EXPECT_FALSE(world.record->HasHandle());
  EXPECT_EQ(world.host.OpenHandleCount(), 0u);
}

// --- Closing -----------------------------------------------------------------

TEST(ChannelRecordCloseTest, PutsARawTerminalBackAndClosesTheHandle) {
  for (const int restoreError : {0, EIO}) {
    RecordWorld world;
    world.host.AddCharacterDevice("/dev/ttyS0", true);
    ChannelRecord& record = world.Device("/dev/ttyS0", kOutputMode);
    record.MakeRaw();
    EXPECT_TRUE(world.host.IsRaw("/dev/ttyS0"));
    // A terminal that cannot be put back must not keep the handle open: the failure becomes the
    // result of Close, and the handle is closed all the same.
    if (restoreError != 0) world.host.FailNext(HostCall::kRestoreMode, restoreError);
    EXPECT_EQ(record.Close(), restoreError == 0 ? kNoError : kDeviceIoError);
    EXPECT_EQ(world.host.CountOf(HostCall::kRestoreMode), 1u);
    EXPECT_EQ(world.host.CountOf(HostCall::kWrite), 0u);  // nothing was waiting
    EXPECT_EQ(world.host.OpenHandleCount(), 0u);
    EXPECT_FALSE(world.host.IsRaw("/dev/ttyS0"));
    EXPECT_EQ(record.Close(), kNoError);  // a closed record has nothing left to close
    EXPECT_EQ(world.host.CountOf(HostCall::kClose), 1u);
  }
}

// Each failure alone is mapped as ChannelCloseTest shows through the table;
// here the close fails as well, and the failure met first is the one reported.
TEST(ChannelRecordCloseTest, ReturnsTheFirstFailureAndClosesInEveryCase) {
  // The close fails with 57 in each row, which the last row shows by itself. The other rows expect
  // different codes, so a later failure that replaced the first one would be noticed.
  const struct {
    const char* what;
    std::function<void(FakeHostFiles&)> failFirst;
    ErrorCode expected;
  } cases[] = {
      {"write denied", [](FakeHostFiles& h) { h.FailNext(HostCall::kWrite, EACCES); }, 75},
      {"write short", [](FakeHostFiles& h) { h.ShortenWrite(1); }, 61},
      {"cut locked", [](FakeHostFiles& h) { h.FailNext(HostCall::kTruncate, ETXTBSY); }, 70},
      {"nothing", [](FakeHostFiles&) {}, 57},
  };
  for (const auto& c : cases) {
    RecordWorld world;
    world.Output("old");
    // Four bytes stay in the buffer, so the failures armed next are met inside Close, when it
    // flushes.
    world.Write("line");
    c.failFirst(world.host);
    world.host.FailNext(HostCall::kClose, EIO);
    EXPECT_EQ(world.record->Close(), c.expected) << c.what;
    EXPECT_FALSE(world.record->HasHandle()) << c.what;
    EXPECT_EQ(world.host.OpenHandleCount(), 0u) << c.what;
    // The handle is given up once even after a short write, which closes it by itself; a second
    // close could hit a handle number that was in use again.
    EXPECT_EQ(world.host.CountOf(HostCall::kClose), 1u) << c.what;
  }
}

TEST(ChannelRecordCloseTest, DestroyingARecordClosesItsHandleWithoutWriting) {
  RecordWorld world;
  world.host.AddCharacterDevice("/dev/tty", true);
  world.Device("/dev/tty", kInputMode).MakeRaw();
  // Destruction without Close still puts the terminal back from raw mode, or it would stay raw
  // after the record is gone.
  world.record.reset();
  EXPECT_EQ(world.host.CountOf(HostCall::kRestoreMode), 1u);
  world.Output("old");
  world.Write("new");
  // The waiting "new" is discarded and the pending cut is not made, so the file keeps "old";
  // whoever wants the bytes written has to call Close first.
  world.record.reset();
  EXPECT_EQ(world.Written(), "old");
  EXPECT_EQ(world.host.CountOf(HostCall::kWrite), 0u);
  EXPECT_EQ(world.host.OpenHandleCount(), 0u);
}

// --- Host failures -------------------------------------------------------------

// Each case fails one host call, makes the record move bytes, and expects the
// ErrorCode and whether the record still holds its handle.
TEST(ChannelRecordHostErrorTest, MapsEveryTransferFailure) {
  using Step = std::function<void(RecordWorld&)>;
  // The returned steps capture by copy, because they run after the parameters of this call are
  // gone.
  const auto failNext = [](HostCall call, int error) {
    return [=](RecordWorld& w) { w.host.FailNext(call, error); };
  };
  const auto shorten = [](std::size_t stored) {
    return [=](RecordWorld& w) { w.host.ShortenWrite(stored); };
  };
  const Step input = [](RecordWorld& w) { w.Input(std::string(600, 'i')); };
  const Step output = [](RecordWorld& w) { w.Output("old"); };
  const Step printer = [](RecordWorld& w) {
    w.host.AddCharacterDevice("/dev/lp0", false);
    w.Device("/dev/lp0", kOutputMode);
  };
  // HasData has to fetch a block to answer, which is enough to meet a failure armed on the read.
  const Step readAhead = [](RecordWorld& w) { w.record->HasData(); };
  // For a file the 513th byte already forces the first block out, so an armed failure is raised
  // from the write and Flush is not reached.
  const Step writeBlock = [](RecordWorld& w) {
    w.Write(std::string(600, 'x'));
    w.record->Flush();
  };
  // Adds and opens its own terminal, so its row needs no open step; the failure is armed on the
  // host before the record exists.
  const Step makeRaw = [](RecordWorld& w) {
    w.host.AddCharacterDevice("/dev/ttyS0", true);
    w.Device("/dev/ttyS0", kInputMode).MakeRaw();
  };
  // A file that runs out of room, by ENOSPC, EDQUOT, EFBIG or a short write, gives 61 and loses
  // its handle. A short write to the printer loses it too but gives 57. The other failures keep
  // the handle, so the record can still be closed. Storing 511 of 512 bytes is the smallest
  // shortfall that must be noticed.
  const struct {
    const char* what;
    Step open;
    Step fail;
    Step act;
    ErrorCode expected;
    bool handleKept;
  } cases[] = {
      {"read hardware", input, failNext(HostCall::kRead, EIO), readAhead, 57, true},
      {"read denied", input, failNext(HostCall::kRead, EACCES), readAhead, 75, true},
      {"read locked", input, failNext(HostCall::kRead, ETXTBSY), readAhead, 70, true},
      {"read other", input, failNext(HostCall::kRead, EINVAL), readAhead, 75, true},
      {"write no space", output, failNext(HostCall::kWrite, ENOSPC), writeBlock, 61, false},
      {"write quota", output, failNext(HostCall::kWrite, EDQUOT), writeBlock, 61, false},
      {"write too big", output, failNext(HostCall::kWrite, EFBIG), writeBlock, 61, false},
      {"write short", output, shorten(511), writeBlock, 61, false},
      {"write denied", output, failNext(HostCall::kWrite, EACCES), writeBlock, 75, true},
      {"write hardware", output, failNext(HostCall::kWrite, EIO), writeBlock, 57, true},
      {"cut hardware", output, failNext(HostCall::kTruncate, EIO), writeBlock, 57, true},
      {"printer fails", printer, failNext(HostCall::kWrite, EIO), writeBlock, 57, true},
      {"printer short", printer, shorten(0), writeBlock, 57, false},
      {"printer not ready", printer, failNext(HostCall::kWrite, ETIMEDOUT), writeBlock, 24, true},
      {"raw mode fails", [](RecordWorld&) {}, failNext(HostCall::kMakeRaw, EIO), makeRaw, 57, true},
  };
  for (const auto& c : cases) {
    RecordWorld world;
    c.open(world);
    c.fail(world);
    EXPECT_EQ(RaisedBy([&] { c.act(world); }), c.expected) << c.what;
    // ASSERT, since the next check goes through the pointer, and in the raw mode row the record is
    // made only by the step that fails.
    ASSERT_NE(world.record, nullptr) << c.what;
    EXPECT_EQ(world.record->HasHandle(), c.handleKept) << c.what;
    EXPECT_EQ(world.host.OpenHandleCount(), c.handleKept ? 1u : 0u) << c.what;
  }
}

}  // namespace
}  // namespace trijam
