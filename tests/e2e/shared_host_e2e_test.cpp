// The converter on a shared Linux host, with real files and real processes
// in a temporary working directory: two runs at once in one directory, a
// TEMP removed under a run, links, FIFOs and another user's file where the
// converter's files go, directories whose names DOS could not spell or that
// lie deeper than one host path reaches, closed standard descriptors and a
// standard input shared with a script. Each case checks the exit status,
// the stream and what every file holds afterwards. Runs that must overlap
// read their input from a FIFO that the test feeds, so they stand still in
// the middle of their work for as long as the test needs; nothing waits by
// sleeping.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/end_to_end_test.h"
#include "support/crlf.h"
#include "support/deadline.h"
#include "support/fifo.h"
#include "support/program_texts.h"
#include "support/text_match.h"
#include "support/triangle_sample.h"

namespace trijam::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kPatience{20000};
const std::string kAccessError = "Path/File access error";
const std::vector<std::string> kProcessingLine = {kProcessing};

/// Options for a run in the background: its standard output in the file
/// `out`, and no more time than the test's patience.
ProgramOptions OutputTo(const fs::path& out) {
  ProgramOptions options;
  options.stdoutFile = out.string();
  options.timeout = kPatience;
  return options;
}

/// Options for a run in the directory `dir`, away from the test's own.
ProgramOptions In(const fs::path& dir) {
  ProgramOptions options;
  options.workingDir = dir.string();
  return options;
}

/// True once the file `out` holds `text`, false when it does not in time.
bool WaitForText(const fs::path& out, const std::string& text) {
  return PollUntil(kPatience,
                   [&] { return testing::FileBytes(out).find(text) != std::string::npos; });
}

class SharedHost : public EndToEndTest {
 protected:
  /// A run of the converter with `words` in the background, in the working
  /// directory of this moment, whose input is the FIFO `input` that the test
  /// feeds, so that the run stands still wherever its feed stops; its
  /// stream goes to the file `log`. The feed closes before the run is waited
  /// for, also when a test ends early.
  class FedRun {
   public:
    FedRun(const SharedHost& test, const fs::path& input, const std::vector<std::string>& words,
           fs::path log)
        : feed_(input), log_(std::move(log)) {
      result_ = test.RunInBackground(ConverterArgv(words), OutputTo(log_));
    }

    /// Feeds `bytes`, once the run has opened its input.
    bool Feed(const std::string& bytes) {
      if (!connected_) connected_ = feed_.Connect();
      return connected_ && feed_.Write(bytes);
    }
    /// Feeds `bytes` and waits until the run's stream shows `text`.
    bool FeedUntilShown(const std::string& bytes, const std::string& text) {
      return Feed(bytes) && WaitForText(log_, text);
    }
    /// Feeds `rest`, ends the input and gives what the run did.
    ProgramResult Finish(const std::string& rest) {
      Feed(rest);
      feed_.Close();
      return result_.get();
    }

   private:
    std::future<ProgramResult> result_;  // declared first: waited for after the feed closes
    Fifo feed_;
    fs::path log_;
    bool connected_ = false;
  };
};

TEST_F(SharedHost, TwoRunsStartedTogetherInOneDirectory) {
  const Sample first = BriefSample(30);
  const Sample elsewhere = BriefSample(2, 2001);
  const fs::path shared = Dir();
  const fs::path logs = shared.parent_path();
  FedRun firstRun(*this, shared / "FIRST.RAY", {"first", "out", "-b"}, logs / "first");
  FedRun secondRun(*this, shared / "SECOND.RAY", {"second", "out2", "-b"}, logs / "second");

  // Both wait for their input. The first is fed until it has echoed a kept
  // line, so it holds TEMP, and then stands still.
  const std::string firstHalf = first.input.substr(0, first.input.size() / 2);
  ASSERT_TRUE(firstRun.FeedUntilShown(firstHalf, first.kept[0]));

  // The second finds TEMP held where it opens it, right after its input and
  // before it reads a line: it is given an input and no lines, since it may
  // already be gone by the time any would be written.
  const ProgramResult secondResult = secondRun.Finish("");
  EXPECT_EQ(secondResult.exitStatus, 70);
  EXPECT_TRUE(
      MatchesPattern(secondResult.out, FailedStream(FilteredLines({}), 70, "Permission denied")));
  const std::string heldTemp = testing::FileBytes(shared / "TEMP");
  EXPECT_EQ(heldTemp, CrLf(first.kept).substr(0, heldTemp.size()));

  // A run in another directory whose output is the first run's TEMP fails
  // at that open, before anything of it is cut.
  UseDirectory("elsewhere");
  WriteFile("ELSE.RAY", elsewhere.input);
  const ProgramResult elsewhereResult =
      RunConverter({"else", "../" + shared.filename().string() + "/temp", "-b"});
  EXPECT_EQ(elsewhereResult.exitStatus, 70);
  EXPECT_TRUE(MatchesPattern(
      elsewhereResult.out,
      FailedStream(FilteredLines(elsewhere.kept) + kProcessingLine, 70, "Permission denied")));
  EXPECT_EQ(testing::FileBytes(shared / "TEMP"), heldTemp);
  EXPECT_EQ(Files(), (std::set<std::string>{"ELSE.RAY", "TEMP"}));

  // The first run, fed the rest, converts exactly its own lines.
  const ProgramResult firstResult = firstRun.Finish(first.input.substr(firstHalf.size()));
  EXPECT_EQ(firstResult.exitStatus, 0);
  EXPECT_EQ(firstResult.out, CrLf(ConvertedLines(first.kept, 30)));
  EXPECT_EQ(Files(shared), (std::set<std::string>{"FIRST.RAY", "OUT.TXT", "SECOND.RAY"}));
  EXPECT_EQ(testing::FileBytes(shared / "OUT.TXT"), CrLf(first.joined));
}

// A user's "rm TEMP" while a run writes TEMP lets a second run make a TEMP
// of its own: each run still converts exactly its own lines, and neither
// touches the other's TEMP.
TEST_F(SharedHost, ARunWhoseTempIsRemovedConvertsItsOwnLinesAndLeavesTheNextRunsTemp) {
  const Sample first = BriefSample(30);
  const Sample second = BriefSample(20, 1001);
  const fs::path logs = Dir().parent_path();
  FedRun firstRun(*this, Dir() / "FIRST.RAY", {"first", "out", "-b"}, logs / "first");
  FedRun secondRun(*this, Dir() / "SECOND.RAY", {"second", "out2", "-b"}, logs / "second");

  const std::string firstHalf = first.input.substr(0, first.input.size() / 2);
  ASSERT_TRUE(firstRun.FeedUntilShown(firstHalf, first.kept[0]));
  ASSERT_TRUE(fs::remove(Dir() / "TEMP"));

  // The second run makes a new TEMP and stands still in the middle of it.
  const std::string secondHalf = second.input.substr(0, second.input.size() / 2);
  ASSERT_TRUE(secondRun.FeedUntilShown(secondHalf, second.kept[0]));

  const ProgramResult firstResult = firstRun.Finish(first.input.substr(firstHalf.size()));
  EXPECT_EQ(firstResult.exitStatus, 0);
  EXPECT_EQ(firstResult.out, CrLf(ConvertedLines(first.kept, 30)));
  EXPECT_EQ(FileBytes("OUT.TXT"), CrLf(first.joined));
  ASSERT_TRUE(Files().contains("TEMP"));
  const std::string secondTemp = FileBytes("TEMP");
  EXPECT_EQ(secondTemp, CrLf(second.kept).substr(0, secondTemp.size()));

  const ProgramResult secondResult = secondRun.Finish(second.input.substr(secondHalf.size()));
  EXPECT_EQ(secondResult.exitStatus, 0);
  EXPECT_EQ(secondResult.out, CrLf(ConvertedLines(second.kept, 20)));
  EXPECT_EQ(FileBytes("OUT2.TXT"), CrLf(second.joined));
  EXPECT_EQ(Files(), (std::set<std::string>{"FIRST.RAY", "OUT.TXT", "OUT2.TXT", "SECOND.RAY"}));
}

TEST_F(SharedHost, ARunThatIsKilledLeavesNoHoldBehind) {
  const Sample sample = BriefSample(3);
  const fs::path logs = Dir().parent_path();
  std::future<ProgramResult> killed;
  Fifo feed(Dir() / "FED.RAY");
  killed = RunInBackground(
      {"/bin/sh", "-c", "echo $$ >../pid; exec \"$0\" \"$@\"", kConverter, "fed", "out", "-b"},
      OutputTo(logs / "killed"));
  ASSERT_TRUE(feed.Connect());
  ASSERT_TRUE(feed.Write(sample.input.substr(0, sample.input.size() / 2)));
  ASSERT_TRUE(WaitForText(logs / "killed", sample.kept[0]));
  const pid_t pid = std::stoi(testing::FileBytes(logs / "pid"));
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_EQ(killed.get().termSignal, SIGKILL);
  feed.Close();
  EXPECT_TRUE(Files().contains("TEMP"));

  WriteFile("SAMPLE.RAY", sample.input);
  const ProgramResult result = RunConverter({"sample", "out", "-b"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(FileBytes("OUT.TXT"), CrLf(sample.joined));
  EXPECT_FALSE(Files().contains("TEMP"));
}

// Anyone who can write the directory can leave something named TEMP in it;
// the converter never writes through it, and leaves it as it is. A hard
// link (left by "ln" or "cp -al") is another name of the file it links.
TEST_F(SharedHost, APlantedTempIsRefusedAndLeftAsItIs) {
  const Sample sample = BriefSample(2);
  const std::string victim = CrLf({"not the converter's"});
  enum class Plant { kSymbolicLink, kHardLink, kFifo };
  const struct {
    const char* name;
    Plant plant;
    const char* target;  // the file a link leads to
  } cases[] = {
      {"link-to-a-file", Plant::kSymbolicLink, "victim.txt"},
      {"dangling-link", Plant::kSymbolicLink, "nowhere"},
      {"hard-link", Plant::kHardLink, "victim.txt"},
      {"fifo", Plant::kFifo, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UseDirectory(c.name);
    WriteFiles({{"SAMPLE.RAY", sample.input}, {"victim.txt", victim}});
    const fs::path temp = Dir() / "TEMP";
    switch (c.plant) {
      case Plant::kSymbolicLink:
        fs::create_symlink(c.target, temp);
        break;
      case Plant::kHardLink:
        fs::create_hard_link(Dir() / c.target, temp);
        break;
      case Plant::kFifo:
        ASSERT_EQ(mkfifo(temp.c_str(), 0600), 0);
        break;
    }
    const ProgramResult result = RunConverter({"sample", "out", "-b"});
    EXPECT_EQ(result.exitStatus, 75);
    EXPECT_TRUE(MatchesPattern(result.out, FailedStream(FilteredLines({}), 75, kAccessError)));
    EXPECT_EQ(Files(), (std::set<std::string>{"SAMPLE.RAY", "TEMP", "victim.txt"}));
    EXPECT_EQ(FileBytes("victim.txt"), victim);
    switch (c.plant) {
      case Plant::kSymbolicLink:
        EXPECT_EQ(fs::read_symlink(temp), c.target);
        break;
      case Plant::kHardLink:
        EXPECT_TRUE(fs::equivalent(temp, Dir() / c.target));
        break;
      case Plant::kFifo:
        EXPECT_TRUE(fs::is_fifo(temp));
        break;
    }
  }
}

// In a directory every user may write, as the system's temporary directory
// is (mode 1777), another user's TEMP that is open to all and that its owner
// keeps open is refused before anything is written to it or read from it.
TEST_F(SharedHost, AnotherUsersTempInASharedDirectoryIsRefusedAndLeftAsItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's TEMP can only be made here as root";
  std::string why;
  const std::optional<std::vector<std::string>> asNobody = UnprivilegedPrefix(why);
  if (!asNobody) GTEST_SKIP() << "no second user to run the converter as: " << why;
  const Sample sample = BriefSample(2);
  const std::string theirs = CrLf({"the owner's own lines"});
  WriteFiles({{"SAMPLE.RAY", sample.input}, {"TEMP", theirs}});
  fs::permissions(Dir(), fs::perms::all | fs::perms::sticky_bit);
  fs::permissions(Dir() / "TEMP", fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::group_write |
                                      fs::perms::others_read | fs::perms::others_write);
  const int ownersHandle = open((Dir() / "TEMP").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(ownersHandle, 0);
  const ProgramResult result =
      Run(*asNobody + std::vector<std::string>{kConverter, "sample", "out", "-b"});
  close(ownersHandle);
  EXPECT_EQ(result.exitStatus, 75);
  EXPECT_TRUE(MatchesPattern(result.out, FailedStream(FilteredLines({}), 75, kAccessError)));
  EXPECT_EQ(Files(), (std::set<std::string>{"SAMPLE.RAY", "TEMP"}));
  EXPECT_EQ(FileBytes("TEMP"), theirs);
}

TEST_F(SharedHost, AWorkingDirectoryWhoseNameHoldsABackslash) {
  const Sample here = BriefSample(2);
  const Sample there = BriefSample(2, 101);
  fs::create_directories(Dir() / "x" / "y");
  fs::create_directory(Dir() / "x\\y");
  WriteFile("x/y/brief.ray", there.input);
  WriteFile("x\\y/brief.ray", here.input);
  const ProgramResult result =
      RunProgram(ConverterArgv({"brief", "out", "-b"}), In(Dir() / "x\\y"));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, CrLf(ConvertedLines(here.kept, 2)));
  EXPECT_EQ(FileBytes("x\\y/OUT.TXT"), CrLf(here.joined));
  EXPECT_EQ(Files(Dir() / "x\\y"), (std::set<std::string>{"OUT.TXT", "brief.ray"}));
  EXPECT_EQ(Files(Dir() / "x" / "y"), (std::set<std::string>{"brief.ray"}));
}

// 21 levels of 200-byte names: 4,221 bytes, more than the longest path the
// host takes in one call (PATH_MAX, 4,096 bytes). The shell reaches the
// directory one level at a time, and reports what it holds afterwards into
// files at the top.
TEST_F(SharedHost, AWorkingDirectoryDeeperThanTheLongestHostPath) {
  const Sample sample = BriefSample(2);
  WriteFile("SAMPLE.RAY", sample.input);
  const std::string level(200, 'd');
  const ProgramResult result =
      Run({"/bin/sh", "-c",
           "top=$PWD; for i in $(seq 21); do mkdir \"$1\" && cd -P \"$1\" || exit 99; done;"
           " cp \"$top/SAMPLE.RAY\" brief.ray && \"$0\" brief '..\\out.txt' -b; status=$?;"
           " ls -A >\"$top/HERE\"; ls -A .. >\"$top/ABOVE\"; cat ../OUT.TXT >\"$top/OUTPUT\";"
           " exit $status",
           kConverter, level});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, CrLf(ConvertedLines(sample.kept, 2)));
  EXPECT_EQ(FileBytes("HERE"), "brief.ray\n");
  EXPECT_EQ(FileBytes("ABOVE"), "OUT.TXT\n" + level + "\n");
  EXPECT_EQ(FileBytes("OUTPUT"), CrLf(sample.joined));
}

TEST_F(SharedHost, AFifoAsTheOutputReceivesEveryByte) {
  const Sample sample = BriefSample(40);  // several blocks, less than a pipe holds
  ASSERT_GT(CrLf(sample.joined).size(), 1024u);
  WriteFile("SAMPLE.RAY", sample.input);
  ASSERT_EQ(mkfifo((Dir() / "OUT.TXT").c_str(), 0600), 0);
  // Opened before the run, so that the run finds a reader and the pipe keeps
  // the bytes written until they are read here.
  const int reader = open((Dir() / "OUT.TXT").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const ProgramResult result = RunConverter({"sample", "out", "-b"});
  std::string received;
  char buffer[4096];
  for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(got));
  }
  close(reader);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, CrLf(ConvertedLines(sample.kept, 40)));
  EXPECT_EQ(received, CrLf(sample.joined));
  EXPECT_EQ(Files(), (std::set<std::string>{"OUT.TXT", "SAMPLE.RAY"}));
}

// The run fails at its last, incomplete group, so that both TEMP and the
// output stay to be looked at: each holds its own bytes and no screen text.
// The screen text is more than the console gathers before it writes, so
// that some of it is written while both files are open.
TEST_F(SharedHost, ClosedStandardDescriptorsAreNeverTakenByFiles) {
  const Sample sample = BriefSample(3000);
  const std::vector<std::string> kept = sample.kept + std::vector<std::string>{"extra"};
  const struct {
    const char* name;
    const char* redirections;
  } cases[] = {{"input-and-output", "<&- >&-"}, {"all-three", "<&- >&- 2>&-"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UseDirectory(c.name);
    WriteFile("SAMPLE.RAY", sample.input + CrLf({"extra"}));
    const ProgramResult result =
        Run({"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirections, kConverter,
             "sample", "out", "-b"});
    EXPECT_EQ(result.exitStatus, 62);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Files(), (std::set<std::string>{"OUT.TXT", "SAMPLE.RAY", "TEMP"}));
    EXPECT_EQ(FileBytes("OUT.TXT"), CrLf(sample.joined));
    EXPECT_EQ(FileBytes("TEMP"), CrLf(kept));
  }
}

// A script reads a first line of its own from its standard input, lets the
// converter read on through KYBD:, and reads what follows the data's Ctrl-Z.
TEST_F(SharedHost, TheKeyboardReadsStandardInputWhereTheScriptLeftIt) {
  const Sample sample = BriefSample(2);
  WriteFile("scene", "scene 2\r\n" + sample.input + "\x1a" + "trailer\n");
  const ProgramResult result =
      Run({"/bin/sh", "-c",
           "{ IFS= read -r first; \"$0\" kybd: out -b; echo $? >STATUS; IFS= read -r after;"
           " printf %s \"$first\" >FIRST; printf %s \"$after\" >AFTER; } <scene",
           kConverter});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, CrLf(ConvertedLines(sample.kept, 2)));
  EXPECT_EQ(FileBytes("STATUS"), "0\n");
  EXPECT_EQ(FileBytes("OUT.TXT"), CrLf(sample.joined));
  EXPECT_EQ(FileBytes("FIRST"), "scene 2\r");
  EXPECT_EQ(FileBytes("AFTER"), "\x1atrailer");
}

// The output is the user's name, so a link there is followed as a shell's
// redirection follows it.
TEST_F(SharedHost, AnOutputLinkIsFollowed) {
  const Sample sample = BriefSample(2);
  const struct {
    const char* name;
    const char* target;
    int status;
    std::optional<std::string> made;  // the file the link leads to, made by the run
  } cases[] = {
      {"dangling", "result.txt", 0, "result.txt"},
      {"into-a-missing-directory", "nodir/result.txt", 76, std::nullopt},
      {"loop", "out.txt", 75, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UseDirectory(c.name);
    WriteFile("SAMPLE.RAY", sample.input);
    fs::create_symlink(c.target, Dir() / "out.txt");
    const ProgramResult result = RunConverter({"sample", "out", "-b"});
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(fs::read_symlink(Dir() / "out.txt"), c.target);
    std::set<std::string> files = {"SAMPLE.RAY", "out.txt"};
    if (c.made) {
      EXPECT_EQ(result.out, CrLf(ConvertedLines(sample.kept, 2)));
      EXPECT_EQ(FileBytes(*c.made), CrLf(sample.joined));
      files.insert(*c.made);
    } else {
      const std::string text = c.status == 76 ? "Path not found" : kAccessError;
      EXPECT_TRUE(MatchesPattern(
          result.out, FailedStream(FilteredLines(sample.kept) + kProcessingLine, c.status, text)));
      files.insert("TEMP");
    }
    EXPECT_EQ(Files(), files);
  }
}

}  // namespace
}  // namespace trijam::testing
