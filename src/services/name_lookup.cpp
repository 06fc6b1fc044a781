#include "services/name_lookup.h"

#include <optional>
#include <string_view>
#include <vector>

#include "services/control_bytes.h"
#include "services/error_code.h"

namespace trijam {

namespace {

bool EqualIgnoringLetterCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// The host entry of `directory` that the shaped `component` stands for: the
// same bytes, else the same letters in another case, else (for the whole
// lookup) a name whose lookup form is the component (the smallest by bytes
// when several fit one way), else the component itself, for a file about to
// be created.
std::string EntryFor(const std::string& directory, const std::string& component, NameLookup lookup,
                     HostFiles& host) {
  HostFileInfo info;
  if (host.Inspect(JoinHostPath(directory, component), info) == 0) return component;
  std::vector<HostDirectoryEntry> entries;
  if (host.ListDirectory(directory, entries) != 0) return component;
  std::optional<std::string> byCase;
  std::optional<std::string> byShape;
  for (const HostDirectoryEntry& entry : entries) {
    if (entry.name == component) return component;
    if (EqualIgnoringLetterCase(entry.name, component)) {
      if (!byCase || entry.name < *byCase) byCase = entry.name;
    } else if (lookup == NameLookup::kWhole && !byCase && LookupFormOf(entry.name) == component) {
      if (!byShape || entry.name < *byShape) byShape = entry.name;
    }
  }
  return byCase ? *byCase : byShape ? *byShape : component;
}

}  // namespace

std::string HostPathOf(const ShapedName& shaped, NameLookup lookup, HostFiles& host) {
  const std::string& path = shaped.path;
  if (path.size() < 2 || path[0] != kCurrentDrive || path[1] != ':') {
    RaiseError(kDeviceUnavailable);
  }
  // The base is reached from the working directory, never by its own bytes,
  // which may be longer than the host takes in one path.
  std::string hostPath = shaped.base.empty() ? "/" : shaped.stepsUp == 0 ? "." : "..";
  for (std::size_t step = 1; !shaped.base.empty() && step < shaped.stepsUp; ++step) {
    hostPath += "/..";
  }
  std::size_t start = 2;
  while (start < path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    const bool directory = end != std::string::npos;
    if (!directory) end = path.size();
    if (end > start) {
      hostPath = JoinHostPath(hostPath, EntryFor(hostPath, path.substr(start, end - start),
                                                 directory ? NameLookup::kWhole : lookup, host));
    }
    start = end + 1;
  }
  return hostPath;
}

std::string JoinHostPath(const std::string& directory, const std::string& name) {
  return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

ShapedName ShapeFileName(const ByteString& name, HostFiles& host) {
  std::string directory;
  if (const std::optional<char> drive = CurrentDirectoryDrive(name);
      drive && (*drive != kCurrentDrive || host.WorkingDirectory(directory) != 0)) {
    RaiseError(kDeviceUnavailable);
  }
  return ShapeFileName(name, directory);
}

}  // namespace trijam
