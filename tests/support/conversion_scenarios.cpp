#include "support/conversion_scenarios.h"

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <utility>

#include "support/crlf.h"
#include "support/program_texts.h"
#include "support/text_match.h"
#include "support/triangle_sample.h"

namespace trijam::testing {
namespace {

using Lines = std::vector<std::string>;

// Two triangles in each layout: a header, empty lines between triangles,
// vertex lines with blanks around them.
const Lines kBriefKept = {" 1 1 1 ", " 1 1 2 ", " 1 1 3 ", " 2 2 1 ", " 2 2 2 ", " 2 2 3 "};
const std::string kBriefInput =
    CrLf({"{ brief }", " 1 1 1 ", " 1 1 2 ", " 1 1 3 ", "", " 2 2 1 ", " 2 2 2 ", " 2 2 3 ", ""});
const std::string kBriefOutput = CrLf({" 1 1 1  1 1 2  1 1 3 ", " 2 2 1  2 2 2  2 2 3 "});
const Lines kColourKept = {" 0.5 0.5 1.0 ", " 1 1 1 ", " 1 1 2 ", " 1 1 3 ",
                           " 1.0 0.0 0.0 ", " 2 2 1 ", " 2 2 2 ", " 2 2 3 "};
const std::string kColourInput =
    CrLf({"{ colour }", " 0.5 0.5 1.0 ", " 1 1 1 ", " 1 1 2 ", " 1 1 3 ", "", " 1.0 0.0 0.0 ",
          " 2 2 1 ", " 2 2 2 ", " 2 2 3 ", ""});
const std::string kColourOutput =
    CrLf({" 1 1 1  1 1 2  1 1 3  0.5 0.5 1.0 ", " 2 2 1  2 2 2  2 2 3  1.0 0.0 0.0 "});
// The same layout with a distinct word on every line, and no empty line at
// the end.
const Lines kLetteredKept = {"C1", "a1", "b1", "c1", "C2", "a2", "b2", "c2"};
const std::string kLetteredInput =
    CrLf({"{ header }", "C1", "a1", "b1", "c1", "", "C2", "a2", "b2", "c2"});
const std::string kLetteredOutput = CrLf({"a1b1c1C1", "a2b2c2C2"});

// The lines that the bundled examples keep.
const Lines kBriefExampleKept = {
    " 0.1250 -0.5000 -1.0000 ", " 0.2500 -0.5000 -1.0000 ", " 0.1875 -0.3750 -1.0000 ",
    " 0.2500 -0.5000 -1.0000 ", " 0.3750 -0.5000 -0.8750 ", " 0.3125 -0.3750 -0.9375 ",
    " 0.1875 -0.3750 -1.0000 ", " 0.3125 -0.3750 -0.9375 ", " 0.2500 -0.2500 -0.9375 "};
const Lines kColourExampleKept = {
    " 0.5000 0.2500 1.0000 ",   " 0.1250 -0.5000 -1.0000 ", " 0.2500 -0.5000 -1.0000 ",
    " 0.1875 -0.3750 -1.0000 ", " 0.0000 0.7500 0.5000 ",   " 0.2500 -0.5000 -1.0000 ",
    " 0.3750 -0.5000 -0.8750 ", " 0.3125 -0.3750 -0.9375 ", " 1.0000 1.0000 0.1250 ",
    " 0.1875 -0.3750 -1.0000 ", " 0.3125 -0.3750 -0.9375 ", " 0.2500 -0.2500 -0.9375 "};

std::string Example(const std::string& name) {
  return FileBytes(std::filesystem::path(TRIJAM_EXAMPLES_DIR) / name);
}

// `bytes` with its CR LF line ends replaced by `ends` in turn.
std::string WithLineEnds(std::string_view bytes, const Lines& ends) {
  std::string replaced;
  std::size_t next = 0;
  for (const std::string& line : CrLfLines(bytes)) replaced += line + ends[next++ % ends.size()];
  return replaced;
}

// After the key prompt's key, the cursor is on the row below the prompt.
CursorPlace BelowPrompt(const Lines& screen) { return {static_cast<int>(screen.size()) + 1, 1}; }

Scenario Success(std::string name, FileMap before, Lines words, const Lines& kept,
                 long long triangles, FileMap after) {
  return {.name = std::move(name),
          .before = std::move(before),
          .words = std::move(words),
          .status = 0,
          .after = std::move(after),
          .stream = CrLf(ConvertedLines(kept, triangles)),
          .screen = DoneRows(triangles),
          .cursor = {7, 1}};
}

Scenario Usage(std::string name, Lines words) {
  const Lines lines = TitleLines() + kUsage;
  return {.name = std::move(name),
          .words = std::move(words),
          .status = 2,
          .stream = CrLf(lines),
          .screen = lines,
          .cursor = {9, 1}};
}

// A run that ends with the fatal report for `error` after the lines `shown`
// of a redirected stream; `screen` is left unchecked when empty.
Scenario Failure(std::string name, FileMap before, Lines words, int error, std::string_view text,
                 const Lines& shown, FileMap after, const Lines& above = {}) {
  Scenario scenario{.name = std::move(name),
                    .before = std::move(before),
                    .words = std::move(words),
                    .status = error,
                    .after = std::move(after),
                    .stream = FailedStream(shown, error, text),
                    .keyPrompt = true};
  if (!above.empty()) {
    scenario.screen = above + ReportRows(error, text);
    scenario.cursor = BelowPrompt(scenario.screen);
  }
  return scenario;
}

// A row of the table: its scenario, or for a row that is costly to build,
// only its name until a test first asks for it.
struct Row {
  std::string name;
  Scenario scenario;
  std::function<Scenario(std::string name)> later;  // builds the scenario; empty once built
};

std::vector<Row> MakeScenarios() {
  std::vector<Row> scenarios;
  const auto add = [&](Scenario scenario) {
    std::string name = scenario.name;
    scenarios.push_back({std::move(name), std::move(scenario), nullptr});
  };
  const auto addLater = [&](std::string name, std::function<Scenario(std::string)> build) {
    scenarios.push_back({std::move(name), {}, std::move(build)});
  };

  // Each spelling of both layouts: on files with blanks around the numbers,
  // named in lower case, and on one named in capitals.
  const auto layout = [&](std::string name, const std::string& file, const std::string& input,
                          std::string option, const Lines& kept, const std::string& output) {
    add(Success(std::move(name), {{file, input}}, {"sample", "out", std::move(option)}, kept, 2,
                {{"OUT.TXT", output}, {file, input}}));
  };
  layout("BriefDashB", "sample.ray", kBriefInput, "-b", kBriefKept, kBriefOutput);
  layout("BriefSlashUpperB", "sample.ray", kBriefInput, "/B", kBriefKept, kBriefOutput);
  layout("ColourDashC", "sample.ray", kColourInput, "-c", kColourKept, kColourOutput);
  layout("ColourSlashC", "sample.ray", kColourInput, "/c", kColourKept, kColourOutput);
  layout("LetteredDashC", "SAMPLE.RAY", kLetteredInput, "-c", kLetteredKept, kLetteredOutput);
  layout("LetteredSlashC", "SAMPLE.RAY", kLetteredInput, "/c", kLetteredKept, kLetteredOutput);
  const std::string oneColour = CrLf({"{ one }", "C", "x", "y", "z"});
  add(Success("OneColourTriangleDashUpperC", {{"sample.ray", oneColour}}, {"sample", "out", "-C"},
              {"C", "x", "y", "z"}, 1, {{"OUT.TXT", CrLf({"xyzC"})}, {"sample.ray", oneColour}}));
  const std::string header = CrLf({"{ only a header }", ""});
  add(Success("NothingKeptGivesAnEmptyOutput", {{"IN.RAY", header}}, {"in", "out", "-c"}, {}, 0,
              {{"IN.RAY", header}, {"OUT.TXT", ""}}));

  // Files laid out as Fractint writes them, with the line ends of its DOS
  // build (CR LF) and of its Linux build (LF alone): the same triangles,
  // output and stream either way. Three triangles on two image rows.
  for (const bool colour : {false, true}) {
    for (const RawLineEnd lineEnd : {RawLineEnd::kCrLf, RawLineEnd::kLf}) {
      const FractintSample sample =
          FractintFile(3, colour ? RawLayout::kColour : RawLayout::kBrief, lineEnd,
                       colour ? RawTrailer::kBraceAndCommentEnd : RawTrailer::kBrace, 2);
      add(Success(std::string("Fractint") + (colour ? "Colour" : "Brief") +
                      (lineEnd == RawLineEnd::kLf ? "Lf" : "CrLf"),
                  {{"scene.ray", sample.input}}, {"scene", "out", colour ? "-c" : "-b"},
                  CrLfLines(sample.kept), 3,
                  {{"OUT.TXT", sample.output}, {"scene.ray", sample.input}}));
    }
  }
  // LF CR ends a line and then an empty one, which is dropped; CR LF, LF and
  // CR in one file each end a line.
  const FractintSample dos = FractintFile(3, RawLayout::kColour, RawLineEnd::kCrLf);
  for (const auto& [name, ends] : {std::pair<std::string, Lines>{"LfCrLineEnds", {"\n\r"}},
                                   {"MixedLineEnds", {"\r\n", "\n", "\r"}}}) {
    const std::string input = WithLineEnds(dos.input, ends);
    add(Success(name, {{"scene.ray", input}}, {"scene", "out", "-c"}, CrLfLines(dos.kept), 3,
                {{"OUT.TXT", dos.output}, {"scene.ray", input}}));
  }

  // An echoed line too long for the rest of row 6 starts on row 7.
  const std::string longLine(85, 'L');
  const std::string withLongLine = CrLf({"a", longLine, "c"});
  Scenario longEcho =
      Success("LongEchoedLine", {{"sample.ray", withLongLine}}, {"sample", "out", "-b"},
              {"a", longLine, "c"}, 1,
              {{"OUT.TXT", CrLf({"a" + longLine + "c"})}, {"sample.ray", withLongLine}});
  longEcho.screen = longEcho.screen + RowsOf(longLine);
  add(std::move(longEcho));

  // Control bytes in the data, which would act on a terminal that took them:
  // an escape sequence that sets the window title, one that hides the cursor
  // and one that turns the background red; DEL (a line the fast path takes);
  // backspace and a tab. The stream and the output file carry them as they are.
  const Lines hostile = {"1\x1b]2;PWNED\a\x1b[?25l\x1b[41m",
                         "4\x7f"
                         "5 6",
                         "7\b8\t9"};
  const std::string hostileInput = CrLf(Lines{"{ hostile }"} + hostile);
  add(Success(
      "ControlBytesOfTheDataPassAsTheyAre", {{"sample.ray", hostileInput}}, {"sample", "out", "-b"},
      hostile, 1,
      {{"OUT.TXT", CrLf({hostile[0] + hostile[1] + hostile[2]})}, {"sample.ray", hostileInput}}));

  // More lines and triangles than 16 bits count; costly, so built only when
  // a test runs it.
  addLater("MoreTrianglesThanSixteenBitsHold", [](std::string name) {
    constexpr int kManyTriangles = 40000;
    std::string manyInput;
    std::string manyOutput;
    Lines manyKept;
    for (int i = 0; i < kManyTriangles; ++i) {
      manyInput += " 1 2 3 \r\n 4 5 6 \r\n 7 8 9 \r\n\r\n";
      manyOutput += " 1 2 3  4 5 6  7 8 9 \r\n";
      manyKept.insert(manyKept.end(), {" 1 2 3 ", " 4 5 6 ", " 7 8 9 "});
    }
    return Success(std::move(name), {{"big.ray", manyInput}}, {"big", "out", "-b"}, manyKept,
                   kManyTriangles, {{"OUT.TXT", manyOutput}, {"big.ray", manyInput}});
  });

  // The output named as the input replaces it once the input is read.
  add(Success("OutputNamingTheInputReplacesIt", {{"SAMPLE.RAY", kBriefInput}},
              {"sample", "sample.ray", "-b"}, kBriefKept, 2, {{"SAMPLE.RAY", kBriefOutput}}));

  // An output is never a file that nobody named: an editor's backup, whose
  // shaped form is OUT.TXT, stays as it was, and OUT.TXT is made beside it.
  const std::string backup = CrLf({"an editor's backup"});
  add(Success("OutputNeverReplacesABackupOfItsName",
              {{"sample.ray", kBriefInput}, {"out.txt~", backup}}, {"sample", "out", "-b"},
              kBriefKept, 2,
              {{"OUT.TXT", kBriefOutput}, {"out.txt~", backup}, {"sample.ray", kBriefInput}}));
  // A long input name that the 8.3 rules refuse is reached by its short form.
  add(Success("LongInputNameReachedByItsShortForm", {{"mountain_scene.ray", kColourInput}},
              {"mountain", "out", "-c"}, kColourKept, 2,
              {{"OUT.TXT", kColourOutput}, {"mountain_scene.ray", kColourInput}}));

  // The examples shipped with the program.
  const Lines& b = kBriefExampleKept;
  const std::string briefExample = Example("brief.ray");
  add(Success("BundledBriefExample", {{"brief.ray", briefExample}}, {"brief", "out", "-b"}, b, 3,
              {{"OUT.TXT", CrLf({b[0] + b[1] + b[2], b[3] + b[4] + b[5], b[6] + b[7] + b[8]})},
               {"brief.ray", briefExample}}));
  const Lines& c = kColourExampleKept;
  const std::string colourExample = Example("colour.ray");
  add(Success(
      "BundledColourExample", {{"colour.ray", colourExample}}, {"colour", "out", "-c"}, c, 3,
      {{"OUT.TXT",
        CrLf({c[1] + c[2] + c[3] + c[0], c[5] + c[6] + c[7] + c[4], c[9] + c[10] + c[11] + c[8]})},
       {"colour.ray", colourExample}}));

  // Fewer than three words: the usage, and no file touched.
  add(Usage("UsageWithoutWords", {}));
  add(Usage("UsageWithOneWord", {"sample"}));
  add(Usage("UsageWithTwoWords", {"sample", "out"}));
  add(Usage("UsageWithBlankWords", {"  ", "\t"}));

  // A missing input is named; nothing is created and an old TEMP stays.
  const std::string oldTemp = CrLf({"left by an earlier run"});
  const Lines missing = TitleLines() + MissingInputLines("SAMPLE.RAY");
  add({.name = "MissingInputIsNamed",
       .before = {{"TEMP", oldTemp}},
       .words = {"sample", "out", "-b"},
       .status = 53,
       .after = {{"TEMP", oldTemp}},
       .stream = CrLf(missing),
       .screen = missing,
       .cursor = {5, 1}});

  // An option that is none fails after the whole filtering pass: TEMP stays,
  // no output is made.
  const Lines filtering = {kTitle, "", "", kFiltering, ""};
  add(Failure("UnrecognisedOptionAfterKeptLines", {{"sample.ray", kBriefInput}},
              {"sample", "out", "-brief"}, 11, "Division by zero", FilteredLines(kBriefKept),
              {{"TEMP", CrLf(kBriefKept)}, {"sample.ray", kBriefInput}},
              filtering + Lines{"  2 2 3"}));
  const std::string nothingKept = CrLf({"{ nothing kept }", ""});
  add(Failure("UnrecognisedOptionWithNothingKept", {{"sample.ray", nothingKept}},
              {"sample", "out", "-x"}, 6, "Overflow", FilteredLines({}),
              {{"TEMP", ""}, {"sample.ray", nothingKept}}, FirstLines(filtering, 4)));
  const std::string braces = CrLf({"{", "{x", "", " {", "a{b", "   ", "x"});
  const Lines bracesKept = {" {", "a{b", "   ", "x"};
  add(Failure("FiltersEmptyAndBraceLinesOnly", {{"IN.RAY", braces}}, {"in", "out", "-x"}, 11,
              "Division by zero", FilteredLines(bracesKept),
              {{"IN.RAY", braces}, {"TEMP", CrLf(bracesKept)}}, filtering + Lines{" x"}));
  add(Failure("LastLineWithoutLineEndGetsOneInTemp", {{"IN.RAY", "a\r\nb"}}, {"in", "out", "-q"},
              11, "Division by zero", FilteredLines({"a", "b"}),
              {{"IN.RAY", "a\r\nb"}, {"TEMP", "a\r\nb\r\n"}}));

  // A last group that is incomplete: the complete groups are written, TEMP
  // stays.
  const Lines seven = {"1", "2", "3", "4", "5", "6", "7"};
  const Lines processing = {kTitle, "", "", kProcessing, ""};
  add(Failure(
      "IncompleteLastGroup", {{"sample.ray", CrLf(seven)}}, {"sample", "out", "-b"}, 62,
      "Input past end of file", FilteredLines(seven) + GroupedLines(seven),
      {{"OUT.TXT", CrLf({"123", "456"})}, {"TEMP", CrLf(seven)}, {"sample.ray", CrLf(seven)}},
      processing + Lines{" 7"}));
  add(Failure("IncompleteFirstGroup", {{"SAMPLE.RAY", CrLf({"x"})}}, {"sample", "out", "-b"}, 62,
              "Input past end of file", FilteredLines({"x"}) + GroupedLines({"x"}),
              {{"OUT.TXT", ""}, {"SAMPLE.RAY", CrLf({"x"})}, {"TEMP", CrLf({"x"})}},
              processing + Lines{" x"}));

  // A joined line longer than a string holds: nothing is written for it.
  const std::string wide(10000, 'x');
  const Lines wideLines = {wide, wide, wide, wide};
  add(Failure("JoinedLineTooLongIsIllegal", {{"SAMPLE.RAY", CrLf(wideLines)}},
              {"sample", "out", "-c"}, 5, "Illegal function call",
              FilteredLines(wideLines) + GroupedLines(wideLines),
              {{"OUT.TXT", ""}, {"SAMPLE.RAY", CrLf(wideLines)}, {"TEMP", CrLf(wideLines)}}));

  // TEMP named as the input or the output is open already when the other
  // channel opens it.
  const std::string kept = CrLf({"kept"});
  add(Failure("InputNamedTempCannotBeFilteredIntoItself", {{"TEMP", kept}},
              {".\\TEMP", "out", "-b"}, 55, "File already open", FilteredLines({}),
              {{"TEMP", kept}}));
  add(Failure("OutputNamingTempIsAlreadyOpen", {{"SAMPLE.RAY", kBriefInput}},
              {"sample", ".\\temp", "-b"}, 55, "File already open",
              FilteredLines(kBriefKept) + GroupedLines({}),
              {{"SAMPLE.RAY", kBriefInput}, {"TEMP", CrLf(kBriefKept)}}));
  return scenarios;
}

}  // namespace

namespace {

// Every test process instantiates the scenario tests by name, while it runs
// at most a few of them: the table is made at the first call, and a costly
// row is built only when a test asks for it.
std::vector<Row>& Rows() {
  static std::vector<Row> rows = MakeScenarios();
  return rows;
}

}  // namespace

std::vector<std::string> ConversionScenarioNames() {
  std::vector<std::string> names;
  for (const Row& row : Rows()) names.push_back(row.name);
  return names;
}

const Scenario& ConversionScenario(std::string_view name) {
  for (Row& row : Rows()) {
    if (row.name != name) continue;
    if (row.later) {
      row.scenario = row.later(row.name);
      row.later = nullptr;
    }
    return row.scenario;
  }
  throw std::invalid_argument("no scenario " + std::string(name));
}

std::string ScenarioTestName(const ::testing::TestParamInfo<std::string>& info) {
  return info.param;
}

}  // namespace trijam::testing
