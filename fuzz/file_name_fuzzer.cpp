// ShapeFileName on arbitrary names: it raises 64, or 68 when the current
// directory was needed and could not be read, or it returns a path of at
// most 129 bytes whose every component is an upper-case 8.3 name of allowed
// bytes, whose pattern mark says whether the last component holds "*" or
// "?", and which shapes to itself; and a base that is empty for a name with
// its own root, and otherwise the working directory exactly as the host
// reported it, less some of its last components, as many as its steps up
// tell. The working directory does
// not count toward the limit: a name that shapes in a working directory
// shapes to the same path in one 300 bytes deeper, and a name refused there
// is refused in the shallower one.
//
// Input: a byte choosing the working directory (and whether the host can
// report it), then the name.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fakes/fake_host_files.h"
#include "fuzz_input.h"
#include "services/byte_string.h"
#include "services/error_code.h"
#include "services/name_lookup.h"

namespace trijam {
namespace {

constexpr std::size_t kLongestPath = 129;

// Working directories as a host reports them, with bytes that no shaped
// component may hold: lower case, a backslash inside a component, forbidden
// characters, long components.
constexpr std::array<std::string_view, 4> kWorkingDirectories{
    "/",
    "/WORK",
    "/home/ann/x\\y/a+b;c",
    "/home/ann/fractals2024/landscapes.of.the.year",
};

// Put in front of the chosen working directory for the deeper twin run:
// 300 bytes, in components of host bytes.
const std::string kDeepPrefix = "/deep\\er/" + std::string(140, 'd') + "/" + std::string(149, 'e');

bool IsSeparator(char byte) { return byte == '\\' || byte == '/'; }

bool IsAllowed(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return code >= 0x20 && !(byte >= 'a' && byte <= 'z') &&
         std::string_view("\"+,:;<=>[]|").find(byte) == std::string_view::npos;
}

// One component of a shaped path: empty, or a name of 1 to 8 allowed bytes
// with at most one "." and at most three bytes after it.
bool IsShapedComponent(std::string_view component) {
  if (component.empty()) return true;
  if (component == "." || component == "..") return false;
  for (const char byte : component) {
    if (!IsAllowed(byte)) return false;
  }
  const std::size_t dot = component.find('.');
  if (dot == std::string_view::npos) return component.size() <= 8;
  const std::string_view extension = component.substr(dot + 1);
  return dot >= 1 && dot <= 8 && extension.size() <= 3 &&
         extension.find('.') == std::string_view::npos;
}

// The base: empty for a name with its own root; otherwise the working
// directory as the host reported it, with zero or more of its last
// components folded away by "..", and the root itself written as empty.
// A base that is not the root counts the components folded away.
void CheckBase(const ShapedName& shaped, const std::string& workingDirectory, bool ownRoot) {
  const std::string& base = shaped.base;
  if (ownRoot) {
    return Require(base.empty() && shaped.stepsUp == 0, "a name with its own root has no base");
  }
  Require(base != "/", "the root as a base is written as empty");
  Require(workingDirectory.starts_with(base) &&
              (base.size() == workingDirectory.size() || workingDirectory[base.size()] == '/'),
          "the base is the working directory, less some of its last components, byte for byte");
  if (base.empty()) return;
  const std::string folded = workingDirectory.substr(base.size());
  Require(shaped.stepsUp == std::size_t(std::count(folded.begin(), folded.end(), '/')),
          "the steps up are the components of the working directory that the base lacks");
}

void CheckShaped(const ShapedName& shaped) {
  const std::string_view path = shaped.path;
  Require(path.size() >= 3 && path.size() <= kLongestPath, "a shaped path has 3 to 129 bytes");
  Require(!(path[0] >= 'a' && path[0] <= 'z') && path[1] == ':' && IsSeparator(path[2]),
          "a shaped path begins with an upper-case drive, a colon and a separator");
  std::size_t start = 3;
  bool lastIsPattern = false;
  while (true) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view component = path.substr(start, end - start);
    Require(IsShapedComponent(component), "every component is an upper-case 8.3 name");
    lastIsPattern = component.find_first_of("*?") != std::string_view::npos;
    if (end == path.size()) break;
    start = end + 1;
  }
  Require(shaped.pattern == lastIsPattern, "the pattern mark tells of the last component");
}

}  // namespace
}  // namespace trijam

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trijam;
  FuzzInput input(data, size);
  const std::uint8_t choice = input.Byte();
  const std::string directory(kWorkingDirectories[choice % kWorkingDirectories.size()]);
  const bool directoryUnknown = (choice & 0x80) != 0;
  const std::string name = input.Bytes(ByteString::kMaxLength);

  FakeHostFiles host;
  host.SetWorkingDirectory(directory);
  if (directoryUnknown) host.FailNext(HostCall::kWorkingDirectory, ENOENT);
  FakeHostFiles deeperHost;
  deeperHost.SetWorkingDirectory(kDeepPrefix + directory);
  if (directoryUnknown) deeperHost.FailNext(HostCall::kWorkingDirectory, ENOENT);
  const auto shape = [&name](FakeHostFiles& on, ShapedName& shaped) -> ErrorCode {
    try {
      shaped = ShapeFileName(ByteString(name), on);
    } catch (const RaisedError& error) {
      return error.code;
    }
    return kNoError;
  };

  // The current directory is needed when nothing after the drive begins
  // with a separator; only drive C: has one, and only when the host tells it.
  const bool hasDrive = name.size() >= 2 && name[1] == ':';
  const std::string_view rest = std::string_view(name).substr(hasDrive ? 2 : 0);
  const bool needsDirectory = rest.empty() || !IsSeparator(rest[0]);
  const char drive = hasDrive ? name[0] : 'C';
  const bool directoryReadable = (drive == 'C' || drive == 'c') && !directoryUnknown;

  ShapedName shaped;
  const ErrorCode error = shape(host, shaped);
  ShapedName deeper;
  const ErrorCode deeperError = shape(deeperHost, deeper);
  if (error != kNoError) {
    if (error == kDeviceUnavailable) {
      Require(needsDirectory && !directoryReadable,
              "68 only when the current directory is needed and cannot be read");
    } else {
      Require(error == kBadFileName, "a name either shapes or raises 64 or 68");
    }
    Require(deeperError == error || (error == kBadFileName && deeperError == kNoError),
            "a deeper working directory raises what a shallower one raises, or lets a \"..\" "
            "at the shallower root climb");
    return 0;
  }
  Require(!needsDirectory || directoryReadable, "a name needing no directory never reads one");
  CheckShaped(shaped);
  std::string reported;
  host.WorkingDirectory(reported);
  CheckBase(shaped, reported, !needsDirectory);
  Require(deeperError == kNoError && deeper.path == shaped.path && deeper.pattern == shaped.pattern,
          "a name shapes to the same path in a working directory of any depth");
  Require(deeper.base == (needsDirectory ? kDeepPrefix + shaped.base : ""),
          "the deeper base is the deeper working directory less the same components");
  Require(deeper.stepsUp == shaped.stepsUp, "the same components are folded at any depth");
  const ShapedName again = ShapeFileName(ByteString(shaped.path), host);
  Require(again.path == shaped.path && again.pattern == shaped.pattern && again.base.empty(),
          "a shaped path shapes to itself, from the root");
  return 0;
}
