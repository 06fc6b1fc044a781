// Command-line words: the prepared CommandText, SplitCommandLine,
// AddDefaultExtension and the option recognition that turns word 3 into a
// GroupSize. Nothing here fails on a command line the host can deliver; a
// text too long for a ByteString raises 5 where it is built.
#pragma once

#include <cstdint>

#include "conversion/program_state.h"
#include "services/byte_string.h"

namespace trijam {

/// A copy of `text` with every byte a to z made its capital; all other
/// bytes, 128 to 255 included, stay as they are.
ByteString UpperCaseCopy(const ByteString& text);

/// The command-line text as the converter reads it: leading blanks skipped,
/// cut before the first CR or NUL, a to z upper-cased, trailing blanks kept.
ByteString PrepareCommandText(const ByteString& raw);

/// The prepared text after the program's name (the host's arguments joined
/// with single blanks).
ByteString CommandText();

/// Splits `text` into words separated by blanks and TABs, appending each to
/// its slot of `words` (slots must start empty), and stops when word
/// `maxWords` + 1 would begin. `maxWords` is at most 15.
void SplitWords(const ByteString& text, std::int16_t& wordCount, CommandWordList& words,
                const std::int16_t& maxWords);

/// SplitWords on CommandText().
void SplitCommandLine(std::int16_t& wordCount, CommandWordList& words,
                      const std::int16_t& maxWords);

/// Appends `dotted` when `word` has no ".", and `bare` when its first "." is
/// its last character.
void AddDefaultExtension(ByteString& word, const ByteString& dotted, const ByteString& bare);

/// Sets `groupSize` to 3 for "-B" or "/B" and to 4 for "-C" or "/C" (exact
/// bytes); any other option leaves it as it was.
void RecogniseOption(const ByteString& option, std::int16_t& groupSize);

}  // namespace trijam
