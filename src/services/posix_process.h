// The process's own standing on the host, set before anything else runs.
#pragma once

namespace trijam {

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (read
/// for 0, write for 1 and 2), so that no file the program opens can take
/// the number of a standard stream and receive text meant for it. False
/// when one of them stays closed.
bool OpenClosedStandardDescriptors();

}  // namespace trijam
