// ScratchDir: a directory of a test's own under the system's temporary
// directory, made with the object and removed, with everything below it,
// when the object goes. Its directories are open to every user, so that a
// program run as another user reaches them; a directory made read-only
// through it is made writable again before the removal.
//
// Beside it, the verbs that tests use on the files of a real directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace trijam::testing {

/// The entries of a directory: each file's name with its bytes, each
/// directory's name followed by "/" with no bytes.
using FileMap = std::map<std::string, std::string>;

class ScratchDir {
 public:
  /// Makes the directory; its name begins with `prefix`. Throws when it
  /// cannot.
  explicit ScratchDir(std::string_view prefix = "trijam-test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return root_; }
  /// A new, empty directory `name` below Path(), open to every user.
  std::filesystem::path MakeDirectory(const std::string& name) const;
  /// Makes `dir` (below Path()) readable but not writable, until the
  /// scratch directory goes.
  void MakeReadOnly(const std::filesystem::path& dir);

 private:
  std::filesystem::path root_;
  std::vector<std::filesystem::path> lockedDirs_;
};

/// Creates or replaces the file at `path` with `bytes`.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
/// Writes every file of `files` into `dir` (none of them a directory).
void WriteFiles(const std::filesystem::path& dir, const FileMap& files);
/// The bytes of the file at `path`; empty when there is none.
std::string FileBytes(const std::filesystem::path& path);
/// The names of the entries of `dir`.
std::set<std::string> FileNames(const std::filesystem::path& dir);
/// The entries of `dir` with the bytes of its files.
FileMap FileContents(const std::filesystem::path& dir);

/// Success when `actual` has the entries of `expected` and no others, each
/// file with the same bytes.
::testing::AssertionResult SameFiles(const FileMap& actual, const FileMap& expected);

}  // namespace trijam::testing
