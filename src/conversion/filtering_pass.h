// The filtering pass: copies every line of the input file (word 1) that is
// not empty and does not begin with "{" into the file "Temp", echoing each
// kept line at row 6, column 2 and counting it in KeptLineCount. Every
// failure is raised by the service that meets it; "Temp" then stays with the
// lines written so far.
#pragma once

#include "services/byte_string.h"

namespace trijam {

/// The intermediate file's name, in the current directory.
inline constexpr const char* kTempFileName = "Temp";

/// The line just read by the filtering pass.
extern ByteString CurrentLine;

/// True when `line` has a first byte and that byte is not "{".
bool KeepsLine(const ByteString& line);

/// Runs the pass: input on channel 1, "Temp" on channel 2, both closed at
/// the end.
void FilteringPass();

}  // namespace trijam
