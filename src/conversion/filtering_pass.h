// The filtering pass: copies every line of the input file (word 1) that is
// not empty and does not begin with "{" into the file "Temp", echoing each
// kept line at the echo place (row 6, column 2) and counting it in
// KeptLineCount. Every failure is raised by the service that meets it;
// "Temp" then stays with the lines written so far.
#pragma once

#include <string_view>

#include "services/byte_string.h"

namespace trijam {

/// True when `line` has a first byte and that byte is not "{".
bool KeepsLine(std::string_view line);
bool KeepsLine(const ByteString& line);

/// Runs the pass: the input on the input channel, "Temp" on the output
/// channel, both closed at the end.
void FilteringPass();

}  // namespace trijam
