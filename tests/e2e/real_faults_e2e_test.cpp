// The converter against faults of the real host, on real files in a
// temporary working directory: a file that cannot grow, permissions that
// refuse, a missing directory, too few descriptors, a standard output that
// closes early, TEMP's name changed from outside while a run holds TEMP,
// and signals in the middle of a run. Each case checks the error number reported and the
// exit status, what every file holds afterwards, and that the stream (exact
// bytes) or the terminal (cursor shown, echo, line editing and signal keys
// on) is intact.
//
// The faults come from the host itself: limited_exec starts the converter
// under a file-size or open-files limit; fault_converter is the converter
// with the fault brought about at one fixed moment of its run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/end_to_end_test.h"
#include "support/crlf.h"
#include "support/fifo.h"
#include "support/program_texts.h"
#include "support/text_match.h"
#include "support/triangle_sample.h"

namespace trijam::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlockSize = 512;

/// Under a file-size limit of `limit` bytes, the first 512-byte block that
/// cannot be written whole ends at this offset: the write of the byte there
/// finds the buffer full, flushes it, and the flush fails or comes up short.
std::size_t FailingBlockEnd(std::size_t limit) { return (limit / kBlockSize + 1) * kBlockSize; }

/// How many of `lines` (each written with CR LF) are written up to and
/// including the one that holds the byte at `offset`.
std::size_t LinesThrough(const std::vector<std::string>& lines, std::size_t offset) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    start += lines[i].size() + 2;
    if (start > offset) return i + 1;
  }
  return lines.size();
}

using RealFaults = EndToEndTest;

TEST_F(RealFaults, FileThatCannotGrowIsDiskFullAndKeepsTheBytesThatReachedIt) {
  const Sample sample = BriefSample(40);
  const std::string kept = CrLf(sample.kept);
  const std::string joined = CrLf(sample.joined);
  ASSERT_GT(joined.size(), 2 * kBlockSize + 10);  // longer than the fixed limits below
  struct Case {
    const char* name;
    bool output;  // the output is capped; TEMP is written whole before
    std::size_t limit;
  };
  const Case cases[] = {
      {"TEMP capped at nothing", false, 0},
      {"TEMP capped inside a block", false, 1000},
      {"TEMP capped at a block's end", false, 2 * kBlockSize},
      // The last, partial block is written when the pass closes the file.
      {"TEMP capped inside its last block", false, kept.size() - 10},
      {"output capped inside a block", true, 1000},
      {"output capped at a block's end", true, 2 * kBlockSize},
      {"output capped inside its last block", true, joined.size() - 10},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseDirectory("cap" + std::to_string(++index));
    WriteFile("SAMPLE.RAY", sample.input);
    const std::string limit = std::to_string(c.limit);
    const ProgramResult result =
        c.output ? Run({kFaultConverter, "output-cap=" + limit, "sample", "out", "-b"})
                 : Run({kLimitedExec, "--fsize", limit, kConverter, "sample", "out", "-b"});
    EXPECT_EQ(result.exitStatus, 61);
    std::vector<std::string> echoed;
    if (c.output) {
      EXPECT_EQ(Files(), (std::set<std::string>{"OUT.TXT", "SAMPLE.RAY", "TEMP"}));
      EXPECT_EQ(FileBytes("TEMP"), kept);
      EXPECT_EQ(FileBytes("OUT.TXT"), joined.substr(0, c.limit));
      // Every line of the groups up to the one whose write failed is echoed.
      const std::size_t groups = LinesThrough(sample.joined, FailingBlockEnd(c.limit));
      echoed = FilteredLines(sample.kept) + GroupedLines(FirstLines(sample.kept, 3 * groups));
    } else {
      EXPECT_EQ(Files(), (std::set<std::string>{"SAMPLE.RAY", "TEMP"}));
      EXPECT_EQ(FileBytes("TEMP"), kept.substr(0, c.limit));
      // A kept line is echoed before it is written, so the one whose write
      // failed is shown too.
      echoed = FilteredLines(
          FirstLines(sample.kept, LinesThrough(sample.kept, FailingBlockEnd(c.limit))));
    }
    EXPECT_TRUE(MatchesPattern(result.out, FailedStream(echoed, 61, "Disk full")));
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(RealFaults, DiskFullOnTheTerminalWaitsForAKeyAndPutsTheTerminalBack) {
  const Sample sample = BriefSample(40);
  WriteFile("SAMPLE.RAY", sample.input);
  TmuxScreen screen;
  Start(screen, {kFaultConverter, "output-cap=1000", "sample", "out", "-b"});
  ASSERT_TRUE(screen.AnswerKeyPrompt());
  EXPECT_EQ(screen.ExitStatus(), 61);
  EXPECT_EQ(screen.Row(4), kProcessing);
  EXPECT_EQ(screen.Row(7), TrimmedRight(HandlerText(61)));
  EXPECT_TRUE(IsReportLine(screen.Row(9), "Disk full"));
  EXPECT_TRUE(screen.PutBack());
  EXPECT_EQ(FileBytes("TEMP"), CrLf(sample.kept));
  EXPECT_EQ(FileBytes("OUT.TXT"), CrLf(sample.joined).substr(0, 1000));
}

TEST_F(RealFaults, RefusedPermissionIsAnAccessErrorAndCreatesNothingMore) {
  std::string why;
  const std::optional<std::vector<std::string>> prefix = UnprivilegedPrefix(why);
  if (!prefix) GTEST_SKIP() << "permissions cannot be tested: " << why;
  const Sample sample = BriefSample(2);
  const std::vector<std::string> processing = {kProcessing};
  const std::string oldOutput = CrLf({"kept as it was"});
  enum class Refused { kInput, kOutputDirectory, kOutputFile, kWorkingDirectory };
  struct Case {
    const char* name;
    Refused refused;
    std::set<std::string> files;     // in the working directory afterwards
    std::vector<std::string> shown;  // the stream before the handler's line
  };
  const Case cases[] = {
      {"input unreadable", Refused::kInput, {"DIR", "SAMPLE.RAY"}, TitleLines()},
      {"output directory read-only",
       Refused::kOutputDirectory,
       {"DIR", "SAMPLE.RAY", "TEMP"},
       FilteredLines(sample.kept) + processing},
      {"output file read-only",
       Refused::kOutputFile,
       {"DIR", "SAMPLE.RAY", "TEMP"},
       FilteredLines(sample.kept) + processing},
      {"TEMP's directory read-only",
       Refused::kWorkingDirectory,
       {"DIR", "SAMPLE.RAY"},
       FilteredLines({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseDirectory(std::string("case") + std::to_string(static_cast<int>(c.refused)));
    WriteFile("SAMPLE.RAY", sample.input);
    fs::create_directory(Dir() / "DIR");
    fs::permissions(Dir() / "DIR", fs::perms::all);
    switch (c.refused) {
      case Refused::kInput:
        fs::permissions(Dir() / "SAMPLE.RAY", fs::perms::none);
        break;
      case Refused::kOutputDirectory:
        MakeReadOnly(Dir() / "DIR");
        break;
      case Refused::kOutputFile:
        WriteFile("DIR/OUT.TXT", oldOutput);
        fs::permissions(Dir() / "DIR" / "OUT.TXT",
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        break;
      case Refused::kWorkingDirectory:
        MakeReadOnly(Dir());
        break;
    }
    const ProgramResult result =
        Run(*prefix + std::vector<std::string>{kConverter, "sample", "dir/out", "-b"});
    EXPECT_EQ(result.exitStatus, 75);
    EXPECT_TRUE(MatchesPattern(result.out, FailedStream(c.shown, 75, "Path/File access error")));
    EXPECT_EQ(Files(), c.files);
    if (c.refused == Refused::kOutputFile) {
      EXPECT_EQ(FileBytes("DIR/OUT.TXT"), oldOutput);
    } else {
      EXPECT_TRUE(Files(Dir() / "DIR").empty());
    }
    if (c.files.contains("TEMP")) {
      EXPECT_EQ(FileBytes("TEMP"), CrLf(sample.kept));
    }
  }
}

TEST_F(RealFaults, MissingDirectoryInAPathIsPathNotFound) {
  const Sample sample = BriefSample(2);
  const std::vector<std::string> processing = {kProcessing};
  struct Case {
    const char* name;
    std::string input;
    std::string output;
    std::set<std::string> files;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"output in a missing directory",
       "sample",
       "nodir/out",
       {"SAMPLE.RAY", "TEMP"},
       FilteredLines(sample.kept) + processing},
      {"output below a file",
       "sample",
       "sample.ray/out",
       {"SAMPLE.RAY", "TEMP"},
       FilteredLines(sample.kept) + processing},
      {"input in a missing directory", "nodir/sample", "out", {"SAMPLE.RAY"}, TitleLines()},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseDirectory("path" + std::to_string(++index));
    WriteFile("SAMPLE.RAY", sample.input);
    const ProgramResult result = Run({kConverter, c.input, c.output, "-b"});
    EXPECT_EQ(result.exitStatus, 76);
    EXPECT_TRUE(MatchesPattern(result.out, FailedStream(c.shown, 76, "Path not found")));
    EXPECT_EQ(Files(), c.files);
    if (c.files.contains("TEMP")) {
      EXPECT_EQ(FileBytes("TEMP"), CrLf(sample.kept));
    }
  }
}

TEST_F(RealFaults, TooManyOpenFiles) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' runtime opens a pipe of its own for some of its checks
  // and reports a false fault when no descriptor is left for it.
  GTEST_SKIP() << "a run starved of descriptors cannot be checked in a build with the "
                  "sanitizers, which need descriptors of their own; the debug build runs "
                  "this test: "
               << kSanitizerSkippedTestsCommand;
#endif
  const Sample sample = BriefSample(2);
  const std::string oldTemp = CrLf({"left by an earlier run"});

  // No descriptor left for the input: the open of channel 1 reports 53,
  // which the handler words as a missing input file.
  WriteFile("SAMPLE.RAY", sample.input);
  ProgramResult result = Run({kFaultConverter, "no-descriptors", "sample", "out", "-b"});
  EXPECT_EQ(result.exitStatus, 53);
  EXPECT_EQ(result.out, CrLf(TitleLines() + MissingInputLines("SAMPLE.RAY")));
  EXPECT_EQ(Files(), (std::set<std::string>{"SAMPLE.RAY"}));

  // One descriptor above the standard three: the input opens, TEMP on
  // channel 2 cannot, whether it is to be created or already there (67).
  for (const bool tempExists : {false, true}) {
    SCOPED_TRACE(tempExists ? "TEMP already there" : "TEMP to be created");
    UseDirectory(tempExists ? "old-temp" : "no-temp");
    WriteFile("SAMPLE.RAY", sample.input);
    if (tempExists) WriteFile("TEMP", oldTemp);
    result = Run({kLimitedExec, "--nofile", "4", kConverter, "sample", "out", "-b"});
    EXPECT_EQ(result.exitStatus, 67);
    EXPECT_TRUE(MatchesPattern(result.out, FailedStream(FilteredLines({}), 67, "Too many files")));
    if (tempExists) {
      EXPECT_EQ(Files(), (std::set<std::string>{"SAMPLE.RAY", "TEMP"}));
      EXPECT_EQ(FileBytes("TEMP"), oldTemp);
    } else {
      EXPECT_EQ(Files(), (std::set<std::string>{"SAMPLE.RAY"}));
    }
  }
}

TEST_F(RealFaults, StandardOutputClosedEarlyDoesNotStopTheConversion) {
  // Far more screen text than a pipe holds, so the writes after the reader
  // has gone fail.
  const Sample sample = BriefSample(20000);
  WriteFile("SAMPLE.RAY", sample.input);
  const ProgramResult result =
      Run({"/bin/sh", "-c", "(\"$0\" \"$@\"; echo $? >STATUS) | head -c 10", kConverter, "sample",
           "out", "-b"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, kTitle.substr(0, 10));
  EXPECT_EQ(FileBytes("STATUS"), "0\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"OUT.TXT", "SAMPLE.RAY", "STATUS"}));
  EXPECT_EQ(FileBytes("OUT.TXT"), CrLf(sample.joined));
}

// TEMP's name changed by another program while the run holds TEMP, between
// the passes or before the run deletes it: the run still converts its own
// lines, ends as any successful run does, and leaves whatever the other
// program put at the name as it is.
TEST_F(RealFaults, TempChangedFromOutsideIsStillTheRunsOwn) {
  const Sample sample = BriefSample(2);
  const std::string victim = CrLf({"not the converter's"});
  const std::string first = CrLf(FirstLines(sample.kept, 1));  // what "shortened" leaves
  const struct {
    const char* change;
    const char* left;  // what is at the name TEMP afterwards
  } changes[] = {
      {"deleted", "nothing"},
      {"shortened", "file"},
      {"linked", "link"},
      {"directory", "directory"},
  };
  for (const auto& c : changes) {
    for (const std::string when : {"", "-at-end"}) {
      const std::string fault = std::string("temp-") + c.change + when;
      SCOPED_TRACE(fault);
      UseDirectory(fault);
      WriteFiles({{"SAMPLE.RAY", sample.input}, {"victim.txt", victim}});
      const ProgramResult result = Run({kFaultConverter, fault, "sample", "out", "-b"});
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.out, CrLf(ConvertedLines(sample.kept, 2)));
      EXPECT_EQ(FileBytes("OUT.TXT"), CrLf(sample.joined));
      EXPECT_EQ(FileBytes("victim.txt"), victim);
      const fs::path temp = Dir() / "TEMP";
      const std::string left = fs::is_symlink(temp)        ? "link"
                               : fs::is_directory(temp)    ? "directory"
                               : fs::is_regular_file(temp) ? "file"
                                                           : "nothing";
      EXPECT_EQ(left, c.left);
      if (left == "link") {
        EXPECT_EQ(fs::read_symlink(temp), "victim.txt");
      } else if (left == "file") {
        EXPECT_EQ(FileBytes("TEMP"), first);
      }
    }
  }
}

TEST_F(RealFaults, SignalInTheMiddleOfARunPutsTheTerminalBack) {
  // The input is a pipe that the test feeds and never closes, so the run
  // is certain to be in the middle of its filtering pass when the signal
  // comes.
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    UseDirectory("signal" + std::to_string(signal));
    Fifo feed(Dir() / "SAMPLE.RAY");
    feed.OpenForWriting();
    TmuxScreen screen;
    Start(screen, {kConverter, "sample", "out", "-b"});
    // The screen is drawn at most every few milliseconds while the run
    // prints, so feed it a line at a time until its progress shows.
    std::vector<std::string> fed;
    bool shown = false;
    while (fed.size() < 500 && !shown) {
      fed.push_back(" " + std::to_string(fed.size()) + " 0 0 ");
      feed.Write(CrLf({fed.back()}));
      shown = screen.WaitForText(kFiltering, std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(shown);
    screen.Signal(signal);
    ASSERT_TRUE(screen.WaitForExit());
    feed.Close();
    EXPECT_EQ(screen.ExitStatus(), 128 + signal);
    EXPECT_TRUE(screen.PutBack());
    // TEMP stays, holding no more than the lines fed; no output file.
    EXPECT_EQ(Files(), (std::set<std::string>{"SAMPLE.RAY", "TEMP"}));
    const std::string temp = FileBytes("TEMP");
    EXPECT_EQ(temp, CrLf(fed).substr(0, temp.size()));
  }
}

}  // namespace
}  // namespace trijam::testing
