// Reading or writing one line through a channel is one statement of the
// converter: the channel is selected and the line read or printed at once,
// with nothing in between, and a failure of either call is reported at the
// same statement (the caller's).
#pragma once

#include "services/byte_string.h"
#include "services/service_calls.h"

namespace trijam {

/// Selects `channel` for input and reads its next line into `line`.
inline void ReadChannelLine(int channel, ByteString& line, Here where = Here::current()) {
  SelectInputChannel(channel, where);
  ReadLine(line, where);
}

/// Selects `channel` for output and prints `text` followed by a line end.
inline void PrintChannelLine(int channel, const ByteString& text, Here where = Here::current()) {
  SelectOutputChannel(channel, where);
  PrintText(text, true, where);
}

}  // namespace trijam
