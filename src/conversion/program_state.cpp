/*
 * Holds the single definition of each variable the driver and passes share, and the reset between
 * runs.
 */
#include "conversion/program_state.h"

namespace trijam {

CommandWordList CommandWords;
std::int16_t WordCount = 0;
std::int16_t MaxWords = 0;
std::int64_t KeptLineCount = 0;
std::int16_t GroupSize = 0;
std::int64_t TriangleCount = 0;
ByteString CurrentLine;
GroupLineList GroupLines;
ByteString JoinedLine;

void ResetProgramState() {
  // SplitWords appends to its slots, so words left from an earlier run would be lengthened, not
  // replaced.
  CommandWords = CommandWordList{};
  WordCount = 0;
  MaxWords = 0;
  KeptLineCount = 0;
  GroupSize = 0;
  TriangleCount = 0;
  CurrentLine = ByteString();
  GroupLines = GroupLineList{};
  JoinedLine = ByteString();
}

}  // namespace trijam
