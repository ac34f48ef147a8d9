#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace netbaler {

/// What a DOS path text names on the host.
struct HostPath {
  /// Absolute host path: drive letter dropped, "\" and "/" both separators, every existing
  /// component in its on-disk case (an exact match wins, else the first match without
  /// regard to case), a missing component spelt as given.
  std::string path;
  bool exists = false;         // the whole path names an existing entry
  bool parentMissing = false;  // a directory before the last component does not exist
};

/// Maps a DOS path text to the host path. Never fails; a relative path is made absolute
/// from the current directory.
HostPath resolveHostPath(Platform& platform, std::string_view dosPath);

/// True when a name component of `dosPath` holds a character DOS rejects in a file name
/// (* ? control characters " | + , : ; < = > [ ]); a drive colon is allowed.
bool hasBadNameCharacter(std::string_view dosPath);

/// The DOS code for an errno value of a file operation (the one table of the mapping).
/// `parentMissing` turns ENOENT into "Path not found" instead of "File not found".
int dosCodeForErrno(int errnoValue, bool parentMissing);

/// The DOS file services: open, read, write, append, close, delete and rename of files
/// named by DOS path texts. Every failure raises `RunFailure` with its DOS code and the
/// location the calling step passes in. Channels are small numbers, valid until closed.
class DosFiles {
 public:
  explicit DosFiles(Platform& platform) : platform_(platform) {}
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  int openRead(std::string_view dosPath, unsigned location);
  /// Creates the file or empties it.
  int openWrite(std::string_view dosPath, unsigned location);
  /// Creates a missing file. Writing starts at the end, or at the first Ctrl-Z within the
  /// last 128 bytes: the first byte written there cuts the file at the Ctrl-Z. An append
  /// that writes nothing leaves the file as it was.
  int openAppend(std::string_view dosPath, unsigned location);
  /// Creates a file that must not exist yet (code 58 when it does, whatever its case).
  int createNew(std::string_view dosPath, unsigned location);

  /// Reads up to `count` bytes; 0 at the end of the file.
  std::size_t read(int channel, char* buffer, std::size_t count, unsigned location);
  /// Every byte from the current position to the physical end.
  std::string readRest(int channel, unsigned location);
  void write(int channel, std::string_view bytes, unsigned location);
  void close(int channel, unsigned location);
  bool isOpen(int channel) const { return channels_.count(channel) != 0; }
  /// Closes every open channel, ignoring failures (the error trap's last step).
  void closeAll();

  /// Deletes one file (53 when there is none).
  void remove(std::string_view dosPath, unsigned location);
  /// Renames a file; never replaces an existing one (58, also for a name that differs from
  /// an existing one only in case).
  void rename(std::string_view fromDos, std::string_view toDos, unsigned location);
  /// Renames a temporary over the file it stands for, replacing it atomically.
  void replace(std::string_view fromDos, std::string_view toDos, unsigned location);

  /// The host path a DOS path names, for paths that leave the system (flow-file entries,
  /// archiver command lines).
  std::string exportedPath(std::string_view dosPath) {
    return resolveHostPath(platform_, dosPath).path;
  }
  Platform& platform() { return platform_; }

 private:
  struct Channel {
    int handle = -1;
    std::string hostPath;
    bool appendPending = false;  // the cut at a Ctrl-Z is still to be made
    std::uint64_t appendAt = 0;
    bool readable = false;
    bool writable = false;
  };
  int open(std::string_view dosPath, OpenMode mode, unsigned location, Channel channel);
  Channel& channelFor(int channel, unsigned location);
  void refuseIfOpen(const std::string& hostPath, unsigned location) const;

  Platform& platform_;
  std::map<int, Channel> channels_;
  int nextChannel_ = 1;
};

}  // namespace netbaler
