// The line reader on arbitrary file contents: every line ReadLine returns is
// exactly the bytes between two line ends without the NULs, a line of 32,767
// bytes or more raises 5, the read after the last line raises 62, and a
// failed read leaves its destination alone.
//
// Input: a record-length byte (0 gives the default buffer), a stretch word
// and a filler byte (with the word's top bit set, the file begins with that
// many filler bytes, so that lines near the length limit are reachable), then
// the file's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fakes/fake_host_files.h"
#include "fakes/fake_terminal.h"
#include "fuzz_input.h"
#include "line_rules.h"
#include "services/channels.h"
#include "services/console.h"
#include "services/error_code.h"

namespace trijam {
namespace {

ErrorCode ReadFails(ChannelTable& channels) {
  const ByteString before("unchanged");
  ByteString line = before;
  try {
    channels.SelectInputChannel(1);
    channels.ReadLine(line);
  } catch (const RaisedError& error) {
    Require(line == before, "a failed read leaves its destination as it was");
    return error.code;
  }
  return kNoError;
}

}  // namespace
}  // namespace trijam

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trijam;
  FuzzInput input(data, size);
  const std::uint8_t recordChoice = input.Byte();
  const int recordLength = recordChoice == 0 ? kDefaultRecordLength : recordChoice;
  const std::uint16_t stretch = input.Word();
  const char filler = static_cast<char>(input.Byte());
  std::string file;
  if ((stretch & 0x8000) != 0) file.assign(stretch & 0x7FFF, filler);
  file += input.Rest();

  FakeHostFiles host;
  host.AddFile("/IN.TXT", file);
  FakeTerminal terminal(80, 25, false);
  Console console(terminal);
  ChannelTable channels(host, console);
  channels.OpenFile(ByteString("IN.TXT"), 1, recordLength, kInputMode);

  const ExpectedLines expected = LinesOf(file);
  for (const std::string& want : expected.lines) {
    Require(channels.EndOfFile(1) == 0, "data is left before every expected line");
    ByteString line;
    channels.SelectInputChannel(1);
    channels.ReadLine(line);
    Require(line.View() == want, "a line is the bytes between line ends without NULs");
  }
  if (expected.tooLong) {
    Require(channels.EndOfFile(1) == 0, "the long line is data");
    Require(ReadFails(channels) == kIllegalFunctionCall, "a line over 32,766 bytes raises 5");
  } else {
    Require(channels.EndOfFile(1) == -1, "no data is left after the last line");
    Require(ReadFails(channels) == kInputPastEndOfFile, "a read past the end raises 62");
  }
  channels.CloseAllChannels();
  Require(host.OpenHandleCount() == 0, "closing releases every handle");
  return 0;
}
