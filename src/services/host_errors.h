// The one map from the host's errno values to ErrorCodes. The host's number
// first says what kind of report it is (missing file, denied access, a full
// disk, a hardware fault, ...); the operation that met it then decides the
// ErrorCode, since the same report means different things to an open for
// input, a creation, a write or a deletion.
#pragma once

#include "services/error_code.h"

namespace trijam {

/// The file operation during which the host reported a failure.
enum class HostOperation {
  kOpenForInput,    // opening an existing file read-only
  kOpenForOutput,   // opening an existing file write-only
  kCreate,          // opening an output file that did not exist, making it
  kFileTransfer,    // reading, writing, cutting or closing a disk file
  kDeviceTransfer,  // reading, writing or closing a character device
  kDelete,          // deleting a file, or listing the directory to find it
};

/// The ErrorCode for host error `hostError` (an errno value, not 0) met
/// during `operation`. A missing file or directory while an output file is
/// made (a link leading into a directory that is not there) is a path not
/// found; a link where none may be, or a loop of links, is an access error.
ErrorCode HostErrorCode(int hostError, HostOperation operation);

/// True when `hostError` from a write means that the medium could not take
/// the bytes (no space, quota or file size limit): the host's form of a
/// write that stores fewer bytes than asked, which closes the channel.
bool IsShortWriteError(int hostError);

}  // namespace trijam
