/*
 * Keeps a small file system in memory and answers host file calls on it with errno values, 0
 * meaning success. Setup calls place nodes in a map keyed by normalised absolute path. Opening a
 * path creates a handle that shares ownership of its node and has a read or write position. Host
 * calls start with Begin, or BeginOnHandle when given a handle, which logs the call and may inject
 * a failure, and they finish through End, which stores the result in that log entry. Raw mode,
 * contents and device input live on the node, so handles on one node see each other's changes.
 */
#include "fakes/fake_host_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trijam {

namespace {

// Empty parts are dropped, so "//a/" gives just "a" and "/" gives nothing.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// An absolute path with no "." component, each ".." taking the one before
// it away (at the root, the root itself).
std::string Normalised(const std::string& path) {
  // "/a/./b/../c" keeps a, then a and b, then a again, and ends as "/a/c".
  std::vector<std::string> kept;
  for (const std::string& part : Components(path)) {
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (part != ".") {
      kept.push_back(part);
    }
  }
  std::string joined;
  for (const std::string& part : kept) joined += "/" + part;
  return joined.empty() ? "/" : joined;
}

// Expects the output of Normalised: "/a/b" gives "/a" and "/a" gives "/". The root is its own
// parent, so callers that recurse or list children must test for it first.
std::string ParentOf(const std::string& normalised) {
  const std::size_t slash = normalised.rfind('/');
  return slash == 0 ? "/" : normalised.substr(0, slash);
}

}  // namespace

FakeHostFiles::FakeHostFiles() { Make("/", Kind::kDirectory); }

// Creates missing ancestors as directories first. A node already at the path keeps its inode and
// contents and only changes kind, so open handles stay attached to it.
std::shared_ptr<FakeHostFiles::Node> FakeHostFiles::Make(const std::string& path, Kind kind) {
  const std::string key = Resolved(path);
  if (key != "/" && !nodes_.contains(ParentOf(key))) Make(ParentOf(key), Kind::kDirectory);
  // Indexing inserts a null pointer for a new path, and that is how a new node is told from an
  // existing one.
  std::shared_ptr<Node>& node = nodes_[key];
  if (!node) {
    node = std::make_shared<Node>();
    node->inode = nextInode_++;
  }
  node->kind = kind;
  return node;
}

void FakeHostFiles::AddFile(const std::string& path, const std::string& bytes) {
  Make(path, Kind::kFile)->bytes = bytes;
}

void FakeHostFiles::AddDirectory(const std::string& path) { Make(path, Kind::kDirectory); }

// Reads consume the given input, while writes collect in the node's bytes, where FileBytes can see
// them.
void FakeHostFiles::AddCharacterDevice(const std::string& path, bool terminal,
                                       const std::string& input) {
  const std::shared_ptr<Node> node = Make(path, Kind::kCharacterDevice);
  node->terminal = terminal;
  node->input = input;
}

void FakeHostFiles::SetWorkingDirectory(const std::string& path) {
  AddDirectory(path);
  workingDirectory_ = Normalised(path);
}

// Changes the shared position in place, so standard input handles already open move too. No node
// is created here; the path has to be added separately.
void FakeHostFiles::SetStandardInput(const std::string& path, std::size_t position) {
  standardInput_ = Normalised(path);
  *standardInputPosition_ = position;
}

// From then on, opening the file for writing gives EWOULDBLOCK, while reading still works.
void FakeHostFiles::HoldInAnotherProcess(const std::string& path) {
  Make(path, Kind::kFile)->heldElsewhere = true;
}

// Only the name goes. Open handles and held records own the node as well, so they can still reach
// its contents.
void FakeHostFiles::RemoveElsewhere(const std::string& path) { nodes_.erase(Resolved(path)); }

// The empty path matches any path. With nth 2, the first matching call passes, the second fails
// and the rule is then gone.
void FakeHostFiles::FailNext(HostCall call, int error, int nth) {
  rules_.push_back({call, "", error, nth});
}

// A negative count never runs out, so each matching call fails unless an earlier rule answers
// first.
void FakeHostFiles::FailOnPath(HostCall call, const std::string& path, int error) {
  rules_.push_back({call, Normalised(path), error, -1});
}

void FakeHostFiles::ShortenWrite(std::size_t stored, int nth) {
  shortWrites_.push_back({stored, nth});
}

bool FakeHostFiles::Exists(const std::string& path) const {
  return nodes_.contains(Resolved(path));
}

// A missing file and an empty one both give an empty string; Exists tells them apart.
std::string FakeHostFiles::FileBytes(const std::string& path) const {
  const auto found = nodes_.find(Resolved(path));
  return found == nodes_.end() ? "" : found->second->bytes;
}

bool FakeHostFiles::IsRaw(const std::string& path) const {
  const auto found = nodes_.find(Resolved(path));
  return found != nodes_.end() && found->second->raw;
}

std::size_t FakeHostFiles::CountOf(HostCall call) const {
  return std::count_if(calls_.begin(), calls_.end(),
                       [call](const HostCallRecord& record) { return record.call == call; });
}

// The call is logged before the rules are tried, so CountOf includes failed calls. Rules are tried
// in the order added, and one that fires stops the later ones from counting this call.
int FakeHostFiles::Begin(HostCall call, const std::string& path) {
  calls_.push_back({call, path, 0});
  for (auto rule = rules_.begin(); rule != rules_.end(); ++rule) {
    if (rule->call != call || (!rule->path.empty() && rule->path != path)) continue;
    if (rule->remaining < 0) return rule->error;
    if (--rule->remaining == 0) {
      // The error is copied out because erasing the rule destroys it.
      const int error = rule->error;
      rules_.erase(rule);
      return error;
    }
  }
  return 0;
}

// An unknown handle is logged with an empty path, and an injected error takes precedence over
// EBADF. The open pointer can be set even when an error is returned, which Close depends on.
int FakeHostFiles::BeginOnHandle(HostCall call, int handle, OpenHandle*& open) {
  open = HandleOf(handle);
  const int error = Begin(call, open ? open->path : "");
  return error != 0 ? error : open == nullptr ? EBADF : 0;
}

// Writes to the newest log entry, so no other Begin may run between a call's Begin and its End.
int FakeHostFiles::End(int result) {
  calls_.back().result = result;
  return result;
}

std::string FakeHostFiles::Resolved(const std::string& path) const {
  return Normalised(path.starts_with('/') ? path : workingDirectory_ + "/" + path);
}

// Checks each directory above the last component: for "/a/b/c" that is "/a", then "/a/b". Writing
// the bound as i + 1 avoids unsigned wraparound for the root, which has no components.
int FakeHostFiles::FindParent(const std::string& path) const {
  std::string walked;
  const std::vector<std::string> parts = Components(Resolved(path));
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    walked += "/" + parts[i];
    const auto found = nodes_.find(walked);
    if (found == nodes_.end()) return ENOENT;
    if (found->second->kind != Kind::kDirectory) return ENOTDIR;
  }
  return 0;
}

// Sets node only on success. Checking the parents first makes a path that runs through a file give
// ENOTDIR rather than ENOENT.
int FakeHostFiles::Find(const std::string& path, std::shared_ptr<Node>& node) const {
  if (const int error = FindParent(path); error != 0) return error;
  const auto found = nodes_.find(Resolved(path));
  if (found == nodes_.end()) return ENOENT;
  node = found->second;
  return 0;
}

FakeHostFiles::OpenHandle* FakeHostFiles::HandleOf(int handle) {
  const auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : &found->second;
}

int FakeHostFiles::Open(const std::string& path, HostOpenMode mode, HostOpenOptions options,
                        int& handle) {
  const bool writing = mode == HostOpenMode::kWriteOnly;
  // The create option counts only when writing, and then the call is logged as kCreate even if the
  // file already exists.
  const bool create = options.create && writing;
  if (const int error = Begin(create ? HostCall::kCreate : HostCall::kOpen, Resolved(path));
      error != 0) {
    return End(error);
  }
  std::shared_ptr<Node> node;
  if (const int error = Find(path, node); error != 0) {
    // ENOENT can also mean a missing parent. The second check keeps Make from quietly creating the
    // directories above.
    if (error != ENOENT || !create || FindParent(path) != 0) return End(error);
    node = Make(path, Kind::kFile);
  }
  if (node->kind == Kind::kDirectory && writing) return End(EISDIR);
  if (options.privateFile && node->kind != Kind::kFile) return End(EACCES);
  if (node->heldElsewhere && writing) return End(EWOULDBLOCK);
  handle = nextHandle_++;
  // Existing contents are kept and the position starts at 0, so writes overwrite from the front
  // until Truncate cuts the rest.
  handles_[handle] = {node, Resolved(path), mode, std::make_shared<std::size_t>(0)};
  // This copy outlives Close, which lets OpenHeld find the node by inode later.
  if (options.privateFile && writing) held_[node->inode] = handles_[handle];
  return End(0);
}

int FakeHostFiles::OpenStandardInput(int& handle) {
  if (const int error = Begin(HostCall::kOpenStandardInput, standardInput_); error != 0) {
    return End(error);
  }
  const auto found = nodes_.find(standardInput_);
  if (found == nodes_.end()) return End(EBADF);
  handle = nextHandle_++;
  // Handles opened here share one position, so reading through one advances the others.
  handles_[handle] = {found->second, standardInput_, HostOpenMode::kReadOnly,
                      standardInputPosition_};
  return End(0);
}

int FakeHostFiles::Read(int handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  OpenHandle* open = nullptr;
  if (const int error = BeginOnHandle(HostCall::kRead, handle, open); error != 0) {
    return End(error);
  }
  if (open->mode != HostOpenMode::kReadOnly) return End(EBADF);
  Node& node = *open->node;
  if (node.kind == Kind::kDirectory) return End(EISDIR);
  if (node.kind == Kind::kCharacterDevice) {
    got = std::min(size, node.input.size());
    std::memcpy(buffer, node.input.data(), got);
    // Device input is used up by reading, unlike file bytes, which are tracked by position.
    node.input.erase(0, got);
    return End(0);
  }
  std::size_t& position = *open->position;
  // The position may lie past the end, where the subtraction below would wrap. Reading there
  // succeeds with got at 0.
  if (position < node.bytes.size()) {
    got = std::min(size, node.bytes.size() - position);
    std::memcpy(buffer, node.bytes.data() + position, got);
    position += got;
  }
  return End(0);
}

int FakeHostFiles::GiveBack(int handle, std::size_t count) {
  OpenHandle* open = nullptr;
  if (const int error = BeginOnHandle(HostCall::kGiveBack, handle, open); error != 0) {
    return End(error);
  }
  // Only regular files can step back, because a device's consumed input has been erased.
  if (open->node->kind != Kind::kFile) return End(ESPIPE);
  std::size_t& position = *open->position;
  // Stops at the start: giving back 10 from position 4 leaves 0.
  position -= std::min(count, position);
  return End(0);
}

int FakeHostFiles::Write(int handle, const std::uint8_t* data, std::size_t size,
                         std::size_t& written) {
  written = 0;
  std::size_t count = size;
  // Counted before failures are checked, so a write that fails still uses up a turn. A shortened
  // write returns 0, and only written shows it: 10 bytes under a limit of 4 reports 4.
  for (ShortWrite& rule : shortWrites_) {
    if (--rule.remaining == 0) count = std::min(count, rule.stored);
  }
  std::erase_if(shortWrites_, [](const ShortWrite& rule) { return rule.remaining <= 0; });
  OpenHandle* open = nullptr;
  if (const int error = BeginOnHandle(HostCall::kWrite, handle, open); error != 0) {
    return End(error);
  }
  if (open->mode != HostOpenMode::kWriteOnly) return End(EBADF);
  Node& node = *open->node;
  const char* bytes = reinterpret_cast<const char*>(data);
  if (node.kind == Kind::kCharacterDevice) {
    node.bytes.append(bytes, count);
  } else {
    std::size_t& position = *open->position;
    // Fills any gap with zero bytes; replace would throw if the position were past the end.
    if (node.bytes.size() < position) node.bytes.resize(position);
    // The replaced range is clipped at the end, so writing "XYZ" at position 4 of "abcdef" gives
    // "abcdXYZ".
    node.bytes.replace(position, count, bytes, count);
    position += count;
  }
  written = count;
  return End(0);
}

int FakeHostFiles::Truncate(int handle) {
  OpenHandle* open = nullptr;
  if (const int error = BeginOnHandle(HostCall::kTruncate, handle, open); error != 0) {
    return End(error);
  }
  if (open->mode != HostOpenMode::kWriteOnly || open->node->kind != Kind::kFile) {
    return End(EINVAL);
  }
  // Cuts at the handle's position, not at zero, which drops the old tail after a shorter rewrite.
  open->node->bytes.resize(*open->position);
  return End(0);
}

int FakeHostFiles::Close(int handle) {
  OpenHandle* open = nullptr;
  const int error = BeginOnHandle(HostCall::kClose, handle, open);
  if (open != nullptr) {  // released even when the close fails
    // The flag belongs to the node, so closing any handle on it ends raw mode. It must be cleared
    // before the erase, which leaves open dangling.
    open->node->raw = false;
    handles_.erase(handle);
  }
  return End(error);
}

int FakeHostFiles::Delete(const std::string& path) {
  if (const int error = Begin(HostCall::kDelete, Resolved(path)); error != 0) return End(error);
  std::shared_ptr<Node> node;
  if (const int error = Find(path, node); error != 0) return End(error);
  if (node->kind == Kind::kDirectory) return End(EISDIR);
  nodes_.erase(Resolved(path));
  // Dropping the held record makes a later OpenHeld on this inode give ENOENT.
  held_.erase(node->inode);
  return End(0);
}

int FakeHostFiles::OpenHeld(const HostFileInfo& file, int& handle) {
  // Looked up by inode, so the file is found even if its name is gone or now leads elsewhere. The
  // lookup comes before Begin so the log and path rules get the held path.
  const auto held = held_.find(file.inode);
  if (const int error = Begin(HostCall::kOpenHeld, held == held_.end() ? "" : held->second.path);
      error != 0) {
    return End(error);
  }
  if (held == held_.end()) return End(ENOENT);
  handle = nextHandle_++;
  handles_[handle] = {held->second.node, held->second.path, HostOpenMode::kReadOnly,
                      std::make_shared<std::size_t>(0)};
  return End(0);
}

int FakeHostFiles::DeleteHeld(const std::string& path, const HostFileInfo& file) {
  if (const int error = Begin(HostCall::kDeleteHeld, Resolved(path)); error != 0) {
    return End(error);
  }
  std::shared_ptr<Node> node;
  // Removes the name only while it still leads to the same inode; another file now at that path is
  // left alone and the call still succeeds.
  if (Find(path, node) == 0 && node->inode == file.inode) nodes_.erase(Resolved(path));
  held_.erase(file.inode);
  return End(0);
}

int FakeHostFiles::ListDirectory(const std::string& path,
                                 std::vector<HostDirectoryEntry>& entries) {
  entries.clear();
  const std::string key = Resolved(path);
  if (const int error = Begin(HostCall::kListDirectory, key); error != 0) return End(error);
  std::shared_ptr<Node> node;
  if (const int error = Find(key, node); error != 0) return End(error);
  if (node->kind != Kind::kDirectory) return End(ENOTDIR);
  for (const auto& [childPath, child] : nodes_) {
    // Keeps direct children only: listing "/a" takes "/a/b" as "b" but skips "/a/b/c". The root is
    // skipped because it would otherwise list itself.
    if (childPath == "/" || ParentOf(childPath) != key) continue;
    entries.push_back({childPath.substr(childPath.rfind('/') + 1), child->kind == Kind::kFile,
                       child->kind == Kind::kDirectory});
  }
  return End(0);
}

int FakeHostFiles::WorkingDirectory(std::string& path) {
  if (const int error = Begin(HostCall::kWorkingDirectory, workingDirectory_); error != 0) {
    return End(error);
  }
  path = workingDirectory_;
  return End(0);
}

int FakeHostFiles::Identify(int handle, HostFileInfo& info) {
  OpenHandle* open = nullptr;
  if (const int error = BeginOnHandle(HostCall::kIdentify, handle, open); error != 0) {
    return End(error);
  }
  // Works from the open node, so it still answers after the path has been removed.
  const Node& node = *open->node;
  info = {1,
          node.inode,
          node.kind == Kind::kFile,
          node.kind == Kind::kDirectory,
          node.kind == Kind::kCharacterDevice,
          node.terminal};
  return End(0);
}

int FakeHostFiles::Inspect(const std::string& path, HostFileInfo& info) {
  if (const int error = Begin(HostCall::kInspect, Resolved(path)); error != 0) return End(error);
  std::shared_ptr<Node> node;
  if (const int error = Find(path, node); error != 0) return End(error);
  // The last field is fixed at false, so a terminal is reported as one only through Identify.
  info = {1,
          node->inode,
          node->kind == Kind::kFile,
          node->kind == Kind::kDirectory,
          node->kind == Kind::kCharacterDevice,
          false};
  return End(0);
}

int FakeHostFiles::MakeRaw(int handle) {
  OpenHandle* open = nullptr;
  if (const int error = BeginOnHandle(HostCall::kMakeRaw, handle, open); error != 0) {
    return End(error);
  }
  if (!open->node->terminal) return End(ENOTTY);
  open->node->raw = true;
  return End(0);
}

int FakeHostFiles::RestoreMode(int handle) {
  OpenHandle* open = nullptr;
  if (const int error = BeginOnHandle(HostCall::kRestoreMode, handle, open); error != 0) {
    return End(error);
  }
  // Succeeds on any open handle, whether or not the node is a terminal or was raw.
  open->node->raw = false;
  return End(0);
}

}  // namespace trijam
