// The converter's program-wide state: every variable that the driver and the
// passes share, and the named places of the screen and the channels they
// use. Each variable lives for the whole run and starts as 0 or the empty
// ByteString; nothing but the steps of the run (and ResetProgramState, for
// tests that run it more than once) changes it.
//
// The counts of kept lines and triangles are 64-bit, so that a file of any
// size reports its true count.
#pragma once

#include <array>
#include <cstdint>

#include "services/byte_string.h"

namespace trijam {

/// Where the passes show their progress: the status text ("Filtering...",
/// "Processing...", "Done!") at the start of the status row, each record
/// handled at the echo place.
inline constexpr int kStatusRow = 4;
inline constexpr int kEchoRow = 6;
inline constexpr int kEchoColumn = 2;

/// The channel of the file being read and of the file being written.
inline constexpr int kInputChannel = 1;
inline constexpr int kOutputChannel = 2;

/// The intermediate file's name, in the current directory. Both passes open
/// it as a private file (kPrivateFile): the program's own, never reached
/// through a link, and held by this run alone while it writes it.
inline constexpr const char* kTempFileName = "Temp";

/// Slots 1 to kCommandWordSlots of the command line's words; slot 0 is unused
/// so that word n lives at index n.
inline constexpr int kCommandWordSlots = 15;
using CommandWordList = std::array<ByteString, kCommandWordSlots + 1>;

/// Slots 0 to 10 for the lines of a group; slots 1 to GroupSize are used.
inline constexpr int kGroupLineSlots = 11;
using GroupLineList = std::array<ByteString, kGroupLineSlots>;

/// Word 1 names the input file, word 2 the output file, word 3 is the option.
extern CommandWordList CommandWords;
/// How many slots of CommandWords SplitCommandLine filled.
extern std::int16_t WordCount;
/// The most words SplitCommandLine may store; the driver sets it to 10.
extern std::int16_t MaxWords;
/// Lines kept by the filtering pass.
extern std::int64_t KeptLineCount;
/// 0 until the option is recognised, then 3 (three-line layout) or 4.
extern std::int16_t GroupSize;
/// KeptLineCount divided by GroupSize, rounded half to even.
extern std::int64_t TriangleCount;
/// The line just read by the filtering pass.
extern ByteString CurrentLine;
/// The group being read by the grouping pass; a slot keeps its text until the
/// next group overwrites it.
extern GroupLineList GroupLines;
/// The output line built from the last complete group.
extern ByteString JoinedLine;

/// Puts every variable above back to its start-up value, for runs that
/// share one process (the in-process tests).
void ResetProgramState();

}  // namespace trijam
