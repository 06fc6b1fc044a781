// RunTrace: everything a whole run of the converter leaves that can be seen
// from outside it, and the state its passes are left in, so that two runs of
// the same case can be compared whole: with the fast path and with the
// fallback alone (services/fast_path.h). For the unit tests and the conversion fuzzer.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "conversion/driver.h"
#include "conversion/program_state.h"
#include "fakes/fake_host_files.h"
#include "fakes/fake_terminal.h"
#include "services/fast_path.h"
#include "services/runtime.h"

namespace trijam::testing {

struct RunTrace {
  int status = 0;
  std::map<std::string, std::string> files;  // the working directory's files afterwards
  std::string stream;
  std::vector<std::string> screen;  // every row of the console's model, as its bytes
  ScreenPosition cursor;
  std::vector<std::string> shown;  // every row of the last frame
  ScreenPosition shownOutput;
  int frames = 0;
  std::vector<std::string> terminalCalls;
  std::vector<std::string> hostCalls;  // each host call, its path and its result
  std::vector<std::string> state;      // the program-wide variables of the passes
  std::size_t openHandles = 0;
  friend bool operator==(const RunTrace&, const RunTrace&) = default;
};

/// Every row of `grid`, as its bytes.
inline std::vector<std::string> RowsOf(const ScreenGrid& grid) {
  std::vector<std::string> rows;
  for (int row = 1; row <= grid.Height(); ++row) {
    std::string text;
    for (int column = 1; column <= grid.Width(); ++column) text += char(grid.At(row, column).code);
    rows.push_back(text);
  }
  return rows;
}

/// Runs the converter with `words` on `host`, whose working directory is
/// `directory`, and `terminal`, with the passes' fast path on or off, and
/// records what the run leaves. The program state starts afresh.
inline RunTrace RunTraced(FakeHostFiles& host, const std::string& directory, FakeTerminal& terminal,
                          const std::vector<std::string>& words, bool fast) {
  ResetProgramState();
  FastPathEnabled = fast;
  RunTrace trace;
  {
    Runtime runtime(terminal, host, words);
    trace.status = runtime.Run(RunConversion);
    trace.screen = RowsOf(runtime.TheConsole().Grid());
    trace.cursor = {runtime.TheConsole().OutputRow(), runtime.TheConsole().OutputColumn()};
  }
  FastPathEnabled = true;
  std::vector<HostDirectoryEntry> entries;
  host.ListDirectory(directory, entries);
  for (const HostDirectoryEntry& entry : entries) {
    trace.files[entry.name] = host.FileBytes(directory + "/" + entry.name);
  }
  trace.stream = terminal.stream;
  if (terminal.shown) trace.shown = RowsOf(*terminal.shown);
  trace.shownOutput = terminal.shownOutput;
  trace.frames = terminal.frames;
  trace.terminalCalls = terminal.calls;
  for (const HostCallRecord& call : host.Calls()) {
    trace.hostCalls.push_back(std::to_string(int(call.call)) + " " + call.path + " " +
                              std::to_string(call.result));
  }
  trace.state = {std::to_string(KeptLineCount), std::to_string(TriangleCount),
                 std::string(CurrentLine.View()), std::string(JoinedLine.View())};
  for (const ByteString& line : GroupLines) trace.state.emplace_back(line.View());
  trace.openHandles = host.OpenHandleCount();
  return trace;
}

}  // namespace trijam::testing
