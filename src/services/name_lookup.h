// Finding a name's host file: the current directory of drive C: is the
// host's working directory, and HostPathOf maps a shaped name
// (file_names.h) onto the host's directories through HostFiles, by exact
// bytes, by letter case and by shaped form, so that upper-case 8.3 names
// find the host's files. A name that starts from the working directory is
// reached from it by a relative host path, so a working directory of any
// depth works.
#pragma once

#include <string>

#include "services/byte_string.h"
#include "services/file_names.h"
#include "services/host_files.h"

namespace trijam {

/// ShapeFileName from the host's working directory, asked for only when
/// `name` starts from its drive's current directory. Raises 64 for a name
/// that breaks a rule, 68 when that drive is not C: or the host cannot tell
/// its working directory.
ShapedName ShapeFileName(const ByteString& name, HostFiles& host);

/// How the last component of a name finds its host entry; every directory
/// on the way is found by the whole lookup.
enum class NameLookup {
  /// By exact bytes, then by ASCII case, then by the entry's LookupFormOf
  /// (its shaped form, or its short form for a name the 8.3 rules refuse:
  /// mountain_scene.ray is MOUNTAIN.RAY). For files read.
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

}  // namespace trijam
