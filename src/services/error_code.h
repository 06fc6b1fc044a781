// ErrorCode: the one number by which every failure of the system is known.
// 0 means no error; 1 to 255 are errors that a handler can take. The names
// below are the numbers this system raises; their texts live in the error trap.
#pragma once

#include <cstdint>

namespace trijam {

using ErrorCode = std::uint16_t;

inline constexpr ErrorCode kNoError = 0;
inline constexpr ErrorCode kIllegalFunctionCall = 5;
inline constexpr ErrorCode kOverflow = 6;
inline constexpr ErrorCode kOutOfMemory = 7;
inline constexpr ErrorCode kDivisionByZero = 11;
inline constexpr ErrorCode kOutOfStringSpace = 14;
inline constexpr ErrorCode kDeviceTimeout = 24;
inline constexpr ErrorCode kDeviceFault = 25;
inline constexpr ErrorCode kOutOfPaper = 27;
inline constexpr ErrorCode kBadFileNameOrNumber = 52;
inline constexpr ErrorCode kFileNotFound = 53;
inline constexpr ErrorCode kBadFileMode = 54;
inline constexpr ErrorCode kFileAlreadyOpen = 55;
inline constexpr ErrorCode kDeviceIoError = 57;
inline constexpr ErrorCode kDiskFull = 61;
inline constexpr ErrorCode kInputPastEndOfFile = 62;
inline constexpr ErrorCode kBadFileName = 64;
inline constexpr ErrorCode kTooManyFiles = 67;
inline constexpr ErrorCode kDeviceUnavailable = 68;
inline constexpr ErrorCode kPermissionDenied = 70;
inline constexpr ErrorCode kDiskNotReady = 71;
inline constexpr ErrorCode kDiskMediaError = 72;
inline constexpr ErrorCode kPathFileAccessError = 75;
inline constexpr ErrorCode kPathNotFound = 76;
inline constexpr ErrorCode kUnprintableError = 255;

// RaiseError is the only way an operation fails. It records the error in the
// process-wide error state, drops a selected channel so that printing goes to
// the console again, and leaves the failing step by throwing RaisedError.
// It never returns. What happens next (the handler or the fatal report) is
// decided by the error trap where the run is driven (see error_trap.h).
[[noreturn]] void RaiseError(ErrorCode code);

// The exception that carries a raised error from the failing step to the
// error trap. Only the error trap (and tests) catch it.
struct RaisedError {
  ErrorCode code;
};

}  // namespace trijam
