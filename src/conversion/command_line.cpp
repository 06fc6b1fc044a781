/*
 * Turns the host's argument text into upper-cased words in numbered slots, then completes file
 * names and reads the option from them. Text runs from PrepareCommandText through CommandText into
 * SplitWords, which appends to the slots and counts them. Byte positions in a ByteString start at
 * 1, so Find can return 0 for no match.
 */
#include "conversion/command_line.h"

#include <string>

#include "services/control_bytes.h"
#include "services/service_calls.h"

namespace trijam {

namespace {

bool IsSeparator(std::uint8_t byte) { return byte == kBlank || byte == kTab; }

}  // namespace

ByteString UpperCaseCopy(const ByteString& text) {
  std::string bytes(text.View());
  for (char& c : bytes) c = static_cast<char>(AsciiUpper(static_cast<std::uint8_t>(c)));
  return ByteString(bytes);
}

ByteString PrepareCommandText(const ByteString& raw) {
  std::size_t i = 1;
  while (i <= raw.Length() && raw.At(i) == kBlank) ++i;
  ByteString text;
  for (; i <= raw.Length(); ++i) {
    const std::uint8_t c = raw.At(i);
    if (c == kCarriageReturn || c == kNul) break;
    text.Append(AsciiUpper(c));
  }
  return text;
}

ByteString CommandText() { return PrepareCommandText(CommandLineText()); }

void SplitWords(const ByteString& text, std::int16_t& wordCount, CommandWordList& words,
                const std::int16_t& maxWords) {
  // The slots end at 15, whatever the caller asks for.
  const int limit = maxWords < kCommandWordSlots ? maxWords : kCommandWordSlots;
  wordCount = 0;
  bool inWord = false;
  for (std::size_t i = 1; i <= text.Length(); ++i) {
    const std::uint8_t c = text.At(i);
    if (IsSeparator(c)) {
      inWord = false;
      continue;
    }
    if (!inWord) {
      // The limit is tested only where a word begins, so the last allowed word is still read
      // whole: with limit 2, "A B C" fills slots 1 and 2 and returns at C with wordCount 2.
      if (wordCount >= limit) return;
      ++wordCount;
      inWord = true;
    }
    words[wordCount].Append(c);
  }
}

void SplitCommandLine(std::int16_t& wordCount, CommandWordList& words,
                      const std::int16_t& maxWords) {
  SplitWords(CommandText(), wordCount, words, maxWords);
}

void AddDefaultExtension(ByteString& word, const ByteString& dotted, const ByteString& bare) {
  const std::size_t length = word.Length();
  const std::size_t firstDot = word.Find('.');
  // The length was taken before this append, so only one suffix fits a named file: "IN" (length 2,
  // dot 0) gains the dotted form, "IN." (3 and 3) the bare one, and "A.B" (3 and 2) neither.
  if (firstDot == 0) word.Append(dotted);
  if (length == firstDot) word.Append(bare);
}

void RecogniseOption(const ByteString& option, std::int16_t& groupSize) {
  if (option == ByteString("-B") || option == ByteString("/B")) groupSize = 3;
  if (option == ByteString("-C") || option == ByteString("/C")) groupSize = 4;
}

}  // namespace trijam
