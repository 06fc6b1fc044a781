// The line reader of a ChannelRecord on arbitrary file contents: every line
// ReadLine returns is exactly the bytes between two line ends without the
// NULs, a line of 32,767 bytes or more raises 5, the read after the last line
// raises 62, a failed read leaves its destination alone, and closing releases
// the handle.
//
// Input: a buffer-size byte (0 gives the 512-byte block), a stretch word
// and a filler byte (with the word's top bit set, the file begins with that
// many filler bytes, so that lines near the length limit are reachable), then
// the file's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fakes/fake_host_files.h"
#include "fuzz_input.h"
#include "line_rules.h"
#include "services/channel_record.h"
#include "services/error_code.h"

namespace trijam {
namespace {

ErrorCode ReadFails(ChannelRecord& record) {
  const ByteString before("unchanged");
  ByteString line = before;
  try {
    record.ReadLine(line);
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
  const std::uint8_t bufferChoice = input.Byte();
  const std::size_t bufferSize = bufferChoice == 0 ? ChannelRecord::kBlockSize : bufferChoice;
  const std::uint16_t stretch = input.Word();
  const char filler = static_cast<char>(input.Byte());
  std::string file;
  if ((stretch & 0x8000) != 0) file.assign(stretch & 0x7FFF, filler);
  file += input.Rest();

  FakeHostFiles host;
  host.AddFile("/IN.TXT", file);
  int handle = ChannelRecord::kNoHandle;
  Require(host.Open("/IN.TXT", HostOpenMode::kReadOnly, {}, handle) == 0, "the file opens");
  ChannelRecord record(host, handle, kInputMode, bufferSize);

  const ExpectedLines expected = LinesOf(file);
  for (const std::string& want : expected.lines) {
    Require(record.HasData(), "data is left before every expected line");
    ByteString line;
    record.ReadLine(line);
    Require(line.View() == want, "a line is the bytes between line ends without NULs");
  }
  if (expected.tooLong) {
    Require(record.HasData(), "the long line is data");
    Require(ReadFails(record) == kIllegalFunctionCall, "a line over 32,766 bytes raises 5");
  } else {
    Require(!record.HasData(), "no data is left after the last line");
    Require(ReadFails(record) == kInputPastEndOfFile, "a read past the end raises 62");
  }
  Require(record.Close() == kNoError && host.OpenHandleCount() == 0, "closing releases the handle");
  return 0;
}
