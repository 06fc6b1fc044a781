// The host lookup on an in-memory host and on real directories: the
// working directory as drive C:'s current directory, and the entries that
// shaped names find.
#include "services/name_lookup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/fake_host_files.h"
#include "services/error_code.h"
#include "services/posix_host_files.h"
#include "support/raised_by.h"
#include "support/scratch_dir.h"

namespace trijam {
namespace {

using testing::RaisedBy;

// The current directory of drive C: is the host's working directory, asked
// for only when a name needs it.
TEST(HostShapeFileNameTest, RaisesDeviceUnavailableWhenTheCurrentDirectoryIsNeededButUnknown) {
  FakeHostFiles host;
  host.SetWorkingDirectory("/work");
  EXPECT_EQ(ShapeFileName("file", host).base, "/work");
  EXPECT_EQ(RaisedBy([&] { ShapeFileName("D:FILE", host); }), kDeviceUnavailable);
  EXPECT_EQ(RaisedBy([&] { ShapeFileName("d:", host); }), kDeviceUnavailable);
  EXPECT_EQ(RaisedBy([&] { ShapeFileName(ByteString(std::string("\0:", 2)), host); }),
            kDeviceUnavailable);                                // drive NUL, which is no drive
  EXPECT_EQ(ShapeFileName("d:\\FILE", host).path, "D:\\FILE");  // no directory needed
  host.FailNext(HostCall::kWorkingDirectory, ENOENT);
  EXPECT_EQ(RaisedBy([&] { ShapeFileName("FILE", host); }), kDeviceUnavailable);
  EXPECT_EQ(ShapeFileName("\\FILE", host).path, "C:\\FILE");
}

class HostPathOfTest : public ::testing::Test {
 protected:
  std::string HostPathFor(const char* name, NameLookup lookup = NameLookup::kWhole) {
    return HostPathOf(ShapeFileName(ByteString(name), host_), lookup, host_);
  }

  FakeHostFiles host_;
};

TEST_F(HostPathOfTest, FindsEntriesByBytesThenCaseThenShapedForm) {
  host_.SetWorkingDirectory("/home/Ann/fractals2024");
  host_.AddFile("/home/Ann/fractals2024/sample.ray");
  host_.AddFile("/home/Ann/fractals2024/Mixed.Ray");
  host_.AddFile("/home/Ann/fractals2024/MIXED.RAY");
  host_.AddFile("/home/Ann/fractals2024/twin.txt");
  host_.AddFile("/home/Ann/fractals2024/TWIN.txt");
  host_.AddFile("/home/Ann/fractals2024/landscape100");
  host_.AddFile("/home/Ann/fractals2024/landscape10");
  host_.AddFile("/home/Ann/fractals2024/notes.markdown");
  const struct {
    const char* name;
    const char* hostPath;
  } cases[] = {
      {"sample.ray", "./sample.ray"},
      {"mixed.ray", "./MIXED.RAY"},       // exact bytes win over case
      {"twin.txt", "./TWIN.txt"},         // smallest of two case matches
      {"landscap.e10", "./landscape10"},  // smallest shaped match
      {"notes.mar", "./notes.markdown"},
      {"out.txt", "./OUT.TXT"},  // to be created
      {"Temp", "./TEMP"},
      {"..\\FRACTALS.202\\SAMPLE.RAY", "../fractals2024/sample.ray"},
      {"\\HOME\\ANN\\FRACTALS.202\\SAMPLE.RAY", "/home/Ann/fractals2024/sample.ray"},
      {"\\home\\nobody\\x", "/home/NOBODY/X"},
      {"c:\\", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(HostPathFor(c.name), c.hostPath) << c.name;
}

// A long host name that the 8.3 rules refuse is found by its short form:
// the part before its last dot cut to eight, the part after it to three.
TEST_F(HostPathOfTest, FindsALongNameThatTheRulesRefuseByItsShortForm) {
  host_.SetWorkingDirectory("/w");
  for (const char* name : {"mountain_view.ray", "mountain_scene.ray", "abcdefghi.txt",
                           "project_files.v2/inner.txt", "a.b.c", ".profile"}) {
    host_.AddFile(std::string("/w/") + name);
  }
  const struct {
    const char* name;
    const char* hostPath;
  } cases[] = {
      {"mountain.ray", "./mountain_scene.ray"},  // the smallest of two
      {"abcdefgh.txt", "./abcdefghi.txt"},
      {"project_.v2\\inner.txt", "./project_files.v2/inner.txt"},
      {"a.b", "./A.B"},  // names with two dots keep both in their short form
      {"a.c", "./A.C"},
  };
  for (const auto& c : cases) EXPECT_EQ(HostPathFor(c.name), c.hostPath) << c.name;
}

// A file to be written or deleted is found by its own name alone: never by
// the shaped form of a host name, which would reach a file nobody named.
TEST_F(HostPathOfTest, FindsAFileToWriteByItsExactNameOrItsCaseOnly) {
  host_.SetWorkingDirectory("/w");
  for (const char* name :
       {"out.txt~", "notes.markdown", "Mixed.Txt", "mountain_scene.ray", "fractals2024/x"}) {
    host_.AddFile(std::string("/w/") + name);
  }
  const struct {
    const char* name;
    const char* whole;  // the host path the whole lookup finds
    const char* own;    // the host path by the exact name or its case
  } cases[] = {
      {"out.txt", "./out.txt~", "./OUT.TXT"},
      {"notes.mar", "./notes.markdown", "./NOTES.MAR"},
      {"mountain.ray", "./mountain_scene.ray", "./MOUNTAIN.RAY"},
      {"mixed.txt", "./Mixed.Txt", "./Mixed.Txt"},
      // Directories on the way are always found by the whole lookup.
      {"fractals.202\\x", "./fractals2024/x", "./fractals2024/x"},
      {"fractals.202\\new", "./fractals2024/NEW", "./fractals2024/NEW"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostPathFor(c.name), c.whole) << c.name;
    EXPECT_EQ(HostPathFor(c.name, NameLookup::kExactOrCase), c.own) << c.name;
  }
}

// The base is reached from the working directory, never by its bytes, so
// that a working directory of any depth, whatever its name holds, works.
TEST_F(HostPathOfTest, ReachesTheBaseFromTheWorkingDirectoryAndLooksUpOnlyTheNamesOwnComponents) {
  host_.SetWorkingDirectory("/w/x\\y");
  host_.AddFile("/w/x\\y/brief.ray");
  host_.AddFile("/w/x/y/brief.ray");
  EXPECT_EQ(HostPathFor("brief.ray"), "./brief.ray");
  EXPECT_EQ(HostPathFor("..\\x\\y\\brief.ray"), "../x/y/brief.ray");
  EXPECT_EQ(HostPathFor("..\\..\\w\\x\\y\\brief.ray"), "/w/x/y/brief.ray");  // the root
  const std::size_t calls = host_.Calls().size();
  EXPECT_EQ(HostPathOf({"/w/x\\y", "C:\\OUT.TXT"}, NameLookup::kExactOrCase, host_), "./OUT.TXT");
  for (std::size_t i = calls; i < host_.Calls().size(); ++i) {
    EXPECT_EQ(host_.Calls()[i].path.rfind("/w/x\\y", 0), 0u) << host_.Calls()[i].path;
  }
}

TEST_F(HostPathOfTest, RaisesDeviceUnavailableForOtherDrives) {
  EXPECT_EQ(RaisedBy([&] {
              HostPathOf({"", "D:\\FILE"}, NameLookup::kWhole, host_);
            }),
            kDeviceUnavailable);
}

TEST_F(HostPathOfTest, KeepsTheComponentWhenTheDirectoryCannotBeListed) {
  host_.AddFile("/locked/file.txt");
  host_.FailOnPath(HostCall::kListDirectory, "/locked", EACCES);
  EXPECT_EQ(HostPathOf({"", "C:\\LOCKED\\FILE.TXT"}, NameLookup::kWhole, host_),
            "/locked/FILE.TXT");
}

// The same lookups on a real directory tree, from a working directory whose
// name is long and in mixed case.
class RealHostPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = scratch_.Path() / "Fractals2024Landscapes";
    std::filesystem::create_directories(work_ / "subDirectory");
    std::ofstream(work_ / "sample.ray") << "x";
    std::ofstream(work_ / "subDirectory" / "Inner.Txt") << "y";
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(work_);
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  std::string HostPathFor(const std::string& name) {
    return HostPathOf(ShapeFileName(ByteString(name), host_), NameLookup::kWhole, host_);
  }

  testing::ScratchDir scratch_{"trijam-names"};
  PosixHostFiles host_;
  std::filesystem::path work_, previous_;
};

TEST_F(RealHostPathTest, FindsRealFilesFromTheWorkingDirectory) {
  EXPECT_EQ(HostPathFor("sample.ray"), "./sample.ray");
  EXPECT_EQ(HostPathFor("SUBDIREC.TOR\\inner.txt"), "./subDirectory/Inner.Txt");
  EXPECT_EQ(HostPathFor("subdirec.tor\\..\\SAMPLE.RAY"), "./sample.ray");
  EXPECT_EQ(HostPathFor("..\\FRACTALS.202\\sample.ray"), "../Fractals2024Landscapes/sample.ray");
  EXPECT_EQ(HostPathFor("out.txt"), "./OUT.TXT");
  // The same file reached by its absolute shaped name.
  const std::string absolute = ShapeFileName(ByteString(work_.string()), host_).path;
  EXPECT_EQ(HostPathFor(absolute + "\\Sample.Ray"), (work_ / "sample.ray").string());
}

}  // namespace
}  // namespace trijam
