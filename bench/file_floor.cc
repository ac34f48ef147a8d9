// The file work a mail run cannot do without, and nothing else: the floor the mail
// benchmark measures NETBALER against.
//
//   file_floor stored|crunched [--hub] OUTBOUND
//       For every .out packet in OUTBOUND (listed once): read it, write a new archive
//       holding it as its one member (stored, or crunched with the bundled archivers'
//       codec when that is smaller), append one line naming the archive to the node's flow
//       file, and remove the packet; one syncfs at the end. Names as a mail run gives
//       them: the archive of packet NNNNMMMM.out is XXXXYYYY.TH1 beside it (the net and
//       node differences from 1:250/0), its flow file NNNNMMMM.CLO. With --hub every
//       packet goes into the one archive 0000FFFF.TH1 instead, written as it grows and
//       listed once in 00FA0001.CLO.
//
// No journal, no busy flags, no temporaries, no log: what any program that moves the
// packets into archives and lists them for the mailer must at least ask of the disk.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "arc/arc_format.h"
#include "arc/crc16.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

void appendLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// The entry of a stored member (method 2), as the archivers write one.
std::string storedEntry(std::string_view name, std::string_view original) {
  std::string entry;
  entry.reserve(29 + original.size());
  entry += '\x1A';
  entry += static_cast<char>(netbaler::kMethodStored);
  std::string field(name.substr(0, 12));
  field.resize(13, '\0');
  entry += field;
  appendLe(entry, static_cast<std::uint32_t>(original.size()), 4);
  appendLe(entry, 0x5D97, 2);  // 2026-12-23
  appendLe(entry, 0x7000, 2);  // 14:00
  appendLe(entry, netbaler::arcCrc16(original), 2);
  appendLe(entry, static_cast<std::uint32_t>(original.size()), 4);
  entry += original;
  return entry;
}

void writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) {
      fail("write " + path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool hub = argc == 4 && std::strcmp(argv[2], "--hub") == 0;
  if ((argc != 3 && !hub) ||
      (std::strcmp(argv[1], "stored") != 0 && std::strcmp(argv[1], "crunched") != 0)) {
    std::fprintf(argc == 2 && std::strcmp(argv[1], "--help") == 0 ? stdout : stderr,
                 "usage: file_floor stored|crunched [--hub] OUTBOUND\n"
                 "Moves every .out packet of OUTBOUND into an archive of its own (with --hub:\n"
                 "into one archive) and lists the archive in the node's flow file, with no\n"
                 "more file work than that needs; one syncfs at the end.\n");
    return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
  }
  bool crunch = std::strcmp(argv[1], "crunched") == 0;
  std::string outbound = argv[argc - 1];
  std::string hubPath = outbound + "/0000FFFF.TH1";
  int hubArchive = -1;
  if (hub) {
    hubArchive = ::open(hubPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (hubArchive < 0) {
      fail("create " + hubPath);
    }
  }

  std::vector<std::string> packets;
  DIR* dir = ::opendir(outbound.c_str());
  if (dir == nullptr) {
    fail("opendir " + outbound);
  }
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.size() == 12 && name.substr(8) == ".out") {
      packets.emplace_back(name);
    }
  }
  ::closedir(dir);

  std::string data;
  for (const std::string& packet : packets) {
    std::string path = outbound + "/" + packet;
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      fail("open " + path);
    }
    // One read of at most the largest packet the benchmark makes and then some; a second
    // read sees the end only when the first did not.
    data.resize(64 * 1024);
    std::size_t size = 0;
    for (;;) {
      ssize_t n = ::read(in, data.data() + size, data.size() - size);
      if (n < 0) {
        fail("read " + path);
      }
      size += static_cast<std::size_t>(n);
      if (n == 0 || size < data.size()) {
        break;
      }
      data.resize(data.size() * 2);
    }
    ::close(in);
    data.resize(size);

    unsigned net = std::strtoul(packet.substr(0, 4).c_str(), nullptr, 16);
    unsigned node = std::strtoul(packet.substr(4, 4).c_str(), nullptr, 16);
    char archiveName[16];
    std::snprintf(archiveName, sizeof archiveName, "%04X%04X.TH1", (net - 250) & 0xFFFF,
                  (0 - node) & 0xFFFF);
    std::string member = netbaler::arcMemberName(packet.substr(0, 8) + ".PKT");
    std::string archive =
        crunch ? netbaler::encodeMember(member, data, 0x5D97, 0x7000) : storedEntry(member, data);
    if (hub) {
      writeAll(hubArchive, archive, hubPath);
      if (::unlink(path.c_str()) != 0) {
        fail("unlink " + path);
      }
      continue;
    }
    archive += "\x1A";
    archive += '\0';
    std::string archivePath = outbound + "/" + archiveName;
    int out = ::open(archivePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
      fail("create " + archivePath);
    }
    writeAll(out, archive, archivePath);
    ::close(out);

    std::string flowPath = outbound + "/" + netbaler::arcMemberName(packet.substr(0, 8) + ".CLO");
    int flow = ::open(flowPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (flow < 0) {
      fail("open " + flowPath);
    }
    writeAll(flow, "#" + archivePath + "\n", flowPath);
    ::close(flow);

    if (::unlink(path.c_str()) != 0) {
      fail("unlink " + path);
    }
  }

  if (hub) {
    writeAll(hubArchive, std::string_view("\x1A\0", 2), hubPath);
    ::close(hubArchive);
    std::string flowPath = outbound + "/00FA0001.CLO";
    int flow = ::open(flowPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (flow < 0) {
      fail("open " + flowPath);
    }
    writeAll(flow, "#" + hubPath + "\n", flowPath);
    ::close(flow);
  }

  int root = ::open(outbound.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0 || ::syncfs(root) != 0) {
    fail("syncfs " + outbound);
  }
  ::close(root);
  return 0;
}
