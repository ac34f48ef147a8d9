// The ways a new archive can be put on the disk before the packet it holds is removed, timed
// in one process so that only the file work differs: each round writes a packet, makes an
// archive of its size one way, and removes the packet; the ways take turns.
//
//   sync_ways DIR COUNT
//       DIR is a directory of the file system measured; COUNT rounds of each way. Prints
//       the median, the 10th and the 90th percentile of a round in ms, for each way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string directory;
const std::string bytes(8192, 'x');

void check(bool ok, const char* what) {
  if (!ok) {
    std::perror(what);
    std::exit(1);
  }
}

void writeAll(int fd) {
  check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
}

int createExclusive(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  check(fd >= 0, "open");
  return fd;
}

void syncDirectory() {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(fd >= 0 && ::fsync(fd) == 0, "fsync directory");
  ::close(fd);
}

struct Way {
  const char* name;
  void (*make)(const std::string& archive);
};

const Way kWays[] = {
    {"temporary, fdatasync, rename, directory fsync",
     [](const std::string& archive) {
       const std::string temporary = archive + ".tmp";
       int fd = createExclusive(temporary);
       writeAll(fd);
       check(::fdatasync(fd) == 0, "fdatasync");
       ::close(fd);
       check(::rename(temporary.c_str(), archive.c_str()) == 0, "rename");
       syncDirectory();
     }},
    {"own name, fdatasync, directory fsync",
     [](const std::string& archive) {
       int fd = createExclusive(archive);
       writeAll(fd);
       check(::fdatasync(fd) == 0, "fdatasync");
       ::close(fd);
       syncDirectory();
     }},
    {"own name, fsync of the file alone",
     [](const std::string& archive) {
       int fd = createExclusive(archive);
       writeAll(fd);
       check(::fsync(fd) == 0, "fsync");
       ::close(fd);
     }},
    {"O_TMPFILE, fdatasync, linkat, directory fsync",
     [](const std::string& archive) {
       int fd = ::open(directory.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
       check(fd >= 0, "open O_TMPFILE");
       writeAll(fd);
       check(::fdatasync(fd) == 0, "fdatasync");
       const std::string self = "/proc/self/fd/" + std::to_string(fd);
       check(::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, archive.c_str(), AT_SYMLINK_FOLLOW) == 0,
             "linkat");
       ::close(fd);
       syncDirectory();
     }},
    {"own name, syncfs",
     [](const std::string& archive) {
       int fd = createExclusive(archive);
       writeAll(fd);
       check(::syncfs(fd) == 0, "syncfs");
       ::close(fd);
     }},
    {"own name, no sync",
     [](const std::string& archive) {
       int fd = createExclusive(archive);
       writeAll(fd);
       ::close(fd);
     }},
};
constexpr int kWayCount = sizeof kWays / sizeof kWays[0];

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(argc == 2 ? stdout : stderr, "usage: sync_ways DIR COUNT\n");
    return argc == 2 ? 0 : 2;
  }
  directory = argv[1];
  const int count = std::atoi(argv[2]);
  std::vector<std::vector<double>> times(kWayCount);
  for (int round = 0; round < count; ++round) {
    for (int turn = 0; turn < kWayCount; ++turn) {
      const int way = (turn + round) % kWayCount;
      const std::string stem = directory + "/" + std::to_string(way) + "-" + std::to_string(round);
      const auto start = std::chrono::steady_clock::now();
      int fd = ::open((stem + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      check(fd >= 0, "open packet");
      writeAll(fd);
      ::close(fd);
      kWays[way].make(stem + ".arc");
      check(::unlink((stem + ".out").c_str()) == 0, "unlink");
      times[way].push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
  }
  for (int way = 0; way < kWayCount; ++way) {
    std::vector<double>& t = times[way];
    std::sort(t.begin(), t.end());
    std::printf("%-48s median %6.3f ms  10%% %6.3f  90%% %6.3f\n", kWays[way].name, t[t.size() / 2],
                t[t.size() / 10], t[t.size() * 9 / 10]);
  }
  return 0;
}
