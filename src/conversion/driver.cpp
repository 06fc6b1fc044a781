/*
 * Runs the whole conversion in a fixed order: title, command words, filtering, grouping, summary.
 * The steps hand results on through the shared program state: the words name the files, the
 * filtering pass leaves KeptLineCount and the temporary file, and the grouping pass turns these
 * into TriangleCount and the output. Both endings go through EndProgram.
 */
#include "conversion/driver.h"

#include "conversion/command_line.h"
#include "conversion/error_handler.h"
#include "conversion/filtering_pass.h"
#include "conversion/grouping_pass.h"
#include "conversion/program_state.h"
#include "services/service_calls.h"

namespace trijam {

namespace {

// The status of a run that only showed how to call the program.
constexpr int kUsageExitStatus = 2;

void ShowTitle() {
  ClearScreen();
  SetCursorPosition(1, 1);
  PrintText("TRIJAM Format Conversion", true);
  PrintText("", true);
}

void ShowUsage() {
  PrintText("Usage:  inputfile[.ray] outputfile[.txt] [[-/]options]", true);
  PrintText("", true);
  PrintText("Options:  -b    -  brief Fractint RAW file", true);
  PrintText("          -c    -  color Fractint RAW file", true);
  PrintText("", true);
  PrintText("ex.  trijam sample.txt sample.dat -c", true);
}

void ShowSummary() {
  SetCursorPosition(kEchoRow, kEchoColumn);
  PrintInteger(TriangleCount, false);
  PrintText(" Triangles Processed.", true);
  // Wipes the status text, which is never longer than 13 bytes.
  SetCursorPosition(kStatusRow, 1);
  PrintText("                        ", true);
  SetCursorPosition(kStatusRow, 1);
  PrintText("Done!", true);
  PrintText("", true);
  PrintText("", true);
}

}  // namespace

void RunConversion() {
  // Armed before anything else so that a failure in any later step reaches ErrorHandler.
  SetErrorHandler(ErrorHandler);
  ShowTitle();
  MaxWords = 10;
  SplitCommandLine(WordCount, CommandWords, MaxWords);
  // The option is required too: two words show the usage and end with status 2 before any file is
  // opened.
  if (WordCount < 3) {
    ShowUsage();
    EndProgram(kUsageExitStatus);
  }
  AddDefaultExtension(CommandWords[1], ".RAY", "RAY");
  AddDefaultExtension(CommandWords[2], ".TXT", "TXT");
  FilteringPass();
  // Must come before GroupingPass, which divides by GroupSize first; an unknown option leaves it
  // 0, and that division raises an error.
  RecogniseOption(CommandWords[3], GroupSize);
  GroupingPass();
  ShowSummary();
  EndProgram(0);
}

}  // namespace trijam
