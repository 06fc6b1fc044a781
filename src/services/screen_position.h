// A place on the screen, as the console's callers name it.
#pragma once

namespace trijam {

/// A 1-based (row, column) place on the screen. The output column may be
/// one past the last column (a line break is due there).
struct ScreenPosition {
  int row = 1;
  int column = 1;
  friend bool operator==(const ScreenPosition&, const ScreenPosition&) = default;
};

}  // namespace trijam
