/*
 * Checks, from tables of inputs and expected results, the steps between a raw command line and the
 * values a run needs. PrepareCommandText trims and upper-cases the text, SplitWords stores its
 * words in numbered slots with a count, and AddDefaultExtension and RecogniseOption then work on
 * single words. RecogniseOption accepts upper case only, so it depends on the earlier
 * upper-casing.
 */
#include "conversion/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trijam {
namespace {

// Slots are numbered from 1, so words 1 to count are copied; a count of 0 gives an empty list.
std::vector<std::string> Words(const CommandWordList& words, int count) {
  std::vector<std::string> result;
  for (int i = 1; i <= count; ++i) result.emplace_back(words[i].View());
  return result;
}

TEST(PrepareCommandText, SkipsLeadingBlanksCutsAtCrOrNulAndUpperCases) {
  struct Case {
    std::string raw;
    std::string prepared;
  };
  // Only blanks are skipped at the front: a leading tab stays, and so do trailing blanks. The
  // explicit lengths keep the bytes after an embedded NUL in the raw string.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"  sample out -c  ", "SAMPLE OUT -C  "},
      {"\tsample", "\tSAMPLE"},
      {"a\rb c", "A"},
      {std::string("ab\0cd", 5), "AB"},
      {std::string("  \0x", 4), ""},
      {"\xe4z{|}~`@[", "\xe4Z{|}~`@["},
      {"MiXeD.Ray", "MIXED.RAY"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrepareCommandText(ByteString(c.raw)).View(), c.prepared) << c.raw;
  }
}

TEST(SplitWords, BlanksAndTabsSeparateWordsInAnyMix) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"  SAMPLE\tOUT -C  ", {"SAMPLE", "OUT", "-C"}},
      {"A,B /C \"D E\"", {"A,B", "/C", "\"D", "E\""}},
      {"\t\tX", {"X"}},
  };
  for (const Case& c : cases) {
    CommandWordList words;
    std::int16_t count = -1;
    const std::int16_t maxWords = 10;
    SplitWords(ByteString(c.text), count, words, maxWords);
    EXPECT_EQ(Words(words, count), c.words) << c.text;
    for (int i = count + 1; i <= kCommandWordSlots; ++i) EXPECT_TRUE(words[i].Empty());
  }
}

TEST(SplitWords, StopsWhenTheWordAfterTheLastStoredOneBegins) {
  struct Case {
    std::int16_t maxWords;
    std::int16_t count;  // also the last word stored, since word n is "n"
  };
  // Slots end at 15 whatever the limit asked for.
  const Case cases[] = {{10, 10}, {3, 3}, {0, 0}, {15, 15}, {20, 15}};
  for (const Case& c : cases) {
    CommandWordList words;
    // No split can count -1, so the {0, 0} case also proves that the count is set.
    std::int16_t count = -1;
    SplitWords("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", count, words, c.maxWords);
    EXPECT_EQ(count, c.count) << c.maxWords;
    if (c.count > 0) {
      EXPECT_EQ(words[c.count].View(), std::to_string(c.count));
    }
    // With all 15 slots filled there is no next slot to look at.
    if (c.count < kCommandWordSlots) {
      EXPECT_TRUE(words[c.count + 1].Empty());
    }
  }
}

TEST(AddDefaultExtension, AppendsOnlyWhenTheFirstDotIsMissingOrLast) {
  struct Case {
    std::string word;
    std::string ray;
    std::string txt;
  };
  // The first dot decides: "A.B." ends in a dot but stays as it is, because its first dot is
  // followed by more text.
  const Case cases[] = {
      {"SAMPLE", "SAMPLE.RAY", "SAMPLE.TXT"},
      {"SAMPLE.", "SAMPLE.RAY", "SAMPLE.TXT"},
      {"SAMPLE.DAT", "SAMPLE.DAT", "SAMPLE.DAT"},
      {"A.B.", "A.B.", "A.B."},
      {"..\\SAMPLE", "..\\SAMPLE", "..\\SAMPLE"},
      {".", ".RAY", ".TXT"},
      {"-C", "-C.RAY", "-C.TXT"},
  };
  for (const Case& c : cases) {
    ByteString ray(c.word);
    AddDefaultExtension(ray, ".RAY", "RAY");
    EXPECT_EQ(ray.View(), c.ray);
    ByteString txt(c.word);
    AddDefaultExtension(txt, ".TXT", "TXT");
    EXPECT_EQ(txt.View(), c.txt);
  }
}

TEST(RecogniseOption, OnlyTheFourExactFormsSetAGroupSize) {
  struct Case {
    std::string option;
    std::int16_t groupSize;
  };
  const Case cases[] = {
      {"-B", 3}, {"/B", 3}, {"-C", 4}, {"/C", 4},  {"-b", 0}, {"/c", 0}, {"-BRIEF", 0},
      {"B", 0},  {"/", 0},  {"-BC", 0}, {"-", 0}, {"", 0},   {"-B ", 0},
  };
  for (const Case& c : cases) {
    std::int16_t groupSize = 0;
    RecogniseOption(ByteString(c.option), groupSize);
    EXPECT_EQ(groupSize, c.groupSize) << c.option;
  }
}

// Starting from 4 tells keeping the value apart from resetting it to 0, which the table above
// cannot.
TEST(RecogniseOption, AnUnknownOptionKeepsTheGroupSize) {
  std::int16_t groupSize = 4;
  RecogniseOption("-X", groupSize);
  EXPECT_EQ(groupSize, 4);
}

TEST(UpperCaseCopy, ChangesOnlyLowerCaseAsciiLetters) {
  // The brace directly follows z in ASCII, so it catches a range check that is one too wide.
  EXPECT_EQ(UpperCaseCopy("az.ray\xe1{}").View(), "AZ.RAY\xe1{}");
  EXPECT_TRUE(UpperCaseCopy("").Empty());
}

}  // namespace
}  // namespace trijam
