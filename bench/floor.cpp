// The floor of the benchmark: the least work that writes what trijam writes for a plain input
// with its standard output redirected, so that trijam's time can be set against the time its
// I/O alone takes.
//
//   floor INPUT OUTPUT -b|-c
//
// A plain input has only lines ended by CR LF or by LF alone (the last one may end at the end of
// the data) and none of the bytes that trijam treats specially (a lone CR, NUL, Ctrl-Z). For it,
// floor writes the same bytes as trijam: TEMP in the current directory gets every line that is
// not empty and does not begin with "{", each with CR LF; it is read back, and OUTPUT gets each
// group of three lines (-b) or four (-c, the first moved to the end) joined into one line with
// CR LF; TEMP is then deleted. Standard output gets the stream of trijam's redirected console:
// the title, "Filtering...", every kept line, "Processing...", every line read back, the count
// and "Done!", each line with CR LF.
//
// The names are used as given (no shaping, no search). Every file is read and written in
// pieces of 1 MiB and lines are found with memchr; runs of kept lines that end in CR LF are
// copied as they stand in the input, the kept lines go to TEMP and to standard output from one
// buffer, and the pieces read back from TEMP go to standard output as read. No error is
// reported beyond a line on standard error and exit status 1 (a failed call, a line longer than
// 64 KiB, an incomplete last group where trijam reports an error), or 2 for a wrong command line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;    // bytes of each read and each write
constexpr std::size_t kCarried = std::size_t{1} << 16;  // at most this much carried past a read
constexpr char kLineEnd[] = "\r\n";

// The two buffers, each used by the filtering pass and then by the grouping pass, so that a run
// touches no more memory than one read piece and one written piece.
char read_buffer[kCarried + kPiece];
char write_buffer[kPiece];

// Ends the run with status 1 and a line on standard error: what failed and, for a failed
// system call, why.
[[noreturn]] void Fail(const char* what, int error = errno) {
  if (error != 0) {
    std::fprintf(stderr, "floor: %s: %s\n", what, std::strerror(error));
  } else {
    std::fprintf(stderr, "floor: %s\n", what);
  }
  std::exit(1);
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("write");
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void WriteText(int fd, const char* text) { WriteAll(fd, text, std::strlen(text)); }

// Bytes held in write_buffer, written to one or two files each time they make a piece.
class Held {
 public:
  Held(int first, int second) : first_(first), second_(second) {}

  void Append(const char* text, std::size_t size) {
    while (size > kPiece - fill_) {
      std::size_t room = kPiece - fill_;
      std::memcpy(write_buffer + fill_, text, room);
      fill_ = kPiece;
      Flush();
      text += room;
      size -= room;
    }
    std::memcpy(write_buffer + fill_, text, size);
    fill_ += size;
  }
  void Append(const char* from, const char* to) {
    Append(from, static_cast<std::size_t>(to - from));
  }
  void Flush() {
    WriteAll(first_, write_buffer, fill_);
    if (second_ >= 0) WriteAll(second_, write_buffer, fill_);
    fill_ = 0;
  }

 private:
  int first_, second_;
  std::size_t fill_ = 0;
};

// A file read a piece at a time into read_buffer, in which the bytes that the caller carries
// past a read (the start of a line or a group) come first, the next piece right after them.
class Pieces {
 public:
  // echo, when not negative, gets every piece as read.
  Pieces(int fd, int echo) : fd_(fd), echo_(echo) {}

  // Reads the next piece; false at the end of the file, when [begin, end) holds what was
  // carried.
  bool Next() {
    ssize_t got;
    while ((got = read(fd_, read_buffer + carried_, kPiece)) < 0) {
      if (errno != EINTR) Fail("read");
    }
    if (echo_ >= 0) WriteAll(echo_, read_buffer + carried_, static_cast<std::size_t>(got));
    end_ = read_buffer + carried_ + got;
    carried_ = 0;
    return got > 0;
  }
  static char* begin() { return read_buffer; }
  char* end() const { return end_; }
  // Keeps [from, end) for the next read.
  void Carry(const char* from) {
    carried_ = static_cast<std::size_t>(end_ - from);
    if (carried_ > kCarried) Fail("a line longer than 64 KiB", 0);
    std::memmove(read_buffer, from, carried_);
  }

 private:
  int fd_, echo_;
  std::size_t carried_ = 0;
  char* end_ = nullptr;
};

char* FindLineEnd(char* from, const char* end) {
  return static_cast<char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
}

// The filtering pass: every line that is not empty and does not begin with "{", with CR LF,
// to kept.
void Filter(int input, Held& kept) {
  Pieces pieces(input, -1);
  while (pieces.Next()) {
    char* line = pieces.begin();
    char* run = line;  // kept lines not yet appended, each as it stands, with its CR LF
    while (char* newline = FindLineEnd(line, pieces.end())) {
      auto size = static_cast<std::size_t>(newline - line);
      bool cr = size > 0 && newline[-1] == '\r';
      bool dropped = size == (cr ? 1U : 0U) || line[0] == '{';  // empty, or a comment
      if (dropped || !cr) {
        kept.Append(run, line);
        if (!dropped) {
          kept.Append(line, size);
          kept.Append(kLineEnd, 2);
        }
        run = newline + 1;
      }
      line = newline + 1;
    }
    kept.Append(run, line);
    pieces.Carry(line);
  }
  // A last line that ends at the end of the data.
  auto size = static_cast<std::size_t>(pieces.end() - pieces.begin());
  if (size > 0 && pieces.begin()[size - 1] == '\r') --size;
  if (size > 0 && pieces.begin()[0] != '{') {
    kept.Append(pieces.begin(), size);
    kept.Append(kLineEnd, 2);
  }
}

// The grouping pass over TEMP, whose lines all end in CR LF: each group of three lines, or of
// four with the first moved to the end, joined, with CR LF, to joined; every piece read to
// echo. Returns the number of groups.
long long Group(int temp, int group, int echo, Held& joined) {
  Pieces pieces(temp, echo);
  long long count = 0;
  char* newline[4];
  while (pieces.Next()) {
    char* line = pieces.begin();
    for (;;) {
      char* next = line;
      int found = 0;
      for (; found < group; ++found) {
        newline[found] = FindLineEnd(next, pieces.end());
        if (newline[found] == nullptr) break;
        next = newline[found] + 1;
      }
      if (found < group) break;
      // Each line without its CR LF, but for the one that ends the joined line: the third
      // (brief), or the first, moved to the end (colour).
      if (group == 3) {
        joined.Append(line, newline[0] - 1);
        joined.Append(newline[0] + 1, newline[1] - 1);
        joined.Append(newline[1] + 1, next);
      } else {
        joined.Append(newline[0] + 1, newline[1] - 1);
        joined.Append(newline[1] + 1, newline[2] - 1);
        joined.Append(newline[2] + 1, newline[3] - 1);
        joined.Append(line, newline[0] + 1);
      }
      ++count;
      line = next;
    }
    pieces.Carry(line);
  }
  if (pieces.end() != pieces.begin()) Fail("the last group is incomplete", 0);
  return count;
}

int Usage() {
  std::fputs("usage: floor INPUT OUTPUT -b|-c\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  int group;
  if (std::strcmp(argv[3], "-b") == 0) {
    group = 3;
  } else if (std::strcmp(argv[3], "-c") == 0) {
    group = 4;
  } else {
    return Usage();
  }
  int input = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (input < 0) Fail(argv[1]);
  int temp = open("TEMP", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (temp < 0) Fail("TEMP");

  WriteText(STDOUT_FILENO, "TRIJAM Format Conversion\r\n\r\nFiltering...\r\n");
  {
    Held kept(temp, STDOUT_FILENO);
    Filter(input, kept);
    kept.Flush();
  }
  close(input);

  WriteText(STDOUT_FILENO, "Processing...\r\n");
  if (lseek(temp, 0, SEEK_SET) != 0) Fail("TEMP");
  int output = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (output < 0) Fail(argv[2]);
  long long count;
  {
    Held joined(output, -1);
    count = Group(temp, group, STDOUT_FILENO, joined);
    joined.Flush();
  }
  if (close(output) != 0) Fail(argv[2]);
  close(temp);
  if (unlink("TEMP") != 0) Fail("TEMP");
  // The count on the echo row, the status row wiped (24 blanks), then "Done!" on it.
  char summary[128];
  std::snprintf(summary, sizeof summary, " %lld  Triangles Processed.\r\n%24s\r\nDone!\r\n\r\n\r\n",
                count, "");
  WriteText(STDOUT_FILENO, summary);
  return 0;
}
