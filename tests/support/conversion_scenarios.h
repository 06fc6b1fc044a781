// The converter's whole runs that are checked both in process (the fake
// terminal and file system under the runtime) and end to end (the real
// program): one table, read the same way at both levels.
//
// A scenario gives the files of the working directory before the run and
// the command words, and says what the run leaves: its exit status, every
// entry of the working directory afterwards with its bytes, the exact bytes
// of a redirected standard output and, where given, the 80 x 25 screen and
// the cursor after a run on the console. Streams and rows are patterns in
// which '#' stands for a digit of the fatal report's location
// (text_match.h).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/scratch_dir.h"
#include "support/screen_text.h"

namespace trijam::testing {

// Every field has an initializer, so that a scenario written with
// designated initializers may leave out what it does not check.
struct Scenario {
  std::string name = {};  // letters and digits, usable as a test's name
  FileMap before = {};
  std::vector<std::string> words = {};  // after the program's name
  int status = 0;
  FileMap after = {};
  std::string stream = {};
  /// Rows 1 to n of the screen, every later row empty; empty when the
  /// screen is not checked.
  std::vector<std::string> screen = {};
  /// The cursor at the end of a run on the console; {0, 0} when unchecked.
  CursorPlace cursor = {};
  /// The run ends with the fatal report, so on the console it waits for a
  /// key.
  bool keyPrompt = false;
};

/// The names of every scenario, in a fixed order, for instantiating tests
/// with ScenarioTestName; cheap: a costly scenario is built only when
/// ConversionScenario first asks for it.
std::vector<std::string> ConversionScenarioNames();
/// The scenario called `name`, built at the first call; throws when there is
/// none.
const Scenario& ConversionScenario(std::string_view name);
/// A parameterised test's name: the scenario's name.
std::string ScenarioTestName(const ::testing::TestParamInfo<std::string>& info);

}  // namespace trijam::testing
