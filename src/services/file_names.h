// File names and device names: IsDeviceName tells a device name from a file
// name; ShapeFileName turns a file name into its canonical upper-case 8.3
// full path ("C:\DIR\NAME.EXT") and says whether its last component is a
// pattern. On this host the current drive is C:, which stands for the root
// "/"; a relative name starts from the working directory, which is kept
// apart exactly as the host reports it (whatever bytes its components hold)
// and does not count toward the length limit. HostPathOf maps a shaped name
// onto the host's directories, so that upper-case 8.3 names find the host's
// files; a name that starts from the working directory is reached from it
// by a relative host path, so a working directory of any depth works.
// SplitNameAndExtension and MatchesPattern match shaped names against a
// pattern's "*" and "?" the DOS way. The devices themselves are in devices.h.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "services/byte_string.h"
#include "services/devices.h"
#include "services/host_files.h"

namespace trijam {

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

/// Shapes `name`; raises 64 for a name that breaks a rule, 68 when the
/// current directory of its drive is needed and cannot be read. The current
/// drive is C:, whose current directory is the host's working directory.
/// `host` is asked for nothing else.
ShapedName ShapeFileName(const ByteString& name, HostFiles& host);

/// The shaped form of one host directory entry's name by the component rules
/// (upper case, 8.3 cut: fractals2024 gives FRACTALS.202), or nothing when the
/// name breaks a rule (".profile", "a.b.c", a forbidden byte). Never fails.
std::optional<std::string> ShapeHostName(std::string_view name);

/// How the last component of a name finds its host entry; every directory
/// on the way is found by the whole lookup.
enum class NameLookup {
  /// By exact bytes, then by ASCII case, then by the entry's shaped form, or
  /// for a name the 8.3 rules refuse by its short form (the part before its
  /// last dot cut to eight characters, the part after it to three, upper
  /// case: mountain_scene.ray is MOUNTAIN.RAY). For files read.
  kWhole,
  /// By exact bytes, then by ASCII case only, so that a file written or
  /// deleted is always one that its name names.
  kExactOrCase,
};

/// The host path that `shaped` stands for: drive C: is "/", a base is the
/// working directory ("." in the host path) or the directory `stepsUp`
/// levels above it (".." for each), and each component of the path is
/// found in its host directory as `lookup` says (the byte-wise smallest
/// name when several fit one way); a component not found, or in a directory
/// that cannot be listed, is kept as shaped (a file to be created; opening
/// reports the rest). Raises 68 for a drive other than C:.
std::string HostPathOf(const ShapedName& shaped, NameLookup lookup, HostFiles& host);

/// `name` in the host directory `directory`, with one "/" between them.
std::string JoinHostPath(const std::string& directory, const std::string& name);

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
