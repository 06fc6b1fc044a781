#include "services/host_errors.h"

#include <cerrno>
#include <cstddef>

namespace trijam {

namespace {

// What a host report stands for: the kinds of failure that the file layer
// tells apart when it picks an ErrorCode.
enum Report : std::size_t {
  kMissingFile,     // the file does not exist
  kMissingPath,     // a directory of the path does not exist or is no directory
  kSharing,         // a sharing or lock violation (a file another process holds)
  kWriteProtected,  // the medium is write-protected
  kAccessDenied,    // access denied for any other reason (a link where none may be, a loop)
  kTooManyFiles,    // the process or the system holds too many open files
  kNoRoom,          // no space left on the medium or in the quota
  kTooLarge,        // the file would grow past the host's size limit
  kUnknownUnit,     // a unit (device) that the host does not know
  kNotReady,        // no medium in the drive, or the device is not ready
  kUnknownMedium,   // a medium of a type that the host does not recognise
  kHardwareFault,   // an input/output error of the hardware
  kOther,           // anything else
  kReportCount,
};

struct ErrnoRow {
  int hostError;
  Report report;
};

constexpr ErrnoRow kErrnoRows[] = {
    {ENOENT, kMissingFile},  {ENOTDIR, kMissingPath},
    {ETXTBSY, kSharing},     {EBUSY, kSharing},
    {EWOULDBLOCK, kSharing}, {EROFS, kWriteProtected},
    {EACCES, kAccessDenied}, {EPERM, kAccessDenied},
    {EISDIR, kAccessDenied}, {ELOOP, kAccessDenied},
    {EMFILE, kTooManyFiles}, {ENFILE, kTooManyFiles},
    {ENOSPC, kNoRoom},       {EDQUOT, kNoRoom},
    {EFBIG, kTooLarge},      {ENXIO, kUnknownUnit},
    {ENODEV, kUnknownUnit},  {ENOMEDIUM, kNotReady},
    {ETIMEDOUT, kNotReady},  {EMEDIUMTYPE, kUnknownMedium},
    {EIO, kHardwareFault},
};

constexpr std::size_t kOperationCount = 6;

// One row per report, one column per HostOperation, in their orders.
//                        in  out create file device delete
constexpr ErrorCode kCodes[kReportCount][kOperationCount] = {
    /* kMissingFile    */ {53, 53, 76, 75, 57, 53},
    /* kMissingPath    */ {76, 76, 76, 75, 57, 53},
    /* kSharing        */ {70, 70, 70, 70, 57, 70},
    /* kWriteProtected */ {70, 70, 70, 70, 57, 70},
    /* kAccessDenied   */ {75, 75, 75, 75, 57, 75},
    /* kTooManyFiles   */ {53, 67, 67, 75, 57, 53},
    /* kNoRoom         */ {53, 67, 67, 61, 57, 53},
    /* kTooLarge       */ {53, 67, 67, 61, 57, 53},
    /* kUnknownUnit    */ {68, 68, 68, 68, 68, 68},
    /* kNotReady       */ {71, 71, 71, 71, 24, 71},
    /* kUnknownMedium  */ {72, 72, 72, 72, 57, 72},
    /* kHardwareFault  */ {57, 57, 57, 57, 57, 57},
    /* kOther          */ {53, 67, 67, 75, 57, 53},
};

Report ReportOf(int hostError) {
  for (const ErrnoRow& row : kErrnoRows) {
    if (row.hostError == hostError) return row.report;
  }
  return kOther;
}

}  // namespace

ErrorCode HostErrorCode(int hostError, HostOperation operation) {
  return kCodes[ReportOf(hostError)][static_cast<std::size_t>(operation)];
}

bool IsShortWriteError(int hostError) {
  const Report report = ReportOf(hostError);
  return report == kNoRoom || report == kTooLarge;
}

}  // namespace trijam
