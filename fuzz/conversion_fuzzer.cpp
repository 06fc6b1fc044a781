// The whole conversion on arbitrary input files, in process, compared with
// the conversion stated plainly: the filtering pass keeps the lines whose
// first byte is there and is not "{" and writes them to TEMP with CR LF; the
// grouping pass reads TEMP back by the reader's rules and joins every
// complete group in its layout's order (1 2 3, or 2 3 4 1). The run ends
// with 0 and no TEMP, or with the error the first failure raises: 11 (or 6
// with nothing kept) for an option that is not one, 5 for a line or a joined
// line too long, 62 for an incomplete last group. The output holds exactly
// the groups written before the failure, no handle stays open and the
// terminal is put back last. The same run with the line loops' fast path turned
// off leaves exactly the same: status, files, stream, screen, cursor, last
// frame, frames, terminal calls, every host call in order and the program
// state. On a screen without the echo place (fewer than 6 rows, 1 column)
// the run is only compared both ways.
//
// Input: a flag byte (bits 0-2: the option's spelling, bit 3: an option that
// is none, bit 4: standard output redirected, bits 5-7: the screen's size),
// a stretch word and a filler byte, then the input file's bytes. With the
// word's top bit set, each of the first few 0xFF bytes of the file stands
// for that many filler bytes, so that lines and joined lines near the length
// limits are reachable.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/program_state.h"
#include "fakes/fake_host_files.h"
#include "fakes/fake_terminal.h"
#include "fuzz_input.h"
#include "line_rules.h"
#include "services/byte_string.h"
#include "services/error_code.h"
#include "support/crlf.h"
#include "support/run_trace.h"

namespace trijam {
namespace {

constexpr std::array<std::string_view, 8> kOptions{"-b", "/B", "-B", "/b", "-c", "/C", "-C", "/c"};
constexpr std::array<std::string_view, 8> kNonOptions{"-x", "b",   "--b", "-",
                                                      "/",  "-bc", "c/",  "/D"};
// The standard screen, one whose echo row scrolls, narrow ones, one without
// an echo row, the largest.
constexpr std::array<ScreenSize, 8> kScreenSizes{
    {{80, 25}, {80, 7}, {40, 25}, {80, 5}, {255, 26}, {10, 8}, {1, 25}, {132, 43}}};

struct ExpectedRun {
  int status = 0;
  std::string temp;  // TEMP's bytes, when it stays
  bool outputMade = false;
  std::string output;
};

ExpectedRun Convert(std::string_view input, int groupSize) {
  ExpectedRun run;
  const ExpectedLines read = LinesOf(input);
  std::vector<std::string> kept;
  for (const std::string& line : read.lines) {
    if (!line.empty() && line[0] != '{') kept.push_back(line);
  }
  run.temp = testing::CrLf(kept);
  if (read.tooLong) {
    run.status = kIllegalFunctionCall;
    return run;
  }
  if (groupSize == 0) {
    run.status = kept.empty() ? kOverflow : kDivisionByZero;
    return run;
  }
  run.outputMade = true;
  const ExpectedLines temp = LinesOf(run.temp);
  std::size_t next = 0;
  while (next < temp.lines.size() || temp.tooLong) {
    std::vector<std::string> group;
    for (int index = 0; index < groupSize; ++index) {
      if (next == temp.lines.size()) {
        run.status = temp.tooLong ? kIllegalFunctionCall : kInputPastEndOfFile;
        return run;
      }
      group.push_back(temp.lines[next++]);
    }
    const std::string joined =
        groupSize == 3 ? group[0] + group[1] + group[2] : group[1] + group[2] + group[3] + group[0];
    if (joined.size() > ByteString::kMaxLength) {
      run.status = kIllegalFunctionCall;
      return run;
    }
    run.output += joined + "\r\n";
  }
  return run;
}

testing::RunTrace RunConverter(const std::string& file, const std::string& option, bool redirected,
                               ScreenSize size, bool fast) {
  FakeHostFiles host;
  host.SetWorkingDirectory("/work");
  host.AddFile("/work/IN.RAY", file);
  FakeTerminal terminal(size.width, size.height, !redirected);
  return testing::RunTraced(host, "/work", terminal, {"in", "out", option}, fast);
}

std::string Stretched(const std::string& bytes, std::uint16_t stretch, char filler) {
  constexpr int kStretches = 4;
  if ((stretch & 0x8000) == 0) return bytes;
  std::string file;
  int stretches = 0;
  for (const char byte : bytes) {
    if (byte == '\xFF' && stretches < kStretches) {
      file.append(stretch & 0x7FFF, filler);
      ++stretches;
    } else {
      file += byte;
    }
  }
  return file;
}

}  // namespace
}  // namespace trijam

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trijam;
  FuzzInput input(data, size);
  const std::uint8_t flags = input.Byte();
  const bool noOption = (flags & 0x08) != 0;
  const std::string option((noOption ? kNonOptions : kOptions)[flags & 0x07]);
  const int groupSize = noOption ? 0 : (flags & 0x04) != 0 ? 4 : 3;
  const bool redirected = (flags & 0x10) != 0;
  const ScreenSize screen = kScreenSizes[flags >> 5];
  const std::uint16_t stretch = input.Word();
  const char filler = static_cast<char>(input.Byte());
  const std::string file = Stretched(input.Rest(), stretch, filler);

  const testing::RunTrace run = RunConverter(file, option, redirected, screen, true);
  Require(run.openHandles == 0, "no handle stays open");
  Require(!run.terminalCalls.empty() && run.terminalCalls.back() == "restore",
          "the terminal is put back last");
  Require(run == RunConverter(file, option, redirected, screen, false),
          "the fallback alone leaves what the fast path leaves");
  if (screen.height < kEchoRow || screen.width < kEchoColumn) return 0;  // compared both ways only

  const ExpectedRun expected = Convert(file, groupSize);
  Require(run.status == expected.status, "the run ends with the status of its first failure");
  Require(run.files.at("IN.RAY") == file, "the input is never changed");
  if (expected.status == 0) {
    Require(run.files.count("TEMP") == 0, "a successful run deletes TEMP");
  } else {
    Require(run.files.count("TEMP") == 1 && run.files.at("TEMP") == expected.temp,
            "a failed run leaves TEMP with every kept line");
  }
  Require(run.files.count("OUT.TXT") == (expected.outputMade ? 1 : 0),
          "the output is made only when the grouping starts");
  if (expected.outputMade) {
    Require(run.files.at("OUT.TXT") == expected.output,
            "the output holds the complete groups in their layout's order");
  }
  return 0;
}
