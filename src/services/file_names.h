// File names and device names, shaped the DOS way without asking the host:
// IsDeviceName tells a device name from a file name; ShapeFileName turns a
// file name into its canonical upper-case 8.3 full path ("C:\DIR\NAME.EXT")
// and says whether its last component is a pattern. The current drive is
// C:, which stands for the root "/"; a relative name starts from its drive's
// current directory, which is kept apart exactly as the host reports it
// (whatever bytes its components hold) and does not count toward the length
// limit. ShapeHostName and LookupFormOf give the forms in which a host
// entry's name is matched; SplitNameAndExtension and MatchesPattern match
// shaped names against a pattern's "*" and "?" the DOS way. Finding the host
// file of a shaped name is name_lookup.h; the devices are in devices.h.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "services/byte_string.h"
#include "services/devices.h"

namespace trijam {

/// The current drive, whose root is the host's root "/".
inline constexpr char kCurrentDrive = 'C';

/// The device code of the device that `name` selects (see DeviceNamed), or
/// kNoDevice for a file name. Never fails.
DeviceCode IsDeviceName(const ByteString& name);

/// A shaped name: the host directory it starts from and what the name itself
/// contributes. Two shaped names are equal only when both parts are.
struct ShapedName {
  /// The working directory as the host reported it ("/home/ann/x\y"), less
  /// the components that ".." folded away; empty when the name starts at
  /// its drive's root (its own root, or ".." folded back to "/").
  std::string base;
  /// The drive, ":", the root separator and the folded components, each
  /// separator as written: at most 129 bytes. "C:\SAMPLE.RAY" for
  /// "sample.ray" (with `base` the working directory) and for "\sample.ray".
  std::string path;
  bool pattern = false;  // the last component holds "*" or "?"
  /// With a base: how many directories above the working directory it lies
  /// (the components of the working directory that ".." folded away).
  std::size_t stepsUp = 0;

  bool operator==(const ShapedName&) const = default;
};

/// The drive whose current directory `name` starts from (upper case; C:
/// when it names none), or nothing when it starts at its drive's root.
/// Never fails.
std::optional<char> CurrentDirectoryDrive(const ByteString& name);

/// Shapes `name`, starting a name that has no root of its own from
/// `currentDirectory`, the current directory of its drive as the host
/// reports it (not looked at for a name with a root). Raises 64 for a name
/// that breaks a rule.
ShapedName ShapeFileName(const ByteString& name, std::string_view currentDirectory);

/// The shaped form of one host directory entry's name by the component rules
/// (upper case, 8.3 cut: fractals2024 gives FRACTALS.202), or nothing when the
/// name breaks a rule (".profile", "a.b.c", a forbidden byte). Never fails.
std::optional<std::string> ShapeHostName(std::string_view name);

/// The form in which the whole lookup (name_lookup.h) matches a host entry's
/// name: its ShapeHostName, or for a name the 8.3 rules refuse its short
/// form, the part before its last dot cut to eight bytes and the part after
/// it to three, upper-cased (mountain_scene.ray is MOUNTAIN.RAY). Never
/// fails.
std::string LookupFormOf(std::string_view name);

/// A name's last component in the eleven-byte form that patterns are matched
/// in: the part before the first "." in bytes 0 to 7, the part after it in
/// bytes 8 to 10, each padded with blanks and cut to its width; a "*" fills
/// the rest of its part with "?".
using NameAndExtension = std::array<char, 11>;

/// `component` (a shaped component, pattern or name) in the matching form.
/// Never fails.
NameAndExtension SplitNameAndExtension(std::string_view component);

/// True when `name` matches `pattern`: every byte of the pattern is "?" or
/// the name's byte at that place. Never fails.
bool MatchesPattern(const NameAndExtension& pattern, const NameAndExtension& name);

}  // namespace trijam
