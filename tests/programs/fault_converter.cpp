// A program for the tests only: the converter on the real terminal and file
// system, with one fault brought about from outside at a chosen moment of
// the run, always at the same point so that the outcome is certain.
//
//   fault_converter [--write-through] FAULT INPUT OUTPUT OPTION...
//
// --write-through turns the host's write-behind off: every block is written
// at once, as the file layer hands it over. FAULT is one of:
//   none             no fault: the converter as built
//   temp-deleted     TEMP is deleted right after the filtering pass closes it
//   temp-shortened   TEMP is replaced, right after the filtering pass closes
//                    it, by a new file that holds only its first line
//   temp-gone-at-end TEMP is deleted right after the grouping pass has read
//                    it and closed it, before the converter deletes it
//   no-descriptors   the limit of open files is set, before the run, to the
//                    descriptors already open, so no file can be opened
//   output-cap=BYTES the limit of a file's size is set to BYTES right after
//                    the filtering pass closes TEMP, so TEMP is whole and the
//                    output cannot grow past BYTES (SIGXFSZ is ignored, so
//                    the write past the limit fails or comes up short)
// The rest of the arguments are the converter's words.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>

#include "conversion/driver.h"
#include "fakes/forwarding_host_files.h"
#include "services/posix_process.h"
#include "soft_limit.h"

namespace {

enum class Fault {
  kNone,
  kTempDeleted,
  kTempShortened,
  kTempGoneAtEnd,
  kNoDescriptors,
  kOutputCap
};

bool IsTemp(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return path.substr(slash == std::string::npos ? 0 : slash + 1) == "TEMP";
}

// Replaces the file at `path` by a new file (a new inode, as an editor or a
// second program would leave it) holding its first line alone.
void ReplaceByFirstLine(const std::string& path) {
  std::string bytes;
  {
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  const std::size_t end = bytes.find("\r\n");
  if (end != std::string::npos) bytes.resize(end + 2);
  const std::string replacement = path + ".new";
  std::ofstream(replacement, std::ios::binary) << bytes;
  std::rename(replacement.c_str(), path.c_str());
}

void CapFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  if (!trijam::testing::SetSoftLimit(RLIMIT_FSIZE, bytes)) std::abort();
}

// The real file system, with the fault applied to TEMP when the converter
// closes the handle the fault waits for.
class TamperingHostFiles final : public trijam::ForwardingHostFiles {
 public:
  TamperingHostFiles(trijam::HostFiles& real, Fault fault, rlim_t outputCap)
      : ForwardingHostFiles(real), fault_(fault), outputCap_(outputCap) {}

  int Open(const std::string& path, trijam::HostOpenMode mode, trijam::HostOpenOptions options,
           int& handle) override {
    const int error = ForwardingHostFiles::Open(path, mode, options, handle);
    if (error == 0 && fault_ != Fault::kNone && IsTemp(path)) {
      const bool writing = mode == trijam::HostOpenMode::kWriteOnly;
      if (writing == (fault_ != Fault::kTempGoneAtEnd)) {
        watched_ = handle;
        tempPath_ = path;
      }
    }
    return error;
  }
  int Close(int handle) override {
    const int error = ForwardingHostFiles::Close(handle);
    if (handle == watched_) {
      watched_ = -1;
      if (fault_ == Fault::kOutputCap) {
        CapFileSize(outputCap_);
      } else if (fault_ == Fault::kTempShortened) {
        ReplaceByFirstLine(tempPath_);
      } else {
        std::remove(tempPath_.c_str());
      }
    }
    return error;
  }

 private:
  Fault fault_;
  rlim_t outputCap_;
  int watched_ = -1;
  std::string tempPath_;
};

// Lowers the limit of open files to the lowest free descriptor.
bool UseUpDescriptors() {
  const int lowestFree = dup(0);
  if (lowestFree < 0) return false;
  close(lowestFree);
  return trijam::testing::SetSoftLimit(RLIMIT_NOFILE, static_cast<rlim_t>(lowestFree));
}

}  // namespace

int main(int argc, char** argv) {
  int next = 1;
  trijam::WriteBehind writeBehind = trijam::WriteBehind::kOn;
  if (next < argc && std::string(argv[next]) == "--write-through") {
    writeBehind = trijam::WriteBehind::kOff;
    ++next;
  }
  if (next >= argc) return 126;
  const std::string name = argv[next++];
  const std::string capPrefix = "output-cap=";
  Fault fault = Fault::kTempDeleted;
  rlim_t outputCap = 0;
  if (name == "none") {
    fault = Fault::kNone;
  } else if (name.starts_with(capPrefix)) {
    fault = Fault::kOutputCap;
    outputCap = std::stoull(name.substr(capPrefix.size()));
  } else if (name == "temp-shortened") {
    fault = Fault::kTempShortened;
  } else if (name == "temp-gone-at-end") {
    fault = Fault::kTempGoneAtEnd;
  } else if (name == "no-descriptors") {
    fault = Fault::kNoDescriptors;
  } else if (name != "temp-deleted") {
    return 126;
  }
  trijam::ProcessOptions options;
  options.writeBehind = writeBehind;
  options.hostFilesAround = [fault, outputCap](trijam::HostFiles& real) {
    return std::make_unique<TamperingHostFiles>(real, fault, outputCap);
  };
  return trijam::RunProcess(
      std::span<char* const>(argv + next, std::size_t(argc - next)),
      [fault](trijam::Runtime& runtime) {
        if (fault == Fault::kNoDescriptors && !UseUpDescriptors()) return 126;
        return runtime.Run(trijam::RunConversion);
      },
      options);
}
