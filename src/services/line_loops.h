// The line loops of service_calls.h (CopyLines, JoinGroups) on a runtime's
// channel table and console. Each statement of a loop goes the fast path
// (fast_lines.h) when nothing special can happen to it; otherwise it falls
// back to the service calls it stands for, marked at its own source
// location, after the fast path has stored the loop's variables and sent
// its echoes. A statement that raises has fallen back, so it raises as
// those calls do.
#pragma once

#include "services/channels.h"
#include "services/console.h"
#include "services/service_calls.h"

namespace trijam {

/// CopyLines on `channels` and `console`, which the running runtime's
/// service calls work on too.
void CopyLinesOn(ChannelTable& channels, Console& console, const LineCopy& copy);
/// JoinGroups on `channels` and `console`, as CopyLinesOn.
void JoinGroupsOn(ChannelTable& channels, Console& console, const GroupJoin& join);

}  // namespace trijam
