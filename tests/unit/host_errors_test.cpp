#include "services/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace trijam {
namespace {

using Op = HostOperation;

struct Row {
  int hostError;
  Op operation;
  ErrorCode expected;
};

// Each kind of host report met during each file operation, with the
// ErrorCode the file layer raises for it.
constexpr Row kRows[] = {
    // Opening an existing file.
    {ENOENT, Op::kOpenForInput, 53},
    {ENOENT, Op::kOpenForOutput, 53},  // never met: a missing output file is created
    {ENOTDIR, Op::kOpenForInput, 76},
    {ENOTDIR, Op::kOpenForOutput, 76},
    {EACCES, Op::kOpenForInput, 75},
    {EPERM, Op::kOpenForOutput, 75},
    {EISDIR, Op::kOpenForOutput, 75},
    {EROFS, Op::kOpenForOutput, 70},
    {ETXTBSY, Op::kOpenForOutput, 70},
    {EBUSY, Op::kOpenForInput, 70},
    {EMFILE, Op::kOpenForInput, 53},
    {EMFILE, Op::kOpenForOutput, 67},
    {ENFILE, Op::kOpenForInput, 53},
    {ENFILE, Op::kOpenForOutput, 67},
    {ENXIO, Op::kOpenForInput, 68},
    {ENODEV, Op::kOpenForOutput, 68},
    {ENOMEDIUM, Op::kOpenForInput, 71},
    {EMEDIUMTYPE, Op::kOpenForInput, 72},
    {EIO, Op::kOpenForInput, 57},
    {EWOULDBLOCK, Op::kOpenForOutput, 70},  // held by another process
    {ELOOP, Op::kOpenForInput, 75},         // a loop of links, or a link where none may be
    {ELOOP, Op::kOpenForOutput, 75},
    // Creating an output file.
    {ENOSPC, Op::kCreate, 67},
    {EDQUOT, Op::kCreate, 67},
    {EACCES, Op::kCreate, 75},
    {EROFS, Op::kCreate, 70},
    {EEXIST, Op::kCreate, 67},
    {EIO, Op::kCreate, 57},
    {ENOENT, Op::kCreate, 76},  // a link leading into a directory that is not there
    {ENOTDIR, Op::kCreate, 76},
    {ELOOP, Op::kCreate, 75},
    {EWOULDBLOCK, Op::kCreate, 70},
    // Reading, writing and closing a disk file.
    {ETXTBSY, Op::kFileTransfer, 70},
    {EACCES, Op::kFileTransfer, 75},
    {EINVAL, Op::kFileTransfer, 75},
    {ENOSPC, Op::kFileTransfer, 61},
    {EDQUOT, Op::kFileTransfer, 61},
    {EFBIG, Op::kFileTransfer, 61},
    {EIO, Op::kFileTransfer, 57},
    {ENXIO, Op::kFileTransfer, 68},
    {ENOMEDIUM, Op::kFileTransfer, 71},
    // The same on a character device.
    {ETXTBSY, Op::kDeviceTransfer, 57},
    {EINVAL, Op::kDeviceTransfer, 57},
    {ENOSPC, Op::kDeviceTransfer, 57},
    {ETIMEDOUT, Op::kDeviceTransfer, 24},
    {ENODEV, Op::kDeviceTransfer, 68},
    // Deleting.
    {EACCES, Op::kDelete, 75},
    {EPERM, Op::kDelete, 75},
    {ENOENT, Op::kDelete, 53},
    {ENOTDIR, Op::kDelete, 53},
    {ENOTEMPTY, Op::kDelete, 53},
    {EROFS, Op::kDelete, 70},
};

TEST(HostErrorCodeTest, MapsEachReportByTheOperationThatMetIt) {
  for (const Row& row : kRows) {
    EXPECT_EQ(HostErrorCode(row.hostError, row.operation), row.expected)
        << "errno " << row.hostError << ", operation " << static_cast<int>(row.operation);
  }
}

TEST(HostErrorCodeTest, TellsTheWritesThatTheMediumCouldNotTake) {
  for (int error : {ENOSPC, EDQUOT, EFBIG}) EXPECT_TRUE(IsShortWriteError(error)) << error;
  for (int error : {EIO, EACCES, EINVAL, ENOENT}) EXPECT_FALSE(IsShortWriteError(error)) << error;
}

}  // namespace
}  // namespace trijam
