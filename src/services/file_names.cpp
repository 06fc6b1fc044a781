#include "services/file_names.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "services/control_bytes.h"
#include "services/error_code.h"

namespace trijam {

namespace {

constexpr std::size_t kMaxShapedLength = 129;
constexpr std::size_t kMaxNameLength = 8;
constexpr std::size_t kMaxExtensionLength = 3;

bool IsSeparator(char byte) { return byte == '\\' || byte == '/'; }

bool IsForbidden(char byte) {
  return static_cast<unsigned char>(byte) < 0x20 ||
         std::string_view("\"+,:;<=>[]|").find(byte) != std::string_view::npos;
}

bool IsPatternMark(char byte) { return byte == '*' || byte == '?'; }

// The rules for the bytes of one component: the "." and ".." components, the
// one dot of an extension, and the 8.3 cut.
class ComponentRules {
 public:
  enum class Verdict {
    kKeep,          // the byte stays
    kKeepAfterDot,  // a ninth name character: it stays, with a "." put before it
    kDrop,          // a fourth extension character: dropped without error
    kBad,           // the byte breaks a rule
  };

  /// Judges one upper-cased byte that is not a separator.
  Verdict Judge(char byte) {
    if (byte == '.') return JudgeDot();
    if (IsForbidden(byte) || leadingDots_ > 0) return Verdict::kBad;
    if (inExtension_) {
      if (extensionLength_ == kMaxExtensionLength) return Verdict::kDrop;
      ++extensionLength_;
      return Verdict::kKeep;
    }
    if (nameLength_ == kMaxNameLength) {
      inExtension_ = true;
      extensionLength_ = 1;
      return Verdict::kKeepAfterDot;
    }
    ++nameLength_;
    return Verdict::kKeep;
  }

  bool IsDot() const { return leadingDots_ == 1; }
  bool IsDotDot() const { return leadingDots_ == 2; }

 private:
  Verdict JudgeDot() {
    if (nameLength_ == 0 && !inExtension_) {
      return ++leadingDots_ <= 2 ? Verdict::kKeep : Verdict::kBad;
    }
    if (inExtension_) return Verdict::kBad;
    inExtension_ = true;
    return Verdict::kKeep;
  }

  int leadingDots_ = 0;         // 1 or 2 while the component is "." or ".."
  std::size_t nameLength_ = 0;  // characters before the extension
  bool inExtension_ = false;    // a "." came, or was put in by the 8.3 cut
  std::size_t extensionLength_ = 0;
};

// Builds a shaped path: the result so far, where its last component begins,
// and the rules and pattern mark of that component.
class PathShaper {
 public:
  explicit PathShaper(char drive) { result_ = {drive, ':'}; }

  /// Starts the name from the current directory `hostDirectory`, which
  /// becomes the base as the host reported it; the path gets its root
  /// separator.
  void PutCurrentDirectory(std::string_view hostDirectory) {
    base_ = hostDirectory == "/" ? "" : hostDirectory;
    result_ += '\\';
    CheckLength();
    StartComponent();
  }

  void Add(char byte) {
    result_ += AsciiUpper(byte);
    CheckLength();
    if (IsSeparator(byte)) return EndComponent();
    switch (rules_.Judge(result_.back())) {
      case ComponentRules::Verdict::kBad:
        RaiseError(kBadFileName);
      case ComponentRules::Verdict::kDrop:
        result_.pop_back();
        return;
      case ComponentRules::Verdict::kKeepAfterDot:
        result_.insert(result_.size() - 1, 1, '.');
        CheckLength();
        break;
      case ComponentRules::Verdict::kKeep:
        break;
    }
    if (IsPatternMark(result_.back())) pattern_ = true;
  }

  ShapedName Finish() {
    RemoveDotComponent();
    return {base_, result_, pattern_, stepsUp_};
  }

 private:
  void CheckLength() const {
    if (result_.size() > kMaxShapedLength) RaiseError(kBadFileName);
  }

  void StartComponent() {
    componentStart_ = result_.size();
    rules_ = ComponentRules();
    pattern_ = false;
  }

  void EndComponent() {
    RemoveDotComponent();
    StartComponent();
  }

  // A "." component goes from the result with what follows it; a ".."
  // component takes the component before it along: the last one of the
  // base when the path has none of its own left, and at the root it breaks
  // the rules.
  void RemoveDotComponent() {
    if (rules_.IsDot()) {
      result_.erase(componentStart_);
    } else if (rules_.IsDotDot()) {
      if (componentStart_ <= kRootSeparator + 1) {
        if (base_.empty()) RaiseError(kBadFileName);
        base_.erase(base_.rfind('/'));
        ++stepsUp_;
        result_.erase(componentStart_);
        return;
      }
      const std::size_t separatorBefore = result_.find_last_of("\\/", componentStart_ - 2);
      result_.erase(separatorBefore + 1);
    }
  }

  static constexpr std::size_t kRootSeparator = 2;  // "C:\" has its root separator here

  std::string base_;                // the host directory the name starts from; empty: the root
  std::size_t stepsUp_ = 0;         // the working directory's components folded off `base_`
  std::string result_;              // the path: what the name itself contributes
  std::size_t componentStart_ = 2;  // the first byte of the component being built
  ComponentRules rules_;
  bool pattern_ = false;
};

// The drive `name` names, upper-cased, and the rest of the name after it.
std::pair<char, std::string_view> DriveAndRest(const ByteString& name) {
  std::string_view rest = name.View();
  if (rest.size() >= 2 && rest[1] == ':') return {AsciiUpper(rest[0]), rest.substr(2)};
  return {kCurrentDrive, rest};
}

}  // namespace

DeviceCode IsDeviceName(const ByteString& name) {
  const Device* device = DeviceNamed(name);
  return device == nullptr ? kNoDevice : device->code;
}

std::optional<char> CurrentDirectoryDrive(const ByteString& name) {
  const auto [drive, rest] = DriveAndRest(name);
  if (!rest.empty() && IsSeparator(rest.front())) return std::nullopt;
  return drive;
}

ShapedName ShapeFileName(const ByteString& name, std::string_view currentDirectory) {
  const auto [drive, rest] = DriveAndRest(name);
  PathShaper shaper(drive);
  if (rest.empty() || !IsSeparator(rest.front())) shaper.PutCurrentDirectory(currentDirectory);
  for (const char byte : rest) shaper.Add(byte);
  return shaper.Finish();
}

std::optional<std::string> ShapeHostName(std::string_view name) {
  ComponentRules rules;
  std::string shaped;
  for (const char byte : name) {
    const char upper = AsciiUpper(byte);
    if (IsSeparator(upper)) return std::nullopt;
    switch (rules.Judge(upper)) {
      case ComponentRules::Verdict::kBad:
        return std::nullopt;
      case ComponentRules::Verdict::kDrop:
        break;
      case ComponentRules::Verdict::kKeepAfterDot:
        shaped += '.';
        shaped += upper;
        break;
      case ComponentRules::Verdict::kKeep:
        shaped += upper;
        break;
    }
  }
  if (shaped.empty() || rules.IsDot() || rules.IsDotDot()) return std::nullopt;
  return shaped;
}

std::string LookupFormOf(std::string_view name) {
  if (std::optional<std::string> shaped = ShapeHostName(name)) return *shaped;
  const std::size_t dot = name.rfind('.');
  std::string form(name.substr(0, std::min(dot, kMaxNameLength)));
  if (dot != std::string_view::npos) {
    form += '.';
    form += name.substr(dot + 1, kMaxExtensionLength);
  }
  for (char& byte : form) byte = AsciiUpper(byte);
  return form;
}

NameAndExtension SplitNameAndExtension(std::string_view component) {
  NameAndExtension parts;
  parts.fill(' ');
  const std::size_t dot = component.find('.');
  const auto fill = [&parts](std::string_view part, std::size_t first, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        std::fill(parts.begin() + first + i, parts.begin() + first + width, '?');
        return;
      }
      parts[first + i] = part[i];
    }
  };
  fill(component.substr(0, dot), 0, kMaxNameLength);
  if (dot != std::string_view::npos) {
    fill(component.substr(dot + 1), kMaxNameLength, kMaxExtensionLength);
  }
  return parts;
}

bool MatchesPattern(const NameAndExtension& pattern, const NameAndExtension& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

}  // namespace trijam
