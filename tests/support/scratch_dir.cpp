/*
 * Gives a test a temporary directory of its own and the means to fill, list and compare real
 * directories. The constructor makes the directory under a unique name; the destructor first
 * unlocks what MakeReadOnly recorded, then removes the whole tree. The free functions share no
 * state with the object: they describe a directory's entries as a FileMap, which WriteFiles puts
 * on disk, FileContents reads back and SameFiles compares.
 */
#include "support/scratch_dir.h"

#include <stdlib.h>

#include <array>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/text_match.h"

namespace trijam::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the six X in place, so after it `pattern` holds the name of the directory
  // made.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
  root_ = pattern;
  // mkdtemp makes it for its owner alone; the directories below must be
  // reachable by every user.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}

ScratchDir::~ScratchDir() {
  // Deleting an entry needs write permission on the directory that holds it, so the locked ones
  // are opened first. The error code keeps file system errors from being thrown out of the
  // destructor.
  std::error_code ignored;
  for (const fs::path& dir : lockedDirs_) fs::permissions(dir, fs::perms::all, ignored);
  fs::remove_all(root_, ignored);
}

fs::path ScratchDir::MakeDirectory(const std::string& name) const {
  const fs::path dir = root_ / name;
  fs::create_directory(dir);
  // The umask cuts the mode that create_directory gives, but not one set afterwards.
  fs::permissions(dir, fs::perms::all);
  return dir;
}

void ScratchDir::MakeReadOnly(const fs::path& dir) {
  // Recorded before the change, so that the destructor restores the directory even when the change
  // throws.
  lockedDirs_.push_back(dir);
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

void WriteFiles(const fs::path& dir, const FileMap& files) {
  for (const auto& [name, bytes] : files) WriteFile(dir / name, bytes);
}

// In blocks, not byte by byte: some tests read files of many megabytes.
std::string FileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes;
  std::array<char, 1 << 16> block;
  // The last, short block makes read fail but still counts in gcount: 70000 bytes come as 65536
  // and then 4464.
  while (file.read(block.data(), block.size()) || file.gcount() > 0) {
    bytes.append(block.data(), static_cast<std::size_t>(file.gcount()));
  }
  return bytes;
}

std::set<std::string> FileNames(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

FileMap FileContents(const fs::path& dir) {
  FileMap files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory()) {
      files[name + "/"] = "";
    } else {
      files[name] = FileBytes(entry.path());
    }
  }
  return files;
}

::testing::AssertionResult SameFiles(const FileMap& actual, const FileMap& expected) {
  std::set<std::string> actualNames;
  std::set<std::string> expectedNames;
  for (const auto& entry : actual) actualNames.insert(entry.first);
  for (const auto& entry : expected) expectedNames.insert(entry.first);
  if (actualNames != expectedNames) {
    return ::testing::AssertionFailure()
           << "entries " << ::testing::PrintToString(actualNames) << ", expected "
           << ::testing::PrintToString(expectedNames);
  }
  // The names are equal here, so at() finds every key.
  for (const auto& [name, bytes] : expected) {
    if (const ::testing::AssertionResult same = SameBytes(actual.at(name), bytes); !same) {
      return ::testing::AssertionFailure() << name << ": " << same.message();
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace trijam::testing
