/*
 * Runs PosixHostFiles against real files, pipes, devices and pseudo-terminals, and compares what
 * it returns with what the system itself shows. Each test gets a fresh fixture with its own
 * scratch directory and host. Files are prepared and inspected by path, apart from the host, so a
 * byte kept in the host's buffers or a wrong position shows up as a difference. Methods of the
 * host return 0 or an errno value and hand back handles and counts through reference arguments.
 * The later tests depend on state that a host keeps between calls: read-ahead bytes, holds on
 * files opened for writing, and terminal modes.
 */
#include "services/posix_host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace trijam {
namespace {

// The fixture for the plain file tests, and the base of the terminal one. Its helpers report
// failures with EXPECT and not ASSERT, because most of them return a value and a fatal assertion
// can only be used in a function returning void.
class PosixHostFilesTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return (root_ / name).string(); }

  void WriteFile(const std::string& name, const std::string& bytes) const {
    testing::WriteFile(root_ / name, bytes);
  }
  // Reads by path and not through host_, so it shows what has reached the file and does not move
  // the position of an open handle.
  std::string FileBytes(const std::string& name) const { return testing::FileBytes(root_ / name); }
  std::set<std::string> FileNames() const { return testing::FileNames(root_); }

  // Opens with no options set, so the file must exist already: without create a missing one gives
  // ENOENT. On failure the test is marked failed but goes on with whatever the handle holds, -1 at
  // the start.
  int OpenFor(const std::string& name, HostOpenMode mode) {
    int handle = -1;
    EXPECT_EQ(host_.Open(PathOf(name), mode, {}, handle), 0) << name;
    return handle;
  }

  /// Reads through `handle` in pieces of `piece` bytes until the end.
  std::string ReadAll(int handle, std::size_t piece) {
    std::string all;
    std::vector<std::uint8_t> buffer(piece);
    for (;;) {
      std::size_t got = 0;
      EXPECT_EQ(host_.Read(handle, buffer.data(), piece, got), 0);
      // Only a count of zero means the end. A short count does not, since a read may return fewer
      // bytes than asked for. The handle stays open, so a test can call this again after the file
      // has grown.
      if (got == 0) return all;
      all.append(reinterpret_cast<const char*>(buffer.data()), got);
    }
  }

  // The result is the error and `written` is the count. Both matter, as a write that stores only
  // part of the bytes still returns 0.
  int Write(int handle, const std::string& bytes, std::size_t& written) {
    return host_.Write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                       written);
  }

  static std::string Sample(std::size_t size) {
    std::string bytes(size, '\0');
    // Each byte depends on its index alone, so Sample(512) equals the first 512 bytes of
    // Sample(10000), which the truncation test relies on. The i / 251 term keeps the pattern from
    // repeating every 256 bytes: index 0 gives 0, but index 256 gives 1792 + 1, which is 1 after
    // the mask. A block read twice or out of place is therefore noticed.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
  }

  testing::ScratchDir scratch_{"trijam-host"};
  // Initialised from scratch_, so it has to stay declared after it.
  std::filesystem::path root_ = scratch_.Path();
  // Declared last and so destroyed first, before the scratch directory goes.
  PosixHostFiles host_;
};

TEST_F(PosixHostFilesTest, ReadsEveryByteInOrderWhateverThePieceSize) {
  // The extra 123 bytes make the last fill of the read-ahead buffer a partial one.
  const std::string bytes = Sample(3 * PosixHostFiles::kReadAheadSize + 123);
  WriteFile("data", bytes);
  // The sizes cover a single byte, reads that can straddle two fills of the buffer, a read of
  // exactly one buffer, and a read asking for one byte more than it holds.
  for (const std::size_t piece :
       {1UL, 512UL, 4000UL, PosixHostFiles::kReadAheadSize, PosixHostFiles::kReadAheadSize + 1}) {
    const int handle = OpenFor("data", HostOpenMode::kReadOnly);
    EXPECT_EQ(ReadAll(handle, piece), bytes) << piece;
    EXPECT_EQ(host_.Close(handle), 0);
  }
}

TEST_F(PosixHostFilesTest, SeesDataAddedAfterTheEndWasMet) {
  WriteFile("growing", "ab");
  const int handle = OpenFor("growing", HostOpenMode::kReadOnly);
  // This call returns only after a read of zero bytes, so the host has met the end. It must ask
  // the system again next time and not remember that end.
  EXPECT_EQ(ReadAll(handle, 512), "ab");
  // The temporary stream is destroyed at the end of this statement, which flushes "cd" to the file
  // before the next read.
  std::ofstream(PathOf("growing"), std::ios::app) << "cd";
  EXPECT_EQ(ReadAll(handle, 512), "cd");
  host_.Close(handle);
}

TEST_F(PosixHostFilesTest, ANewHandleNeverSeesBytesReadAheadForAClosedOne) {
  WriteFile("first", std::string(1000, 'a'));
  WriteFile("second", "second");
  const int first = OpenFor("first", HostOpenMode::kReadOnly);
  std::uint8_t byte = 0;
  std::size_t got = 0;
  // Taking one byte of 1000 leaves the rest for the host to have buffered. Were they still kept
  // under the handle's number after the close, the second file would seem to begin with 'a'.
  ASSERT_EQ(host_.Read(first, &byte, 1, got), 0);
  host_.Close(first);
  const int second = OpenFor("second", HostOpenMode::kReadOnly);  // likely the same number
  EXPECT_EQ(ReadAll(second, 512), "second");
  host_.Close(second);
}

TEST_F(PosixHostFilesTest, TruncatesAndWritesWhereTheReaderStandsNotWhereReadAheadEnded) {
  WriteFile("both", Sample(10000));
  // A handle opened here for reading, then swapped for one open for both, so
  // that a cut and a write can follow buffered reads.
  const int handle = OpenFor("both", HostOpenMode::kReadOnly);
  const int both = ::open(PathOf("both").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(both, 0);
  // The number by which the host knows the handle stays the same while the open file beneath it
  // changes. Nothing has been read yet, so both stand at position 0 and the swap moves nothing.
  ASSERT_EQ(::dup2(both, handle), handle);
  ::close(both);
  std::vector<std::uint8_t> buffer(512);
  std::size_t got = 0;
  ASSERT_EQ(host_.Read(handle, buffer.data(), buffer.size(), got), 0);
  ASSERT_EQ(got, 512u);
  // The caller has taken 512 bytes, though the system's position may be further on because of
  // read-ahead. The cut must fall at 512, so the host has to account for its unread bytes first.
  EXPECT_EQ(host_.Truncate(handle), 0);
  EXPECT_EQ(FileBytes("both"), Sample(512));
  std::size_t written = 0;
  // The write starts at 512, the new end, and gives 515 bytes. From a position left further ahead
  // it would leave a gap of zero bytes before "END".
  EXPECT_EQ(Write(handle, "END", written), 0);
  EXPECT_EQ(FileBytes("both"), Sample(512) + "END");
  host_.Close(handle);
}

TEST_F(PosixHostFilesTest, ReadsAHandleOpenedElsewhereDirectly) {
  WriteFile("shared", "abc");
  // Opened with the system call, so the host has not seen this handle before the read and may not
  // assume that it alone uses the position.
  const int handle = ::open(PathOf("shared").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(handle, 0);
  std::uint8_t byte = 0;
  std::size_t got = 0;
  ASSERT_EQ(host_.Read(handle, &byte, 1, got), 0);
  EXPECT_EQ(::lseek(handle, 0, SEEK_CUR), 1);  // whoever shares the position sees one byte gone
  host_.Close(handle);
}

TEST_F(PosixHostFilesTest, TruncateCutsAWriterAtItsPosition) {
  WriteFile("old", "old contents");
  // A new handle stands at position 0, so the cut below empties the file. Nothing is lost until
  // Truncate is called.
  const int handle = OpenFor("old", HostOpenMode::kWriteOnly);
  EXPECT_EQ(FileBytes("old"), "old contents");  // opening does not cut
  EXPECT_EQ(host_.Truncate(handle), 0);
  EXPECT_EQ(FileBytes("old"), "");
  std::size_t written = 0;
  EXPECT_EQ(Write(handle, "new", written), 0);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(host_.Close(handle), 0);
  EXPECT_EQ(FileBytes("old"), "new");
}

TEST_F(PosixHostFilesTest, ReportsAShortWriteByItsCount) {
  int ends[2];
  // Without O_NONBLOCK the first write would wait for a reader that never comes. With it, the pipe
  // takes what fits and the write returns short.
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  const std::string bytes = Sample(4 * PosixHostFiles::kReadAheadSize);  // more than a pipe holds
  std::size_t written = 0;
  EXPECT_EQ(Write(ends[1], bytes, written), 0);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, bytes.size());
  // Kept apart because the next call overwrites `written`.
  const std::size_t stored = written;
  // The pipe is full now, so no byte is taken. The count must go back to 0 and not keep the value
  // of the call before.
  EXPECT_EQ(Write(ends[1], bytes, written), EAGAIN);
  EXPECT_EQ(written, 0u);
  // The write end is closed first so that the reader meets an end. With it open, an emptied
  // non-blocking pipe would give EAGAIN instead of a count of zero.
  host_.Close(ends[1]);
  EXPECT_EQ(ReadAll(ends[0], 512), bytes.substr(0, stored));  // exactly the bytes counted
  host_.Close(ends[0]);
}

TEST_F(PosixHostFilesTest, PassesTheHostErrnoThrough) {
  WriteFile("file", "x");
  std::filesystem::create_directory(root_ / "dir");
  int handle = -1;
  std::vector<HostDirectoryEntry> entries;
  // The host calls run while this array is being initialised, in the order written. The loop below
  // only compares their results, so a failed case does not stop the others.
  const struct {
    const char* what;
    int result;
    int error;
  } cases[] = {
      {"open missing", host_.Open(PathOf("missing"), HostOpenMode::kReadOnly, {}, handle), ENOENT},
      {"open in missing dir",
       host_.Open(PathOf("nodir/file"), HostOpenMode::kWriteOnly, {}, handle), ENOENT},
      {"open under a file", host_.Open(PathOf("file/x"), HostOpenMode::kReadOnly, {}, handle),
       ENOTDIR},
      {"open dir for writing", host_.Open(PathOf("dir"), HostOpenMode::kWriteOnly, {}, handle),
       EISDIR},
      {"create in missing dir",
       host_.Open(PathOf("nodir/file"), HostOpenMode::kWriteOnly, {.create = true}, handle),
       ENOENT},
      {"delete missing", host_.Delete(PathOf("missing")), ENOENT},
      {"delete dir", host_.Delete(PathOf("dir")), EISDIR},
      {"list a file", host_.ListDirectory(PathOf("file"), entries), ENOTDIR},
      {"close unknown", host_.Close(9999), EBADF},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.error) << c.what;

  const int reader = OpenFor("file", HostOpenMode::kReadOnly);
  std::size_t count = 0;
  EXPECT_EQ(Write(reader, "y", count), EBADF);
  // The exact error is left open because POSIX allows ftruncate to report either EBADF or EINVAL
  // for a handle not open for writing.
  EXPECT_NE(host_.Truncate(reader), 0);
  host_.Close(reader);
  const int writer = OpenFor("file", HostOpenMode::kWriteOnly);
  std::uint8_t byte = 0;
  EXPECT_EQ(host_.Read(writer, &byte, 1, count), EBADF);
  host_.Close(writer);
}

TEST_F(PosixHostFilesTest, CreatesListsInspectsAndDeletes) {
  int created = -1;
  ASSERT_EQ(host_.Open(PathOf("NEW.TXT"), HostOpenMode::kWriteOnly, {.create = true}, created), 0);
  EXPECT_EQ(host_.Close(created), 0);
  EXPECT_EQ(FileBytes("NEW.TXT"), "");
  std::filesystem::create_directory(root_ / "sub");
  std::filesystem::create_symlink(root_ / "NEW.TXT", root_ / "link");
  std::vector<HostDirectoryEntry> entries;
  ASSERT_EQ(host_.ListDirectory(root_.string(), entries), 0);
  // A map, because a directory is listed in no fixed order. The comparison is of the whole
  // listing, so entries for "." and ".." would make it fail.
  std::map<std::string, std::pair<bool, bool>> listed;
  for (const auto& entry : entries) listed[entry.name] = {entry.regularFile, entry.directory};
  // The link counts as a regular file: a listing describes what a link leads to and not the link
  // itself.
  const std::map<std::string, std::pair<bool, bool>> expected{
      {"NEW.TXT", {true, false}}, {"link", {true, false}}, {"sub", {false, true}}};
  EXPECT_EQ(listed, expected);

  HostFileInfo info;
  ASSERT_EQ(host_.Inspect(PathOf("sub"), info), 0);
  EXPECT_TRUE(info.directory);
  HostFileInfo viaLink;
  ASSERT_EQ(host_.Inspect(PathOf("link"), viaLink), 0);
  ASSERT_EQ(host_.Inspect(PathOf("NEW.TXT"), info), 0);
  EXPECT_TRUE(info.regularFile);
  // Device and inode together tell whether two names reach one file. Here they show that Inspect
  // follows the link; below, Identify must give the same pair for an open handle.
  EXPECT_EQ(std::pair(viaLink.device, viaLink.inode), std::pair(info.device, info.inode));

  const int handle = OpenFor("link", HostOpenMode::kReadOnly);
  HostFileInfo opened;
  ASSERT_EQ(host_.Identify(handle, opened), 0);
  EXPECT_EQ(std::pair(opened.device, opened.inode), std::pair(info.device, info.inode));
  EXPECT_FALSE(opened.characterDevice);
  host_.Close(handle);

  EXPECT_EQ(host_.Delete(PathOf("NEW.TXT")), 0);
  EXPECT_FALSE(std::filesystem::exists(root_ / "NEW.TXT"));
  EXPECT_EQ(host_.Inspect(PathOf("NEW.TXT"), info), ENOENT);
}

// Two hosts in one process stand for two processes: their opens are open
// files of their own, as two processes' are.
TEST_F(PosixHostFilesTest, HoldsARegularFileOpenedForWritingUntilItIsDeleted) {
  // Closes what it opens, so a success leaves no handle behind, only the hold that opening for
  // writing may have placed. The order of the calls below therefore matters: each successful write
  // open can change who holds the file.
  const auto tryOpen = [](PosixHostFiles& host, const std::string& path, HostOpenMode mode,
                          HostOpenOptions options = {}) {
    int handle = -1;
    const int error = host.Open(path, mode, options, handle);
    if (error == 0) host.Close(handle);
    return error;
  };
  constexpr HostOpenMode kWrite = HostOpenMode::kWriteOnly;
  WriteFile("held", "first's");
  std::filesystem::create_symlink("held", root_ / "link");
  // Optional so that this host can be destroyed in the middle of the test.
  std::optional<PosixHostFiles> other(std::in_place);
  const int writer = OpenFor("held", kWrite);
  EXPECT_EQ(tryOpen(*other, PathOf("held"), kWrite), EWOULDBLOCK);
  // The hold belongs to the file and not to a name, so coming through a link with create set does
  // not get round it.
  EXPECT_EQ(tryOpen(*other, PathOf("link"), kWrite, {.create = true}), EWOULDBLOCK);
  // Only opens for writing are refused; another host may still read a held file.
  EXPECT_EQ(tryOpen(*other, PathOf("held"), HostOpenMode::kReadOnly), 0);
  EXPECT_EQ(FileBytes("held"), "first's");
  host_.Close(writer);
  EXPECT_EQ(tryOpen(*other, PathOf("held"), kWrite), EWOULDBLOCK);  // the hold outlives the handle
  EXPECT_EQ(tryOpen(host_, PathOf("link"), kWrite), 0);             // never in its holder's own way
  // Deleting the file ends the hold; the new file at the path is the other's.
  ASSERT_EQ(host_.Delete(PathOf("held")), 0);
  // The other host's handle is closed again at once, but its hold on the new file stays, which is
  // why the next open by host_ fails.
  EXPECT_EQ(tryOpen(*other, PathOf("held"), kWrite, {.create = true}), 0);
  EXPECT_EQ(tryOpen(host_, PathOf("held"), kWrite), EWOULDBLOCK);
  // A host that goes (a process that ends) lets go of everything it held.
  other.reset();
  EXPECT_EQ(tryOpen(host_, PathOf("held"), kWrite), 0);
  // Only regular files are held.
  PosixHostFiles third;
  EXPECT_EQ(tryOpen(host_, "/dev/null", kWrite), 0);
  EXPECT_EQ(tryOpen(third, "/dev/null", kWrite), 0);
}

// Another user's file can only be made by root; without root that case is
// left out.
TEST_F(PosixHostFilesTest, APrivateFileIsAlwaysARegularFileOfThisUserReachedByNoLink) {
  WriteFile("victim", "victim's");
  std::filesystem::create_symlink("victim", root_ / "to-victim");
  std::filesystem::create_symlink("nowhere", root_ / "to-nowhere");
  std::filesystem::create_directory(root_ / "dir");
  // A FIFO without a peer makes a plain blocking open wait, so these cases would hang the test if
  // the host opened it that way.
  ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
  WriteFile("thesis", "thesis's");
  // Gives one file two names. The path alone looks like an ordinary file, and only the link count
  // shows that a write would change "thesis" too.
  std::filesystem::create_hard_link(root_ / "thesis", root_ / "linked");
  WriteFile("foreign", "foreign's");
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(PathOf("foreign").c_str(), 65534, 65534), 0);
  }
  struct Case {
    const char* name;
    HostOpenMode mode;
    int error;
  };
  // A link gives ELOOP, whether or not its target exists, and what is reached but refused gives
  // EACCES. Reads are refused as well as writes.
  std::vector<Case> cases = {
      {"victim", HostOpenMode::kWriteOnly, 0},
      {"to-victim", HostOpenMode::kWriteOnly, ELOOP},
      {"to-victim", HostOpenMode::kReadOnly, ELOOP},
      {"to-nowhere", HostOpenMode::kWriteOnly, ELOOP},
      {"fifo", HostOpenMode::kWriteOnly, EACCES},  // no reader, and no waiting for one
      {"fifo", HostOpenMode::kReadOnly, EACCES},
      {"dir", HostOpenMode::kReadOnly, EACCES},
      {"linked", HostOpenMode::kWriteOnly, EACCES},  // another name of "thesis"
      {"linked", HostOpenMode::kReadOnly, EACCES},
      {"new", HostOpenMode::kWriteOnly, 0},
  };
  if (root) {
    cases.push_back({"foreign", HostOpenMode::kWriteOnly, EACCES});
    cases.push_back({"foreign", HostOpenMode::kReadOnly, EACCES});
  }
  for (const auto& c : cases) {
    int handle = -1;
    // create is set in every case, reads included, so a refusal has to hold even where making a
    // file is allowed.
    EXPECT_EQ(host_.Open(PathOf(c.name), c.mode, {.create = true, .privateFile = true}, handle),
              c.error)
        << c.name << " " << static_cast<int>(c.mode);
    if (c.error == 0) host_.Close(handle);
  }
  // Opening for writing does not cut, so even "victim", which was opened successfully, keeps its
  // bytes.
  EXPECT_EQ(FileBytes("victim"), "victim's");
  EXPECT_EQ(FileBytes("thesis"), "thesis's");
  EXPECT_EQ(FileBytes("foreign"), "foreign's");
  // "new" was made, but "nowhere" is absent: the private open of the dangling link did not create
  // its target.
  EXPECT_EQ(FileNames(), (std::set<std::string>{"dir", "fifo", "foreign", "linked", "new", "thesis",
                                                "to-nowhere", "to-victim", "victim"}));
  // An open that is not private follows the link, making the file it names.
  int handle = -1;
  ASSERT_EQ(host_.Open(PathOf("to-nowhere"), HostOpenMode::kWriteOnly, {.create = true}, handle),
            0);
  host_.Close(handle);
  EXPECT_TRUE(std::filesystem::is_regular_file(root_ / "nowhere"));
  EXPECT_TRUE(std::filesystem::is_symlink(root_ / "to-nowhere"));
}

// A private file written here is read back through the hold, whatever is at
// its name now, and its deletion removes the name only while it is the file.
TEST_F(PosixHostFilesTest, AHeldPrivateFileIsReadBackAndDeletedWhateverBecameOfItsName) {
  // Builds a change that moves the original to NAME.moved and then lets `make` put something else,
  // or nothing, at the old name. `make` is captured by copy because the returned function outlives
  // this call.
  const auto replaceBy = [this](const std::function<void(const std::string&)>& make) {
    return [this, make](const std::string& name) {
      std::filesystem::rename(root_ / name, root_ / (name + ".moved"));
      make(name);
    };
  };
  // Each case changes the name after the writer is closed. `left` holds suffixes to the case's
  // name: "" is the name itself and ".moved" the original moved aside.
  const struct {
    const char* what;
    std::function<void(const std::string&)> change;
    std::set<std::string> left;  // the names left, besides "was-NAME"
  } cases[] = {
      {"untouched", [](const std::string&) {}, {}},
      {"deleted", [this](const std::string& name) { std::filesystem::remove(root_ / name); }, {}},
      {"renamed", replaceBy([](const std::string&) {}), {".moved"}},
      {"replaced by a file",
       replaceBy([this](const std::string& name) { WriteFile(name, "foreign"); }),
       {"", ".moved"}},
      {"replaced by a link to it",
       replaceBy([this](const std::string& name) {
         // A relative target is resolved from the link's own directory, so this leads to the moved
         // original. The name then reaches the right file without being it.
         std::filesystem::create_symlink(name + ".moved", root_ / name);
       }),
       {"", ".moved"}},
      {"replaced by a directory",
       replaceBy(
           [this](const std::string& name) { std::filesystem::create_directory(root_ / name); }),
       {"", ".moved"}},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "own" + std::to_string(++index);
    int writer = -1;
    ASSERT_EQ(host_.Open(PathOf(name), HostOpenMode::kWriteOnly,
                         {.create = true, .privateFile = true}, writer),
              0);
    HostFileInfo file;
    // Taken while the writer is open: this identity, not the path, is what OpenHeld and DeleteHeld
    // use below to find the file.
    ASSERT_EQ(host_.Identify(writer, file), 0);
    std::size_t written = 0;
    ASSERT_EQ(Write(writer, "mine\r\n", written), 0);
    ASSERT_EQ(host_.Close(writer), 0);
    c.change(name);
    // symlink_status does not follow a link, so a link put at the name is seen as a link, and its
    // bytes are not recorded as those of a regular file.
    const std::filesystem::file_type kind = std::filesystem::symlink_status(root_ / name).type();
    const bool regular = kind == std::filesystem::file_type::regular;
    const std::string bytes = regular ? FileBytes(name) : "";
    int reader = -1;
    // The writer is closed and the name may be gone or lead elsewhere, so the file can be reached
    // here only through the hold.
    ASSERT_EQ(host_.OpenHeld(file, reader), 0);
    EXPECT_EQ(ReadAll(reader, 4), "mine\r\n");
    EXPECT_EQ(Write(reader, "x", written), EBADF);  // it only reads
    EXPECT_EQ(host_.Close(reader), 0);
    // Returns 0 even where the name is gone or is now something else: there is nothing of ours to
    // remove, and the hold ends all the same.
    EXPECT_EQ(host_.DeleteHeld(PathOf(name), file), 0);
    std::set<std::string> left;
    // In the third case the name is "own3" and the suffix ".moved", so "own3.moved" is the one
    // name expected to remain.
    for (const std::string& suffix : c.left) left.insert(name + suffix);
    std::set<std::string> names;
    for (const std::string& entry : FileNames()) {
      // The prefix takes in both the name and its ".moved" form, and passes over what earlier
      // cases left in the same directory.
      if (entry.starts_with(name)) names.insert(entry);
    }
    EXPECT_EQ(names, left);
    if (c.left.contains("")) {  // what is at the name now stays as it is
      EXPECT_EQ(std::filesystem::symlink_status(root_ / name).type(), kind);
      EXPECT_EQ(regular ? FileBytes(name) : "", bytes);
    }
    EXPECT_EQ(host_.OpenHeld(file, reader), ENOENT);  // the hold has ended
  }
}

// Each handle on a held file reads at its own position, apart from the
// writer's, and gives back what it did not use.
TEST_F(PosixHostFilesTest, HandlesOnAHeldFileReadAtPositionsOfTheirOwn) {
  int writer = -1;
  ASSERT_EQ(host_.Open(PathOf("own"), HostOpenMode::kWriteOnly,
                       {.create = true, .privateFile = true}, writer),
            0);
  HostFileInfo file;
  ASSERT_EQ(host_.Identify(writer, file), 0);
  std::size_t written = 0;
  ASSERT_EQ(Write(writer, "abcdef", written), 0);
  int first = -1;
  int second = -1;
  ASSERT_EQ(host_.OpenHeld(file, first), 0);
  ASSERT_EQ(host_.OpenHeld(file, second), 0);
  std::uint8_t buffer[4];
  std::size_t got = 0;
  // Leaves this handle at position 4. Giving back 2 bytes puts it at 2, so its next read starts at
  // "c".
  ASSERT_EQ(host_.Read(first, buffer, 4, got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), got), "abcd");
  EXPECT_EQ(host_.GiveBack(first, 2), 0);
  // Begins at "a" although the first handle has already read, so the two do not share a position.
  EXPECT_EQ(ReadAll(second, 1), "abcdef");
  // The writer still stands at 6, after its own six bytes, so "gh" goes to the end. Had the reads
  // moved it, the bytes would land elsewhere or overwrite others.
  ASSERT_EQ(Write(writer, "gh", written), 0);  // where the writer stood
  // From position 2 to the new end: four bytes of the first write and the two just added.
  EXPECT_EQ(ReadAll(first, 3), "cdefgh");
  host_.Close(first);
  host_.Close(second);
  host_.Close(writer);
  EXPECT_EQ(FileBytes("own"), "abcdefgh");
}

TEST_F(PosixHostFilesTest, StandardInputIsReadWhereItStandsAndTakesBackUnusedBytes) {
  WriteFile("input", "header\r\nline one\r\nline two\r\n");
  // Standard input is a file a script has read a header line from.
  const int script = ::open(PathOf("input").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(script, 0);
  // The first line, "header\r\n", is 8 bytes long.
  ASSERT_EQ(::lseek(script, 8, SEEK_SET), 8);
  // Kept so that the process's real standard input can be put back after the calls.
  const int saved = ::dup(STDIN_FILENO);
  // `script` and standard input now share one open file and so one position, which lets lseek on
  // `script` show how far the host has moved it.
  ASSERT_EQ(::dup2(script, STDIN_FILENO), STDIN_FILENO);
  int handle = -1;
  // Results are only stored until standard input is restored. A failed ASSERT returns from the
  // test at once, and would leave the redirected input to every later test in the process.
  const int opened = host_.OpenStandardInput(handle);
  std::uint8_t buffer[10];
  std::size_t got = 0;
  const int read = opened == 0 ? host_.Read(handle, buffer, sizeof buffer, got) : opened;
  const off_t afterRead = ::lseek(script, 0, SEEK_CUR);
  const int givenBack = opened == 0 ? host_.GiveBack(handle, 4) : opened;
  const off_t afterGiveBack = ::lseek(script, 0, SEEK_CUR);
  if (opened == 0) host_.Close(handle);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(script);
  ASSERT_EQ(opened, 0);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), got), "line one\r\n");
  // 8 for the header plus the 10 bytes asked for. Any read-ahead would show as a higher position,
  // up to the file's 28 bytes.
  EXPECT_EQ(afterRead, 18);  // nothing read ahead of the caller
  EXPECT_EQ(givenBack, 0);
  // 18 less the 4 bytes given back.
  EXPECT_EQ(afterGiveBack, 14);
  // A file opened here is read ahead; what the caller gives back counts from
  // its own position all the same.
  const int own = OpenFor("input", HostOpenMode::kReadOnly);
  ASSERT_EQ(host_.Read(own, buffer, sizeof buffer, got), 0);
  EXPECT_EQ(host_.GiveBack(own, 4), 0);
  // The caller has read 10 bytes and returned 4, so the position must be 6, however far read-ahead
  // took it.
  EXPECT_EQ(::lseek(own, 0, SEEK_CUR), 6);
  host_.Close(own);
}

TEST_F(PosixHostFilesTest, WorkingDirectoryIsTheProcessOne) {
  std::string path;
  ASSERT_EQ(host_.WorkingDirectory(path), 0);
  EXPECT_EQ(path, std::filesystem::current_path().string());
}

TEST_F(PosixHostFilesTest, TellsCharacterDevicesAndTerminalsApart) {
  int handle = -1;
  ASSERT_EQ(host_.Open("/dev/null", HostOpenMode::kWriteOnly, {}, handle), 0);
  HostFileInfo info;
  ASSERT_EQ(host_.Identify(handle, info), 0);
  EXPECT_TRUE(info.characterDevice);
  EXPECT_FALSE(info.terminal);
  // A character device need not be a terminal; changing the mode of one that is not fails with an
  // error and is not ignored.
  EXPECT_EQ(host_.MakeRaw(handle), ENOTTY);
  host_.Close(handle);
}

// A pseudo-terminal stands in for a terminal the user names as a file.
class PosixTerminalTest : public PosixHostFilesTest {
 protected:
  // Makes the pseudo-terminal in the order it needs: the other side cannot be opened until it has
  // been granted and unlocked. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    PosixHostFilesTest::SetUp();
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    // Copied into a string at once, since ptsname returns a buffer that a later call may
    // overwrite.
    terminalPath_ = ::ptsname(master_);
  }
  void TearDown() override {
    ::close(master_);
    PosixHostFilesTest::TearDown();
  }

  // Called with the master side, whose attributes on Linux are those of the terminal. The mode can
  // thus still be read after the host has closed its own handle.
  static tcflag_t LocalFlags(int handle) {
    termios mode{};
    EXPECT_EQ(::tcgetattr(handle, &mode), 0);
    return mode.c_lflag;
  }

  int master_ = -1;
  std::string terminalPath_;
};

TEST_F(PosixTerminalTest, SwitchesToRawAndBackOnRestoreOrClose) {
  int handle = -1;
  ASSERT_EQ(host_.Open(terminalPath_, HostOpenMode::kWriteOnly, {}, handle), 0);
  HostFileInfo info;
  ASSERT_EQ(host_.Identify(handle, info), 0);
  EXPECT_TRUE(info.characterDevice);
  EXPECT_TRUE(info.terminal);
  const tcflag_t cooked = LocalFlags(master_);
  // Makes sure the terminal starts in line mode; otherwise the checks after MakeRaw would hold
  // without any change.
  ASSERT_NE(cooked & ICANON, 0u);

  ASSERT_EQ(host_.MakeRaw(handle), 0);
  EXPECT_EQ(LocalFlags(master_) & (ICANON | ECHO), 0u);
  EXPECT_NE(LocalFlags(master_) & ISIG, 0u);  // Ctrl-C, Ctrl-\ and Ctrl-Z still work
  ASSERT_EQ(host_.RestoreMode(handle), 0);
  EXPECT_EQ(LocalFlags(master_), cooked);

  // Raw a second time, after a restore, so that the close has a mode to put back.
  ASSERT_EQ(host_.MakeRaw(handle), 0);
  ASSERT_EQ(host_.Close(handle), 0);  // puts the mode back when the caller did not
  EXPECT_EQ(LocalFlags(master_), cooked);
}

TEST_F(PosixTerminalTest, ReadsATerminalDirectlyWithoutReadingAhead) {
  int handle = -1;
  ASSERT_EQ(host_.Open(terminalPath_, HostOpenMode::kReadOnly, {}, handle), 0);
  // In line mode "ab" without a newline would not be delivered, and the read below would wait.
  ASSERT_EQ(host_.MakeRaw(handle), 0);
  // What is written to the master arrives at the terminal as typed input.
  ASSERT_EQ(::write(master_, "ab", 2), 2);
  std::uint8_t byte = 0;
  std::size_t got = 0;
  ASSERT_EQ(host_.Read(handle, &byte, 1, got), 0);
  EXPECT_EQ(byte, 'a');
  // "b" is still in the terminal, not in a buffer of ours: another reader gets it.
  const int other = ::open(terminalPath_.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  char next = 0;
  EXPECT_EQ(::read(other, &next, 1), 1);
  EXPECT_EQ(next, 'b');
  ::close(other);
  host_.Close(handle);
}

}  // namespace
}  // namespace trijam
