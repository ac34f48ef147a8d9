// The benchmark's archiver: the least an archiver must do for netbaler's check after it.
//
//   minimal_archiver /C "PKPAK -OCT -m ARCHIVE PACKET"
//       (as COMSPEC) appends the packet's bytes to the archive and deletes the packet.
//   minimal_archiver --loop LIST
//       the floor: starts itself as above once per line "ARCHIVE PACKET" of LIST, one after
//       the other, each time waiting for it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

int fail(const std::string& what, const std::string& path) {
  std::perror((what + " " + path).c_str());
  return 1;
}

int store(const std::string& archive, const std::string& packet) {
  int in = ::open(packet.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    return fail("open", packet);
  }
  int out = ::open(archive.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (out < 0) {
    return fail("open", archive);
  }
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(in, buffer, sizeof buffer)) > 0) {
    if (::write(out, buffer, static_cast<size_t>(got)) != got) {
      return fail("write", archive);
    }
  }
  if (got < 0 || ::close(out) != 0) {
    return fail("read or close", archive);
  }
  ::close(in);
  return ::unlink(packet.c_str()) == 0 ? 0 : fail("unlink", packet);
}

int loop(const char* self, const char* list) {
  std::ifstream lines(list);
  std::string archive, packet;
  while (lines >> archive >> packet) {
    std::string commandLine = "PKPAK -OCT -m " + archive + " " + packet;
    std::vector<char*> argv = {const_cast<char*>(self), const_cast<char*>("/C"), commandLine.data(),
                               nullptr};
    pid_t child;
    int status = 0;
    if (::posix_spawn(&child, self, nullptr, nullptr, argv.data(), environ) != 0 ||
        ::waitpid(child, &status, 0) < 0 || status != 0) {
      return fail("run", commandLine);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--loop") {
    return loop(argv[0], argv[2]);
  }
  if (argc != 3 || std::string(argv[1]) != "/C") {
    std::fprintf(stderr, "usage: minimal_archiver /C \"PKPAK -OCT -m ARCHIVE PACKET\"\n");
    return 2;
  }
  std::istringstream words(argv[2]);
  std::string program, octal, move, archive, packet;
  words >> program >> octal >> move >> archive >> packet;
  return store(archive, packet);
}
