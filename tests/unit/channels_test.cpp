/*
 * Exercises a table of numbered channels leading to files and devices: opening, selecting,
 * reading, printing, closing and deleting, and the error code each refused step raises. Most tests
 * build a fresh World, put files or devices on its in-memory host, open channels by name and act
 * through the table. They then check the host's side: file bytes, recorded calls and open handles.
 * Order matters: a host failure is armed after the setup that must succeed, and buffered output
 * shows up in a file only once a block fills or the channel closes. The last tests run the same
 * table on real files in a scratch directory.
 */
#include "services/channels.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/fake_host_files.h"
#include "fakes/fake_terminal.h"
#include "services/console.h"
#include "services/error_code.h"
#include "services/posix_host_files.h"
#include "support/raised_by.h"
#include "support/scratch_dir.h"

namespace trijam {
namespace {

using testing::RaisedBy;

// A channel table on an in-memory host whose working directory is /work and
// on a redirected console, with verbs for the tests.
struct World {
  World() { host.SetWorkingDirectory("/work"); }

  // Relative names resolve against /work, and a file that has to be created gets an upper-case
  // name. That is why tests open out.txt and then look for /work/OUT.TXT.
  void Open(const std::string& name, int channel, FileMode mode) {
    channels.OpenFile(ByteString(name), channel, kDefaultRecordLength, mode);
  }
  // PrintText takes no channel number, so the output channel is selected first. With endLine false
  // the line stays open and the next print to the channel continues it.
  void Print(int channel, const std::string& text, bool endLine = true) {
    channels.SelectOutputChannel(channel);
    channels.PrintText(ByteString(text), endLine);
  }
  // The select is repeated for each line because a finished read drops the selection; a second
  // ReadLine on the table without it would have no channel.
  std::string ReadLine(int channel) {
    ByteString line;
    channels.SelectInputChannel(channel);
    channels.ReadLine(line);
    return std::string(line.View());
  }
  // Every line of the channel, testing for the end before each read.
  std::vector<std::string> ReadToEnd(int channel) {
    // EndOfFile gives 0 while something is left and -1 at the end. Asking first matters because a
    // read at the end raises kInputPastEndOfFile instead of giving an empty line.
    std::vector<std::string> lines;
    while (channels.EndOfFile(channel) == 0) lines.push_back(ReadLine(channel));
    return lines;
  }
  // Channel 1 is closed again before returning, so the caller can reuse the number and leaves no
  // handle behind.
  std::vector<std::string> LinesOf(const std::string& bytes) {
    host.AddFile("/work/IN.TXT", bytes);
    Open("in.txt", 1, kInputMode);
    std::vector<std::string> lines = ReadToEnd(1);
    channels.CloseChannels({1});
    return lines;
  }
  // An unopened number raises kBadFileNameOrNumber, while an open output channel raises
  // kBadFileMode, so any result but the first counts as open. On an input channel the probe may
  // read ahead, which can use up an armed read failure or raise the count of reads.
  bool IsOpen(int channel) {
    return RaisedBy([&] { channels.EndOfFile(channel); }) != kBadFileNameOrNumber;
  }

  // Host, terminal and console stand before the channel table because members are built in
  // declaration order and destroyed in reverse. The table is then gone before the objects it works
  // on.
  FakeHostFiles host;
  FakeTerminal terminal{80, 25, false};
  Console console{terminal};
  ChannelTable channels{host, console};
};

using Lines = std::vector<std::string>;

// --- Reading -----------------------------------------------------------------

// The line rules themselves are the record's (channel_record_test.cpp); the
// table selects the channel and reads through it.
TEST(ChannelReadTest, ReadsTheFileInBlocksOf512Bytes) {
  World world;
  // The last line has no line end and is still delivered whole, joined from three blocks.
  EXPECT_EQ(world.LinesOf(std::string(1300, 'z')), Lines{std::string(1300, 'z')});
  EXPECT_EQ(world.host.CountOf(HostCall::kRead), 4u);  // 512, 512, 276, then the end
}

// The open itself succeeds on an empty file. The end shows in EndOfFile, and an error comes only
// when a line is asked for.
TEST(ChannelReadTest, AnEmptyFileEndsAtOnceAndAReadRaisesInputPastEnd) {
  World world;
  world.host.AddFile("/work/EMPTY.TXT");
  world.Open("empty.txt", 1, kInputMode);
  EXPECT_EQ(world.channels.EndOfFile(1), -1);
  EXPECT_EQ(RaisedBy([&] { world.ReadLine(1); }), kInputPastEndOfFile);
}

TEST(ChannelReadTest, AFailedReadDropsTheSelectionAndKeepsTheChannel) {
  World world;
  world.host.AddFile("/work/IN.TXT", std::string(600, 'x'));
  world.Open("in.txt", 1, kInputMode);
  // The 600 bytes hold no line end, so one ReadLine needs more than one block. The first read
  // brings 512 bytes, and the second, the one set to fail, breaks the line off midway.
  world.host.FailNext(HostCall::kRead, EIO, 2);
  EXPECT_EQ(RaisedBy([&] { world.ReadLine(1); }), kDeviceIoError);
  // After the failure a caller must select the channel again before it can retry, although the
  // channel itself stays open.
  EXPECT_FALSE(world.channels.HasSelection());
  EXPECT_TRUE(world.IsOpen(1));
}

// --- The writer --------------------------------------------------------------

TEST(ChannelWriteTest, WritesTheBytesUnchangedAndEndsLinesWithCrLf) {
  World world;
  world.Open("out.txt", 2, kOutputMode);
  world.Print(2, "abc");
  world.Print(2, "");
  // No line end follows "de" and the empty print after it adds nothing, so the 300 bytes printed
  // next land on the same line.
  world.Print(2, "de", false);
  world.Print(2, "", false);
  world.Print(2, std::string(300, 'y'));
  // The length 4 is needed because the text starts with a zero byte; without it the string would
  // be empty. The expected 6 bytes are these four plus CR LF. Ctrl-Z goes out as plain data here,
  // while a character device drops it.
  world.Print(2, std::string("\0\x1a\n\r", 4));
  world.channels.CloseChannels({2});
  EXPECT_EQ(world.host.FileBytes("/work/OUT.TXT"),
            "abc\r\n\r\nde" + std::string(300, 'y') + "\r\n" + std::string("\0\x1a\n\r\r\n", 6));
}

// Opening for output leaves the old bytes in place. The cut is put off, and with nothing printed
// it happens at the close, so a caller that opens and stops early has not yet lost the old
// contents.
TEST(ChannelWriteTest, AnExistingFileClosedWithoutAWriteIsLeftEmpty) {
  World world;
  world.host.AddFile("/work/OLD.TXT", "old contents");
  world.Open("old.txt", 2, kOutputMode);
  EXPECT_EQ(world.host.FileBytes("/work/OLD.TXT"), "old contents");
  world.channels.CloseChannels({2});
  EXPECT_EQ(world.host.FileBytes("/work/OLD.TXT"), "");
}

// A name without an extension is only put in upper case: "out" becomes OUT, with no dot added.
TEST(ChannelWriteTest, ANewFileIsCreatedUnderItsShapedName) {
  World world;
  world.Open("out", 2, kOutputMode);
  world.channels.CloseChannels({2});
  EXPECT_TRUE(world.host.Exists("/work/OUT"));
}

// --- Opening and selecting -----------------------------------------------------

TEST(ChannelOpenTest, RaisesTheChecksInTheirOrder) {
  // Several rows break more than one rule at once, so the code raised shows which check runs
  // first. "a+b" on channel 0 gives 64 for the name and not 52 for the channel, and channel 1,
  // already open, gives 55 although record length 0 alone would give 5.
  const struct {
    const char* what;
    std::string name;
    int channel;
    // -1 passes the check, as the "missing file" row shows by reaching 53, while 0 and -2 raise 5.
    // The smallest real length is 1.
    int recordLength;
    FileMode mode;
    ErrorCode expected;
  } cases[] = {
      {"empty name before the channel", "", 0, 0, kInputMode, 52},
      {"bad name before the channel", "a+b", 0, 0, kInputMode, 64},
      {"pattern", "*.txt", 1, -1, kInputMode, 64},
      {"channel 0", "in.txt", 0, -1, kInputMode, 52},
      {"channel 256", "in.txt", 256, -1, kInputMode, 52},
      {"open channel before the record length", "in.txt", 1, 0, kInputMode, 55},
      {"record length 0", "in.txt", 2, 0, kInputMode, 5},
      {"record length -2", "in.txt", 2, -2, kInputMode, 5},
      {"missing file", "none.txt", 2, -1, kInputMode, 53},
      {"record length 1", "in.txt", 2, 1, kInputMode, 0},
  };
  for (const auto& c : cases) {
    World world;
    world.host.AddFile("/work/IN.TXT", "A\r\nB\r\n");
    // Channel 1 is taken beforehand so that the 55 row has something to collide with. The last row
    // opens the same file a second time, which is allowed because both opens are for input.
    world.Open("in.txt", 1, kInputMode);
    EXPECT_EQ(RaisedBy([&] {
                world.channels.OpenFile(ByteString(c.name), c.channel, c.recordLength, c.mode);
              }),
              c.expected)
        << c.what;
  }
}

// With a record length of 2 the five bytes arrive as "AB", CR LF and "C", and a fourth read finds
// the end. The line end falls in a block of its own, so the line is put together across blocks.
TEST(ChannelOpenTest, ARecordLengthSetsTheBufferSize) {
  World world;
  world.host.AddFile("/work/IN.TXT", "AB\r\nC");
  world.channels.OpenFile("in.txt", 1, 2, kInputMode);
  EXPECT_EQ(world.ReadToEnd(1), (Lines{"AB", "C"}));
  EXPECT_EQ(world.host.CountOf(HostCall::kRead), 4u);
}

TEST(ChannelOpenTest, SelectingChecksTheChannelAndItsMode) {
  World world;
  world.host.AddFile("/work/IN.TXT", "A\r\n");
  world.Open("in.txt", 1, kInputMode);
  world.Open("out.txt", 2, kOutputMode);
  auto& channels = world.channels;
  EXPECT_EQ(RaisedBy([&] { channels.SelectInputChannel(0); }), kBadFileNameOrNumber);
  EXPECT_EQ(RaisedBy([&] { channels.SelectInputChannel(3); }), kBadFileNameOrNumber);
  // Selecting an output channel for input reports the end of input, not a bad mode. The opposite
  // mistake, and EndOfFile on an output channel, do raise kBadFileMode.
  EXPECT_EQ(RaisedBy([&] { channels.SelectInputChannel(2); }), kInputPastEndOfFile);
  EXPECT_EQ(RaisedBy([&] { channels.SelectOutputChannel(256); }), kBadFileNameOrNumber);
  EXPECT_EQ(RaisedBy([&] { channels.SelectOutputChannel(1); }), kBadFileMode);
  EXPECT_EQ(RaisedBy([&] { channels.EndOfFile(2); }), kBadFileMode);
  EXPECT_EQ(RaisedBy([&] { channels.EndOfFile(3); }), kBadFileNameOrNumber);
  // None of the refused selects above leaves a channel selected.
  EXPECT_FALSE(channels.HasSelection());
  channels.SelectInputChannel(1);
  EXPECT_TRUE(channels.HasSelection());
  EXPECT_EQ(world.ReadLine(1), "A");
  // A completed read clears the selection, so one select serves one read.
  EXPECT_FALSE(channels.HasSelection());
}

// Each case opens the first name, then the second; the second open raises.
TEST(ChannelOpenTest, TheSameFileCannotBeOpenForOutputTwice) {
  // The mode of the second open decides. Output is refused with 55 when another channel has the
  // file in either mode, while input is accepted beside an output or another input. What counts is
  // the file reached, so different spellings of one path collide.
  const struct {
    std::string first;
    FileMode firstMode;
    std::string second;
    FileMode secondMode;
    ErrorCode expected;
  } cases[] = {
      {".\\TEMP", kInputMode, "Temp", kOutputMode, 55},
      {"Temp", kOutputMode, "temp", kOutputMode, 55},
      {"Temp", kOutputMode, "sub\\..\\TEMP", kOutputMode, 55},
      {"Temp", kOutputMode, ".\\TEMP", kInputMode, 0},
      {"Temp", kInputMode, "TEMP", kInputMode, 0},
      // Out.txt in the working directory /work/Fractals, reached by the
      // working directory's own spelling and by an absolute upper-case name.
      {"out.txt", kInputMode, "\\WORK\\FRACTALS\\OUT.TXT", kOutputMode, 55},
      {"\\WORK\\FRACTALS\\OUT.TXT", kOutputMode, "out.txt", kOutputMode, 55},
      {"\\WORK\\FRACTALS\\OUT.TXT", kOutputMode, "/work/fractals/out.txt", kOutputMode, 55},
      {"Temp", kOutputMode, "other", kOutputMode, 0},
  };
  for (const auto& c : cases) {
    World world;
    // The mixed-case directory makes the typed path differ from the host's own spelling, so
    // comparing names letter by letter could not find that both lead to one file.
    world.host.SetWorkingDirectory("/work/Fractals");
    world.host.AddFile("/work/Fractals/TEMP", "T\r\n");
    world.host.AddFile("/work/Fractals/Out.txt", "O\r\n");
    world.host.AddDirectory("/work/Fractals/SUB");
    world.Open(c.first, 1, c.firstMode);
    EXPECT_EQ(RaisedBy([&] { world.Open(c.second, 2, c.secondMode); }), c.expected)
        << c.first << " then " << c.second;
    // A refused second open leaves just the first channel's handle.
    EXPECT_EQ(world.host.OpenHandleCount(), c.expected == kNoError ? 2u : 1u);
  }
}

// A file written is found by its own name or its letter case only, so that
// a file nobody named (an editor's backup "out.txt~", whose shaped form is
// OUT.TXT) is never replaced or deleted; a file read may also be found by
// the short form of a long host name. The program's own file is found by
// its own name alone in both directions.
TEST(ChannelOpenTest, AFileWrittenOrDeletedIsOneItsNameNames) {
  World world;
  world.host.AddFile("/work/out.txt~", "backup");
  // The part before the dot, cut to eight characters, is "mountain", so mountain.ray is the short
  // form of this name.
  world.host.AddFile("/work/mountain_scene.ray", "A\r\n");
  world.Open("out.txt", 2, kOutputMode);
  world.Print(2, "new");
  world.channels.CloseChannels({2});
  EXPECT_EQ(world.host.FileBytes("/work/OUT.TXT"), "new\r\n");
  EXPECT_EQ(world.host.FileBytes("/work/out.txt~"), "backup");
  // Its shaped form is NOTES.TXT, yet deleting notes.txt must report a missing file and leave the
  // backup alone.
  world.host.AddFile("/work/notes.txt~", "backup");
  EXPECT_EQ(RaisedBy([&] { world.channels.DeleteFiles("notes.txt"); }), kFileNotFound);
  EXPECT_TRUE(world.host.Exists("/work/notes.txt~"));
  // The private mark turns off the lookup by short form. The same open without the mark, just
  // below, finds the file.
  EXPECT_EQ(RaisedBy([&] { world.Open("mountain.ray", 1, kInputMode | kPrivateFile); }),
            kFileNotFound);
  world.Open("mountain.ray", 1, kInputMode);
  EXPECT_EQ(world.ReadLine(1), "A");
}

// A file another process holds is refused for output at its open, before
// anything of it changes; a private file that is no regular file, or is
// reached through a link, is refused as an access error.
TEST(ChannelOpenTest, RefusesAHeldFileAndAPrivateFileThatIsNoRegularFile) {
  // The returned function captures by value because it runs after failOpen has returned. ELOOP is
  // what a POSIX open reports when it is told not to follow a symbolic link, so the rows that use
  // it stand for a link at the name.
  const auto failOpen = [](int error) {
    return [=](World& w) { w.host.FailNext(HostCall::kOpen, error); };
  };
  // Being held by another process stops output with 70, with or without the private mark, but does
  // not stop reading. A mode with an unknown bit set raises 54 before any handle is left open.
  const struct {
    const char* what;
    std::function<void(World&)> setUp;
    std::string name;
    FileMode mode;
    ErrorCode expected;
  } cases[] = {
      {"TEMP held by another run", [](World& w) { w.host.HoldInAnotherProcess("/work/TEMP"); },
       "Temp", kOutputMode | kPrivateFile, 70},
      {"output held by another run", [](World& w) { w.host.HoldInAnotherProcess("/work/TEMP"); },
       "temp", kOutputMode, 70},
      {"held, read", [](World& w) { w.host.HoldInAnotherProcess("/work/TEMP"); }, "Temp",
       kInputMode | kPrivateFile, 0},
      {"TEMP a link", failOpen(ELOOP), "Temp", kOutputMode | kPrivateFile, 75},
      {"TEMP read through a link", failOpen(ELOOP), "Temp", kInputMode | kPrivateFile, 75},
      {"TEMP a directory", [](World& w) { w.host.AddDirectory("/work/TEMP"); }, "Temp",
       kInputMode | kPrivateFile, 75},
      {"TEMP a device", [](World& w) { w.host.AddCharacterDevice("/work/TEMP", false); }, "Temp",
       kOutputMode | kPrivateFile, 75},
      {"a device name", [](World&) {}, "KYBD:", kInputMode | kPrivateFile, 75},
      {"a mark that is none", [](World&) {}, "Temp", FileMode(kOutputMode | 0x200), 54},
  };
  for (const auto& c : cases) {
    World world;
    world.host.AddFile("/work/TEMP", "kept\r\n");
    c.setUp(world);
    EXPECT_EQ(RaisedBy([&] { world.Open(c.name, 1, c.mode); }), c.expected) << c.what;
    EXPECT_EQ(world.host.OpenHandleCount(), c.expected == kNoError ? 1u : 0u) << c.what;
    // Output puts writes and cuts off until the close, so the channels are closed before the bytes
    // and calls are checked. A delayed change would otherwise be missed.
    world.channels.CloseAllChannels();
    EXPECT_EQ(world.host.FileBytes("/work/TEMP"), "kept\r\n") << c.what;
    // The call counts add to the byte check: a file emptied and then written back with the same
    // text would pass the comparison of bytes alone.
    for (const HostCall changing : {HostCall::kCreate, HostCall::kTruncate, HostCall::kWrite}) {
      EXPECT_EQ(world.host.CountOf(changing), 0u) << c.what;
    }
  }
}

// The private file a run wrote is the one it reads back and deletes, whatever
// another program made of its name in between; what the other program left
// at the name stays.
TEST(ChannelOpenTest, ThePrivateFileWrittenIsTheOneReadBackAndDeleted) {
  // In the directory row the run writes "mine", another program puts a directory at the name, and
  // the reopen still reads "mine". The deletion succeeds and leaves the directory, and the next
  // private open gives 75 because the name now leads to no regular file.
  const struct {
    const char* what;
    std::function<void(FakeHostFiles&)> change;
    const char* leftAt;     // the path of what stays at the name; null: nothing
    ErrorCode openedAfter;  // an open of the name after the deletion
  } cases[] = {
      {"untouched", [](FakeHostFiles&) {}, nullptr, 53},
      {"deleted", [](FakeHostFiles& h) { h.RemoveElsewhere("/work/TEMP"); }, nullptr, 53},
      {"replaced by another file",
       [](FakeHostFiles& h) {
         h.RemoveElsewhere("/work/TEMP");
         h.AddFile("/work/TEMP", "foreign\r\n");
       },
       "/work/TEMP", 0},
      {"replaced by a file in another case",
       [](FakeHostFiles& h) {
         h.RemoveElsewhere("/work/TEMP");
         // This name differs from Temp in case alone, so an ordinary lookup would accept it. The
         // read back must still give the run's own file.
         h.AddFile("/work/temp", "foreign\r\n");
       },
       "/work/temp", 0},
      {"replaced by a directory",
       [](FakeHostFiles& h) {
         h.RemoveElsewhere("/work/TEMP");
         h.AddDirectory("/work/TEMP");
       },
       "/work/TEMP", 75},
  };
  for (const auto& c : cases) {
    World world;
    world.Open("Temp", 2, kOutputMode | kPrivateFile);
    world.Print(2, "mine");
    world.channels.CloseChannels({2});
    c.change(world.host);
    // The reopen uses another spelling, so the run's own file has to be recognised by the path it
    // resolves to, not by the text given at the first open.
    world.Open(".\\TEMP", 1, kInputMode | kPrivateFile);
    EXPECT_EQ(world.ReadToEnd(1), Lines{"mine"}) << c.what;
    world.channels.CloseChannels({1});
    // The deletion reports success even when the name is already gone or belongs to another file
    // by now, since it concerns the file the run wrote.
    EXPECT_EQ(RaisedBy([&] { world.channels.DeleteFiles("Temp"); }), kNoError) << c.what;
    EXPECT_EQ(world.host.Exists("/work/TEMP") || world.host.Exists("/work/temp"),
              c.leftAt != nullptr)
        << c.what;
    if (c.leftAt != nullptr) {
      EXPECT_TRUE(world.host.Exists(c.leftAt)) << c.what;
      EXPECT_NE(world.host.FileBytes(c.leftAt), "mine\r\n") << c.what;
    }
    // Once deleted, the name is no longer the run's own: it is found as any name is.
    EXPECT_EQ(RaisedBy([&] { world.Open("Temp", 1, kInputMode | kPrivateFile); }), c.openedAfter)
        << c.what;
  }
}

// --- Closing -----------------------------------------------------------------

TEST(ChannelCloseTest, ClosesTheLastListedFirstAndSkipsUnknownChannels) {
  World world;
  world.Open("a.txt", 1, kOutputMode);
  world.Open("b.txt", 2, kOutputMode);
  world.Open("c.txt", 3, kOutputMode);
  // Channel 2 is not in the list below and stays open, yet the close still drops its selection.
  world.channels.SelectOutputChannel(2);
  // Channel 9 is not open, and 0 and 300 are out of range. All three are passed over without an
  // error, although selecting such a number raises one. Of the rest, 3 is closed before 1.
  world.channels.CloseChannels({1, 9, 0, 300, 3});
  std::vector<std::string> closed;
  for (const HostCallRecord& call : world.host.Calls()) {
    if (call.call == HostCall::kClose) closed.push_back(call.path);
  }
  EXPECT_EQ(closed, (Lines{"/work/C.TXT", "/work/A.TXT"}));
  EXPECT_FALSE(world.channels.HasSelection());
  EXPECT_TRUE(world.IsOpen(2));
  EXPECT_FALSE(world.IsOpen(1));
}

TEST(ChannelCloseTest, AChannelIsClosedEvenWhenItsCloseFails) {
  const struct {
    const char* what;
    std::function<void(FakeHostFiles&)> fail;
    ErrorCode expected;
  } cases[] = {
      {"write fails", [](FakeHostFiles& h) { h.FailNext(HostCall::kWrite, EIO); }, 57},
      {"write denied", [](FakeHostFiles& h) { h.FailNext(HostCall::kWrite, EACCES); }, 75},
      {"write short", [](FakeHostFiles& h) { h.ShortenWrite(1); }, 61},
      {"disk full", [](FakeHostFiles& h) { h.FailNext(HostCall::kWrite, ENOSPC); }, 61},
      {"cut fails", [](FakeHostFiles& h) { h.FailNext(HostCall::kTruncate, ETXTBSY); }, 70},
      {"close fails", [](FakeHostFiles& h) { h.FailNext(HostCall::kClose, EIO); }, 57},
      {"close denied", [](FakeHostFiles& h) { h.FailNext(HostCall::kClose, EINVAL); }, 75},
  };
  for (const auto& c : cases) {
    World world;
    // Old bytes are there beforehand so that the close has something to cut, which the "cut fails"
    // row relies on.
    world.host.AddFile("/work/OLD.TXT", "old");
    world.Open("old.txt", 2, kOutputMode);
    world.Print(2, "line");
    // The short line still sits in the buffer, so the write, the cut and the handle's close all
    // fall inside CloseChannels. Arming the failure here makes it hit that step and not the open.
    c.fail(world.host);
    EXPECT_EQ(RaisedBy([&] { world.channels.CloseChannels({2}); }), c.expected) << c.what;
    // The error is reported, but the number is free and the handle is given back, so a caller need
    // not close again.
    EXPECT_FALSE(world.IsOpen(2)) << c.what;
    EXPECT_EQ(world.host.OpenHandleCount(), 0u) << c.what;
  }
}

TEST(ChannelCloseTest, CloseAllWritesEveryChannelsOutputEvenAfterAFailure) {
  World world;
  world.host.AddFile("/work/IN.TXT", "A\r\n");
  world.Open("a.txt", 1, kOutputMode);
  world.Open("in.txt", 2, kInputMode);
  world.Open("b.txt", 3, kOutputMode);
  world.Print(1, "first");
  world.Print(3, "third");
  // One close fails, and the error must wait until the remaining channels are written and closed.
  // If it were raised at once, the output of a channel not yet reached would be lost.
  world.host.FailNext(HostCall::kClose, EIO);
  EXPECT_EQ(RaisedBy([&] { world.channels.CloseAllChannels(); }), kDeviceIoError);
  EXPECT_EQ(world.host.OpenHandleCount(), 0u);
  EXPECT_EQ(world.host.FileBytes("/work/A.TXT"), "first\r\n");
  EXPECT_EQ(world.host.FileBytes("/work/B.TXT"), "third\r\n");
  world.Open("a.txt", 1, kOutputMode);
  // An empty list is not a request to do nothing: it closes channel 1 although the list does not
  // name it.
  world.channels.CloseChannels({});
  EXPECT_FALSE(world.IsOpen(1));
}

// --- Host failures -------------------------------------------------------------

// Each case sets up the host, acts, and expects the ErrorCode and the number
// of host handles still open after it.
TEST(ChannelHostErrorTest, MapsEveryHostFailure) {
  using Setup = std::function<void(World&)>;
  const auto failNext = [](HostCall call, int error, int nth = 1) {
    return [=](World& w) { w.host.FailNext(call, error, nth); };
  };
  const auto openIn = [](const char* name) {
    return [=](World& w) { w.Open(name, 1, kInputMode); };
  };
  const auto openOut = [](const char* name) {
    return [=](World& w) { w.Open(name, 2, kOutputMode); };
  };
  const auto holdElsewhere = [](const char* path) {
    return [=](World& w) { w.host.HoldInAnotherProcess(path); };
  };
  const Setup none = [](World&) {};
  // EndOfFile has to look ahead to answer, so it makes the first host read, and a read error
  // surfaces there before any line is asked for.
  const Setup readAhead = [](World& w) {
    w.Open("in.txt", 1, kInputMode);
    w.channels.EndOfFile(1);
  };
  // 600 bytes overfill the 512-byte block, so the host write happens during the print and its
  // error comes from there, not from a later close.
  const Setup printBlock = [](World& w) { w.Print(2, std::string(600, 'x')); };
  // The same host error can give different codes depending on the direction: EMFILE is 53 for
  // input but 67 for output. The step matters too: ENOENT from a create means the directory is
  // missing and gives 76.
  const struct {
    const char* what;
    Setup opened;  // channels opened before the failure is set
    Setup fail;
    Setup act;
    ErrorCode expected;
    // A failed open leaves 0, even when the port opens but cannot be made raw. The rows with 1 are
    // failed reads and writes with EIO, after which the channel stays open.
    std::size_t handlesLeft;
  } cases[] = {
      {"input missing", none, none, openIn("none.txt"), 53, 0},
      {"input directory missing", none, none, openIn("nodir\\x.txt"), 76, 0},
      {"output directory missing", none, none, openOut("nodir\\x.txt"), 76, 0},
      {"file used as directory", none, none, openIn("in.txt\\x.txt"), 76, 0},
      {"input is a directory", none, none, openIn("sub"), 75, 0},
      {"input denied", none, failNext(HostCall::kOpen, EACCES), openIn("in.txt"), 75, 0},
      {"input not permitted", none, failNext(HostCall::kOpen, EPERM), openIn("in.txt"), 75, 0},
      {"output read-only", none, failNext(HostCall::kOpen, EROFS), openOut("in.txt"), 70, 0},
      {"output busy", none, failNext(HostCall::kOpen, ETXTBSY), openOut("in.txt"), 70, 0},
      {"output directory", none, failNext(HostCall::kOpen, EISDIR), openOut("in.txt"), 75, 0},
      {"input too many", none, failNext(HostCall::kOpen, EMFILE), openIn("in.txt"), 53, 0},
      {"output too many", none, failNext(HostCall::kOpen, EMFILE), openOut("in.txt"), 67, 0},
      {"system too many", none, failNext(HostCall::kOpen, ENFILE), openOut("in.txt"), 67, 0},
      {"no such unit", none, failNext(HostCall::kOpen, ENXIO), openIn("in.txt"), 68, 0},
      {"no such device", none, failNext(HostCall::kOpen, ENODEV), openIn("in.txt"), 68, 0},
      {"open hardware", none, failNext(HostCall::kOpen, EIO), openIn("in.txt"), 57, 0},
      {"create no room", none, failNext(HostCall::kCreate, ENOSPC), openOut("new.txt"), 67, 0},
      {"create denied", none, failNext(HostCall::kCreate, EACCES), openOut("new.txt"), 75, 0},
      {"create other", none, failNext(HostCall::kCreate, EEXIST), openOut("new.txt"), 67, 0},
      {"create finds no path", none, failNext(HostCall::kCreate, ENOENT), openOut("new.txt"), 76,
       0},
      {"create too many", none, failNext(HostCall::kCreate, EMFILE), openOut("new.txt"), 67, 0},
      {"output a link loop", none, failNext(HostCall::kOpen, ELOOP), openOut("in.txt"), 75, 0},
      {"output held elsewhere", none, holdElsewhere("/work/IN.TXT"), openOut("in.txt"), 70, 0},
      {"created and held meanwhile", none, failNext(HostCall::kCreate, EWOULDBLOCK),
       openOut("new.txt"), 70, 0},
      {"identify", none, failNext(HostCall::kIdentify, EIO), openIn("in.txt"), 57, 0},
      {"read hardware", none, failNext(HostCall::kRead, EIO), readAhead, 57, 1},
      {"write hardware", openOut("out.txt"), failNext(HostCall::kWrite, EIO), printBlock, 57, 1},
      {"raw mode fails", none, failNext(HostCall::kMakeRaw, EIO), openIn("com1:"), 57, 0},
  };
  for (const auto& c : cases) {
    World world;
    world.host.AddFile("/work/IN.TXT", std::string(600, 'i'));
    world.host.AddDirectory("/work/SUB");
    world.host.AddCharacterDevice("/dev/lp0", false);
    world.host.AddCharacterDevice("/dev/ttyS0", true);
    // Channels a case needs are opened before the failure is armed, or their own host calls could
    // use it up.
    c.opened(world);
    c.fail(world);
    EXPECT_EQ(RaisedBy([&] { c.act(world); }), c.expected) << c.what;
    EXPECT_EQ(world.host.OpenHandleCount(), c.handlesLeft) << c.what;
  }
}

// The record closes its handle when the medium takes fewer bytes than asked
// (channel_record_test.cpp); the channel then is no longer open.
TEST(ChannelHostErrorTest, AShortWriteClosesTheChannel) {
  // A full disk counts as a short write and closes the channel too, whereas a write failing with
  // EIO keeps it open. A printer that takes too few bytes raises 57, since 61 is kept here for
  // files.
  const struct {
    const char* what;
    const char* name;
    std::function<void(FakeHostFiles&)> fail;
    ErrorCode expected;
  } cases[] = {
      {"file short", "out.txt", [](FakeHostFiles& h) { h.ShortenWrite(100); }, 61},
      {"disk full", "out.txt", [](FakeHostFiles& h) { h.FailNext(HostCall::kWrite, ENOSPC); }, 61},
      {"printer short", "lpt1:", [](FakeHostFiles& h) { h.ShortenWrite(0); }, 57},
  };
  for (const auto& c : cases) {
    World world;
    world.host.AddCharacterDevice("/dev/lp0", false);
    world.Open(c.name, 2, kOutputMode);
    c.fail(world.host);
    // Selecting outside RaisedBy makes sure that the code checked comes from the print and not
    // from a refused select.
    world.channels.SelectOutputChannel(2);
    EXPECT_EQ(RaisedBy([&] { world.channels.PrintText(ByteString(std::string(600, 'x')), true); }),
              c.expected)
        << c.what;
    EXPECT_FALSE(world.IsOpen(2)) << c.what;
    EXPECT_FALSE(world.channels.HasSelection()) << c.what;
    EXPECT_EQ(world.host.OpenHandleCount(), 0u) << c.what;
    world.Open(c.name, 2, kOutputMode);  // the channel number is free again
    EXPECT_TRUE(world.IsOpen(2)) << c.what;
  }
}

// --- Deleting ------------------------------------------------------------------

TEST(ChannelDeleteTest, DeletesTheOrdinaryFilesThatMatch) {
  // "longername" is LONGERNA.ME in shaped form; "a.b.c" has no shaped form.
  const Lines files = {".temp", "NOTES.TXT", "TEMP",       "TEMP1",
                       "a.b.c", "data.tmp",  "longername", "temp2"};
  // Patterns are matched against shaped forms, ignoring case. "?" at the end of a part may stand
  // for no character, so TEMP? also takes TEMP. "*" alone takes names without an extension and so
  // leaves longername, whose extension is ME, while "*.*" takes both kinds. Nothing deleted raises
  // 53, even for a missing directory, where an open would raise 76.
  const struct {
    std::string pattern;
    Lines deleted;
    ErrorCode expected;
  } cases[] = {
      {"Temp", {"TEMP"}, 0},
      {"TEMP?", {"TEMP", "TEMP1", "temp2"}, 0},
      {"*.TXT", {"NOTES.TXT"}, 0},
      {"*.t??", {"NOTES.TXT", "data.tmp"}, 0},
      {"*", {"TEMP", "TEMP1", "temp2"}, 0},
      {"*.*", {"NOTES.TXT", "TEMP", "TEMP1", "data.tmp", "longername", "temp2"}, 0},
      {"longer*.m?", {"longername"}, 0},
      {"none*", {}, 53},
      {"none", {}, 53},
      {"tempdir", {}, 53},
      {"nodir\\*.*", {}, 53},
  };
  for (const auto& c : cases) {
    World world;
    for (const std::string& name : files) world.host.AddFile("/work/" + name);
    world.host.AddDirectory("/work/TEMPDIR");
    EXPECT_EQ(RaisedBy([&] { world.channels.DeleteFiles(ByteString(c.pattern)); }), c.expected)
        << c.pattern;
    Lines deleted;
    // Survivors are looked up in the order of files, so the expected lists follow that order and
    // say nothing about the order of deletion.
    for (const std::string& name : files) {
      if (!world.host.Exists("/work/" + name)) deleted.push_back(name);
    }
    EXPECT_EQ(deleted, c.deleted) << c.pattern;
    // TEMPDIR fits patterns such as "*" by name but is a directory, so it has to outlive each of
    // them.
    EXPECT_TRUE(world.host.Exists("/work/TEMPDIR"));
  }
}

TEST(ChannelDeleteTest, AFileOpenOnAChannelIsNotDeleted) {
  World world;
  world.host.SetWorkingDirectory("/work/Fractals");
  for (const char* name : {"A.TMP", "Out.tmp", "Z.TMP"}) {
    world.host.AddFile(std::string("/work/Fractals/") + name);
  }
  // Opened by an absolute upper-case name and deleted by a relative one: the open channel protects
  // the file itself, not one spelling of it.
  world.Open("\\WORK\\FRACTALS\\OUT.TMP", 1, kInputMode);
  EXPECT_EQ(RaisedBy([&] { world.channels.DeleteFiles("out.tmp"); }), kFileAlreadyOpen);
  // Matches are deleted one by one in name order: A.TMP goes, Out.tmp raises, and Z.TMP is not
  // reached. What was deleted before the error is not brought back.
  EXPECT_EQ(RaisedBy([&] { world.channels.DeleteFiles("*.tmp"); }), kFileAlreadyOpen);
  EXPECT_FALSE(world.host.Exists("/work/Fractals/A.TMP"));  // deleted before the failure
  EXPECT_TRUE(world.host.Exists("/work/Fractals/Out.tmp"));
  EXPECT_TRUE(world.host.Exists("/work/Fractals/Z.TMP"));
}

// Refusals for lack of rights give 75, and an unrelated error such as ENOTEMPTY falls back to 53,
// the code for a file not found.
TEST(ChannelDeleteTest, MapsRefusedDeletions) {
  for (const auto& [error, expected] : {std::pair{EACCES, 75}, {EPERM, 75}, {ENOTEMPTY, 53}}) {
    World world;
    world.host.AddFile("/work/TEMP");
    world.host.FailNext(HostCall::kDelete, error);
    EXPECT_EQ(RaisedBy([&] { world.channels.DeleteFiles("Temp"); }), expected) << error;
  }
}

// --- Devices -------------------------------------------------------------------

TEST(ChannelDeviceTest, DevicesTakeOnlyTheirModes) {
  // 54 means the device exists but not in that direction, and 68 that there is no such device on
  // the host. Letter case does not matter, text after the colon is accepted as in Com1:9600, and
  // COM1: alone of these works both ways.
  const struct {
    std::string name;
    FileMode mode;
    ErrorCode expected;
  } cases[] = {
      {"PIPE:", kInputMode, 68},  {"pipe:", kOutputMode, 68},    {"KYBD:", kOutputMode, 54},
      {"SCRN:", kInputMode, 54},  {"CONS:", kInputMode, 54},     {"LPT1:", kInputMode, 54},
      {"lpt2:", kOutputMode, 68}, {"COM2:", kInputMode, 68},     {"LPT1:", kOutputMode, 0},
      {"COM1:", kInputMode, 0},   {"Com1:9600", kOutputMode, 0}, {"CONS:", kOutputMode, 0},
      {"LPT1", kOutputMode, 0},  // no colon: an ordinary file
  };
  for (const auto& c : cases) {
    World world;
    world.host.AddCharacterDevice("/dev/lp0", false);
    world.host.AddCharacterDevice("/dev/ttyS0", true);
    EXPECT_EQ(RaisedBy([&] { world.Open(c.name, 1, c.mode); }), c.expected) << c.name;
  }
  // A device name given to DeleteFiles is recognised as a device and not searched for as a file,
  // so the code is not 53.
  World world;
  EXPECT_EQ(RaisedBy([&] { world.channels.DeleteFiles("PIPE:"); }), kDeviceUnavailable);
}

TEST(ChannelDeviceTest, APrinterGetsEachByteAtOnceWithoutCtrlZ) {
  World world;
  world.host.AddCharacterDevice("/dev/lp0", false);
  world.Open("LPT1:", 2, kOutputMode);
  // The literal is split because a hex escape takes in as many hex digits as follow, and B is one:
  // joined, \x1aB would be read as a single escape.
  world.Print(2,
              "A\x1a"
              "B");
  EXPECT_EQ(world.host.FileBytes("/dev/lp0"), "AB\r\n");
  // The four writes are A, B, CR and LF; the dropped Ctrl-Z causes none. Nothing waits in a buffer
  // for the close.
  EXPECT_EQ(world.host.CountOf(HostCall::kWrite), 4u);
}

TEST(ChannelDeviceTest, ASerialPortIsRawWhileOpenAndEndsLinesWithCr) {
  World world;
  world.host.AddCharacterDevice("/dev/ttyS0", true, "ab\r\ncd\x1a\r");
  world.Open("COM1:", 1, kInputMode);
  // The port is open on two channels at once, one for each direction. Each of them restores the
  // mode when it closes, hence the count of 2 at the end.
  world.Open("COM1:", 2, kOutputMode);
  EXPECT_TRUE(world.host.IsRaw("/dev/ttyS0"));
  EXPECT_EQ(world.ReadLine(1), "ab");
  EXPECT_EQ(world.ReadLine(1), "");  // nothing is read after a device's CR: the LF ends a line
  // Ctrl-Z does not end the input of a device: it is delivered as part of the line.
  EXPECT_EQ(world.ReadLine(1), "cd\x1a");
  world.Print(2, "x");
  // The bytes are already on the port although the channel is still open, and the line ends with
  // CR alone, unlike a file or printer.
  EXPECT_EQ(world.host.FileBytes("/dev/ttyS0"), "x\r");
  world.channels.CloseAllChannels();
  EXPECT_FALSE(world.host.IsRaw("/dev/ttyS0"));
  EXPECT_EQ(world.host.CountOf(HostCall::kRestoreMode), 2u);
}

TEST(ChannelDeviceTest, AFileNameThatIsACharacterDeviceMovesOneByteAtATime) {
  World world;
  world.host.AddCharacterDevice("/dev/tty", true, "hi\r");
  world.Open("\\dev\\tty", 1, kInputMode);
  EXPECT_TRUE(world.host.IsRaw("/dev/tty"));
  EXPECT_EQ(world.ReadLine(1), "hi");
  // One read each brings h, i and CR. There is no read beyond the CR, which on a live terminal
  // would wait for another key.
  EXPECT_EQ(world.host.CountOf(HostCall::kRead), 3u);
}

// Standard input is read from where it stands, and what the channel's block
// took but did not deliver goes back to it, so whoever reads it next reads
// on right after the last line.
TEST(ChannelDeviceTest, TheKeyboardReadsStandardInputWhereItStands) {
  World world;
  world.host.AddFile("/in", "header\r\ntyped\r\nmore\r\n");
  // Position 8 is just past "header" and its CR LF, as if a caller had already consumed that line.
  world.host.SetStandardInput("/in", 8);
  world.Open("KYBD:", 1, kInputMode);
  EXPECT_EQ(world.ReadLine(1), "typed");
  world.channels.CloseChannels({1});
  // "typed" and its CR LF are 7 bytes, so 8 + 7 = 15, the start of "more". The block had taken
  // that line as well, and it is given back.
  EXPECT_EQ(world.host.StandardInputPosition(), 15u);
  // A line ended by LF alone ends there: nothing after its LF is taken.
  world.host.AddFile("/in-lf", "header\ntyped\nmore\n");
  world.host.SetStandardInput("/in-lf", 7);
  world.Open("KYBD:", 1, kInputMode);
  EXPECT_EQ(world.ReadLine(1), "typed");
  world.channels.CloseChannels({1});
  // With LF alone the line takes 6 bytes, so 7 + 6 = 13.
  EXPECT_EQ(world.host.StandardInputPosition(), 13u);
  // A terminal on standard input is raw while the channel is open.
  world.host.AddCharacterDevice("/dev/tty", true, "keys\r");
  world.host.SetStandardInput("/dev/tty");
  world.Open("kybd:", 1, kInputMode);
  EXPECT_TRUE(world.host.IsRaw("/dev/tty"));
  EXPECT_EQ(world.ReadLine(1), "keys");
}

TEST(ChannelDeviceTest, ConsoleAndScreenPrintThroughTheConsole) {
  World world;
  world.Open("CONS:", 1, kOutputMode);
  world.Open("SCRN:", 2, kOutputMode);
  world.Print(1, "to\x1a cons");  // CONS: is a character device: Ctrl-Z is dropped
  world.Print(2, "to scrn");
  world.channels.CloseAllChannels();
  // Both channels feed one terminal stream, and their lines stand there in the order they were
  // printed.
  EXPECT_EQ(world.terminal.stream, "to cons\r\nto scrn\r\n");
  EXPECT_EQ(world.host.OpenHandleCount(), 0u);
}

// --- Real files ------------------------------------------------------------------

class RealChannelsTest : public ::testing::Test {
 protected:
  // Relative names depend on the working directory, which belongs to the whole process, so tests
  // of this class must not run side by side in threads.
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }
  // GoogleTest calls this before the fixture's members are destroyed, so the process has left the
  // scratch directory by the time its owner goes.
  void TearDown() override { std::filesystem::current_path(previous_); }
  void Open(const std::string& name, int channel, FileMode mode) {
    channels_.OpenFile(ByteString(name), channel, kDefaultRecordLength, mode);
  }
  void Print(int channel, const std::string& text) {
    channels_.SelectOutputChannel(channel);
    channels_.PrintText(ByteString(text), true);
  }
  std::string Contents(const std::string& name) { return testing::FileBytes(root_ / name); }
  // The set sorts the names by byte value, so expected lists can be written in that order whatever
  // order the directory gives.
  Lines Entries() {
    const std::set<std::string> names = testing::FileNames(root_);
    return Lines(names.begin(), names.end());
  }

  testing::ScratchDir scratch_{"trijam-channels"};
  // This is initialised from scratch_ and so must be declared after it.
  std::filesystem::path root_ = scratch_.Path(), previous_;
  // Every host write reaches the file at once, so that the files show the
  // blocks as the channels hand them over.
  PosixHostFiles host_;
  FakeTerminal terminal_{80, 25, false};
  Console console_{terminal_};
  // Declared last so that it is destroyed first, while the host and console it works with still
  // exist.
  ChannelTable channels_{host_, console_};
};

TEST_F(RealChannelsTest, WritesReadsAndDeletesTemp) {
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // channel opens it. The last line has no line end, which tests that it is copied too.
  std::ofstream(root_ / "sample.ray", std::ios::binary) << "{ header }\r\n1 2 3\r\n\r\n4 5 6";
  Open("SAMPLE.RAY", 1, kInputMode);
  Open("Temp", 2, kOutputMode);
  while (channels_.EndOfFile(1) == 0) {
    ByteString line;
    channels_.SelectInputChannel(1);
    channels_.ReadLine(line);
    if (!line.Empty()) Print(2, std::string(line.View()));
  }
  // Channel 2 still has TEMP open for output, so a second output open under another spelling is
  // refused before the copy can be damaged.
  EXPECT_EQ(RaisedBy([&] { Open(".\\TEMP", 3, kOutputMode); }), kFileAlreadyOpen);
  // The copied text is shorter than one block, so it reaches TEMP only with this close. The
  // contents must be checked after it.
  channels_.CloseChannels({1, 2});
  EXPECT_EQ(Contents("TEMP"), "{ header }\r\n1 2 3\r\n4 5 6\r\n");
  channels_.DeleteFiles("Temp");
  EXPECT_EQ(Entries(), Lines{"sample.ray"});
}

TEST_F(RealChannelsTest, CloseAllWritesTheBufferedOutputOfEveryChannel) {
  std::ofstream(root_ / "OLD.TXT") << "old bytes";
  Open("old.txt", 1, kOutputMode);
  Open("new.txt", 2, kOutputMode);
  Print(1, "kept");
  Print(2, std::string(700, 'n'));
  // "kept" and its line end are 6 bytes and still in the buffer, so the old contents have not been
  // touched yet.
  EXPECT_EQ(Contents("OLD.TXT"), "old bytes");
  // The line is 702 bytes with its CR LF. The first 512 went out when the block filled, and the
  // other 190 wait for the close.
  EXPECT_EQ(Contents("NEW.TXT"), std::string(512, 'n'));
  channels_.CloseAllChannels();
  EXPECT_EQ(Contents("OLD.TXT"), "kept\r\n");
  EXPECT_EQ(Contents("NEW.TXT"), std::string(700, 'n') + "\r\n");
}

TEST_F(RealChannelsTest, DeletesMatchingOrdinaryFilesOnly) {
  for (const char* name : {"a.tmp", "B.TMP", ".hidden.tmp", "keep.txt"}) {
    std::ofstream(root_ / name) << "x";
  }
  std::filesystem::create_directory(root_ / "dir.tmp");
  channels_.DeleteFiles("*.TMP");
  EXPECT_EQ(Entries(), (Lines{".hidden.tmp", "dir.tmp", "keep.txt"}));
  // The hidden file and the directory still end in .tmp, but neither counts as a match, so the
  // second call finds nothing to delete.
  EXPECT_EQ(RaisedBy([&] { channels_.DeleteFiles("*.TMP"); }), kFileNotFound);
}

TEST_F(RealChannelsTest, RaisesPathNotFoundAndFileNotFound) {
  EXPECT_EQ(RaisedBy([&] { Open("missing.ray", 1, kInputMode); }), kFileNotFound);
  EXPECT_EQ(RaisedBy([&] { Open("nodir\\out.txt", 2, kOutputMode); }), kPathNotFound);
  // The failed output open must create neither the file nor the missing directory.
  EXPECT_EQ(Entries(), Lines{});
}

}  // namespace
}  // namespace trijam
