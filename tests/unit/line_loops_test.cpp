// CopyLines and JoinGroups as service calls of their own, apart from the
// converter: a keep rule and a join order that are not the converter's, and
// a failure of each statement of a loop reported at that statement's own
// source location, with the fast path on and off.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "fakes/fake_host_files.h"
#include "fakes/fake_terminal.h"
#include "services/error_trap.h"
#include "services/fast_path.h"
#include "services/runtime.h"
#include "services/service_calls.h"
#include "support/crlf.h"
#include "support/text_match.h"

namespace trijam {
namespace {

// The statements of the loops below, each at a place of its own.
const EndOfFileTest kTest = UntilEndOfFile(1);
const ChannelRead kRead = ReadFrom(1);
const CursorMove kMove = MoveTo(6, 2);
const LinePrint kEcho = PrintWithLineEnd();
const ChannelWrite kWrite = WriteTo(2);

// What the loops work on.
bool copying = true;
ByteString line;
std::int64_t kept = 0;
std::array<ByteString, 4> group;
ByteString joined;
constexpr std::array<int, 3> kOrder = {3, 1, 2};

void RunLoop() {
  OpenFile("IN.TXT", 1, kDefaultRecordLength, kInputMode);
  OpenFile("OUT.TXT", 2, kDefaultRecordLength, kOutputMode);
  if (copying) {
    CopyLines({.test = kTest,
               .read = kRead,
               .line = line,
               .keep = {.droppedFirstByte = '#'},
               .kept = kept,
               .moveToEcho = kMove,
               .echo = kEcho,
               .write = kWrite});
  } else {
    JoinGroups({.test = kTest,
                .read = kRead,
                .lines = group,
                .size = 3,
                .moveToEcho = kMove,
                .echo = kEcho,
                .order = kOrder,
                .joined = joined,
                .joinAndWrite = kWrite});
  }
  CloseChannels({1, 2});
}

struct LoopRun {
  int status = 0;
  std::string output;
  std::string stream;
};

// Runs the copying or the joining loop on `input`, redirected, with the fast
// path on or off, after `fault` has set up the host.
LoopRun RunOn(bool copy, const std::string& input, bool fast,
              const std::function<void(FakeHostFiles&)>& fault = {}, int screenRows = 25) {
  copying = copy;
  line = ByteString();
  kept = 0;
  group = {};
  joined = ByteString();
  FakeHostFiles host;
  host.AddFile("/IN.TXT", input);
  if (fault) fault(host);
  FakeTerminal terminal(80, screenRows, false);
  FastPathEnabled = fast;
  LoopRun run;
  {
    Runtime runtime(terminal, host, {});
    run.status = runtime.Run(RunLoop);
  }
  FastPathEnabled = true;
  run.output = host.FileBytes("/OUT.TXT");
  run.stream = terminal.stream;
  return run;
}

// The fatal report's location for a failure at `where`.
std::string LocationOf(const Here& where) {
  const FailingLocation location = StatementLocation(where);
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", unsigned{location.block},
                unsigned{location.position});
  return text;
}

// `count` lines of `length` bytes, each with CR LF.
std::string Lines(int count, std::size_t length) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += std::string(length, char('a' + i % 26)) + "\r\n";
  return bytes;
}

TEST(LineLoopsTest, CopyKeepsWhatTheRuleKeepsAndJoinTakesTheOrderGiven) {
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast path" : "fallback alone");
    const std::int64_t before = FastIterations;
    const LoopRun copy = RunOn(true, "a\r\n#b\r\n\r\n{c\r\n", fast);
    EXPECT_EQ(copy.status, 0);
    EXPECT_EQ(copy.output, "a\r\n{c\r\n");
    EXPECT_EQ(copy.stream, "a\r\n{c\r\n");
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(line.View(), "{c");
    const LoopRun join = RunOn(false, "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n", fast);
    EXPECT_EQ(join.status, 0);
    EXPECT_EQ(join.output, "312\r\n645\r\n");
    EXPECT_EQ(joined.View(), "645");
    EXPECT_EQ(group[1].View(), "4");
    EXPECT_EQ(FastIterations > before, fast);
  }
}

// Lines of 14 bytes and CR LF fill a block exactly, so the next block is
// read by the loop's test, and after a line of 46 bytes they fill it with
// ten groups of three; lines of 15 bytes cross it, and the read of that
// line reads it.
TEST(LineLoopsTest, EachStatementReportsItsFailureAtItsOwnPlace) {
  const auto failRead = [](FakeHostFiles& host) { host.FailNext(HostCall::kRead, EIO, 2); };
  const auto failWrite = [](FakeHostFiles& host) { host.FailNext(HostCall::kWrite, EIO); };
  const std::string groupsInBlock = std::string(46, 'h') + "\r\n" + Lines(59, 14);
  const std::string tooLong = Lines(3, 11000);
  const struct {
    const char* name;
    bool copy;
    std::string input;
    std::function<void(FakeHostFiles&)> fault;
    int screenRows;
    ErrorCode error;
    const Here& where;
  } cases[] = {
      {"copy: the test reads", true, Lines(60, 14), failRead, 25, kDeviceIoError, kTest.where},
      {"copy: the read reads", true, Lines(60, 15), failRead, 25, kDeviceIoError, kRead.where},
      {"copy: no echo place", true, Lines(3, 5), {}, 5, kIllegalFunctionCall, kMove.where},
      {"copy: the write flushes", true, Lines(60, 15), failWrite, 25, kDeviceIoError, kWrite.where},
      {"join: the test reads", false, groupsInBlock, failRead, 25, kDeviceIoError, kTest.where},
      {"join: the read reads", false, Lines(60, 15), failRead, 25, kDeviceIoError, kRead.where},
      {"join: no echo place", false, Lines(3, 5), {}, 5, kIllegalFunctionCall, kMove.where},
      {"join: the write flushes", false, Lines(60, 15), failWrite, 25, kDeviceIoError,
       kWrite.where},
      {"join: too long to join", false, tooLong, {}, 25, kIllegalFunctionCall, kWrite.where},
  };
  for (const auto& c : cases) {
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (fast ? ", fast path" : ", fallback alone"));
      const LoopRun run = RunOn(c.copy, c.input, fast, c.fault, c.screenRows);
      EXPECT_EQ(run.status, c.error);
      EXPECT_EQ(testing::ReportLocation(testing::LastLine(run.stream)), LocationOf(c.where))
          << run.stream.substr(run.stream.size() > 200 ? run.stream.size() - 200 : 0);
    }
  }
}

}  // namespace
}  // namespace trijam
