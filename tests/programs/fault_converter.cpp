// A program for the tests only: the converter on the real terminal and file
// system, with one fault brought about from outside at a chosen moment of
// the run, always at the same point so that the outcome is certain.
//
//   fault_converter [--write-through] FAULT INPUT OUTPUT OPTION...
//
// --write-through turns the host's write-behind off: every block is written
// at once, as the file layer hands it over. FAULT is one of:
//   none             no fault: the converter as built
//   temp-CHANGE      TEMP's name is changed right after the filtering pass
//                    closes it
//   temp-CHANGE-at-end
//                    the same right after the grouping pass has read it and
//                    closed it, before the converter deletes it
//                    CHANGE is one of: deleted (the name removed), shortened
//                    (a new file at the name holding TEMP's first line),
//                    linked (a symbolic link to victim.txt at the name),
//                    directory (an empty directory at the name)
//   no-descriptors   the limit of open files is set, before the run, to the
//                    descriptors already open, so no file can be opened
//   output-cap=BYTES the limit of a file's size is set to BYTES right after
//                    the filtering pass closes TEMP, so TEMP is whole and the
//                    output cannot grow past BYTES (SIGXFSZ is ignored, so
//                    the write past the limit fails or comes up short)
// The rest of the arguments are the converter's words.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>

#include "conversion/driver.h"
#include "services/forwarding_host_files.h"
#include "services/posix_process.h"
#include "soft_limit.h"

namespace {

enum class Fault { kNone, kTempChanged, kNoDescriptors, kOutputCap };

// What becomes of TEMP's name.
enum class TempChange { kDeleted, kShortened, kLinked, kDirectory };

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

void ChangeTemp(TempChange change, const std::string& path) {
  switch (change) {
    case TempChange::kShortened:
      ReplaceByFirstLine(path);
      return;
    case TempChange::kDeleted:
      std::remove(path.c_str());
      return;
    case TempChange::kLinked:
      std::remove(path.c_str());
      if (symlink("victim.txt", path.c_str()) != 0) std::abort();
      return;
    case TempChange::kDirectory:
      std::remove(path.c_str());
      if (mkdir(path.c_str(), 0777) != 0) std::abort();
      return;
  }
}

void CapFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  if (!trijam::testing::SetSoftLimit(RLIMIT_FSIZE, bytes)) std::abort();
}

// The fault to bring about, and when: at the close of TEMP's handle for
// writing, or of the one that reads it back (atEnd).
struct FaultPlan {
  Fault fault = Fault::kNone;
  TempChange change = TempChange::kDeleted;
  bool atEnd = false;
  rlim_t outputCap = 0;
};

// The real file system, with the fault applied to TEMP when the converter
// closes the handle the fault waits for.
class TamperingHostFiles final : public trijam::ForwardingHostFiles {
 public:
  TamperingHostFiles(trijam::HostFiles& real, FaultPlan plan)
      : ForwardingHostFiles(real), plan_(plan) {}

  int Open(const std::string& path, trijam::HostOpenMode mode, trijam::HostOpenOptions options,
           int& handle) override {
    const int error = ForwardingHostFiles::Open(path, mode, options, handle);
    if (error == 0 && plan_.fault != Fault::kNone && IsTemp(path)) {
      const bool writing = mode == trijam::HostOpenMode::kWriteOnly;
      tempPath_ = path;
      if (writing != plan_.atEnd) watched_ = handle;
    }
    return error;
  }
  int OpenHeld(const trijam::HostFileInfo& file, int& handle) override {
    const int error = ForwardingHostFiles::OpenHeld(file, handle);
    if (error == 0 && plan_.fault == Fault::kTempChanged && plan_.atEnd) watched_ = handle;
    return error;
  }
  int Close(int handle) override {
    const int error = ForwardingHostFiles::Close(handle);
    if (handle == watched_) {
      watched_ = -1;
      if (plan_.fault == Fault::kOutputCap) {
        CapFileSize(plan_.outputCap);
      } else {
        ChangeTemp(plan_.change, tempPath_);
      }
    }
    return error;
  }

 private:
  FaultPlan plan_;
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
  std::string name = argv[next++];
  const std::string capPrefix = "output-cap=";
  const std::string tempPrefix = "temp-";
  const std::string endSuffix = "-at-end";
  FaultPlan plan;
  if (name.starts_with(capPrefix)) {
    plan.fault = Fault::kOutputCap;
    plan.outputCap = std::stoull(name.substr(capPrefix.size()));
  } else if (name == "no-descriptors") {
    plan.fault = Fault::kNoDescriptors;
  } else if (name.starts_with(tempPrefix)) {
    plan.fault = Fault::kTempChanged;
    plan.atEnd = name.ends_with(endSuffix);
    if (plan.atEnd) name.resize(name.size() - endSuffix.size());
    const std::string change = name.substr(tempPrefix.size());
    if (change == "deleted") {
      plan.change = TempChange::kDeleted;
    } else if (change == "shortened") {
      plan.change = TempChange::kShortened;
    } else if (change == "linked") {
      plan.change = TempChange::kLinked;
    } else if (change == "directory") {
      plan.change = TempChange::kDirectory;
    } else {
      return 126;
    }
  } else if (name != "none") {
    return 126;
  }
  trijam::ProcessOptions options;
  options.writeBehind = writeBehind;
  options.hostFilesAround = [plan](trijam::HostFiles& real) {
    return std::make_unique<TamperingHostFiles>(real, plan);
  };
  return trijam::RunProcess(
      std::span<char* const>(argv + next, std::size_t(argc - next)),
      [plan](trijam::Runtime& runtime) {
        if (plan.fault == Fault::kNoDescriptors && !UseUpDescriptors()) return 126;
        return runtime.Run(trijam::RunConversion);
      },
      options);
}
