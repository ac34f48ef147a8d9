#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "dosfile/name_index.h"
#include "failure/run_failure.h"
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
  bool isDirectory = false;    // it exists and is a directory
};

/// Maps a DOS path text to the host path. Never fails; a relative path is made absolute
/// from the current directory; "." and ".." components are applied. The first form starts
/// from nothing known (right for a few paths); the second keeps what it learns of the
/// directories in `names` for the next path.
HostPath resolveHostPath(Platform& platform, std::string_view dosPath);
HostPath resolveHostPath(Platform& platform, NameIndex& names, std::string_view dosPath);

/// The drive letter that opens `dosPath` ("C:..."), upper-cased, or 0 when there is none.
char driveLetterOf(std::string_view dosPath);

/// True when a name component of `dosPath` holds a character DOS rejects in a file name
/// (* ? control characters " | + , : ; < = > [ ]); a drive colon is allowed.
bool hasBadNameCharacter(std::string_view dosPath);
/// True for a character DOS rejects in a file name.
bool isBadNameCharacter(unsigned char c);

/// The DOS code for an errno value of a file operation (the one table of the mapping).
/// `parentMissing` turns ENOENT into "Path not found" instead of "File not found";
/// `otherCode` is the code of an errno value the table does not name (a rename refused
/// for another reason is "Illegal function call").
int dosCodeForErrno(int errnoValue, bool parentMissing, int otherCode = dos::kDeviceIoError);

/// Raises the failure of platform call `call` on `hostPath` that failed with `errnoValue`:
/// its DOS code from the table (as `dosCodeForErrno` maps it), and what failed, for the
/// person who reads the report.
[[noreturn]] void raiseCallFailure(int errnoValue, bool parentMissing, unsigned location,
                                   const char* call, const std::string& hostPath,
                                   int otherCode = dos::kDeviceIoError);
/// Raises the DOS layer's own refusal `errorCode` of `call` on `hostPath` (no errno).
[[noreturn]] void raiseRefusal(int errorCode, unsigned location, const char* call,
                               const std::string& hostPath);

/// The DOS file services: open, read, write, append, close, delete and rename of files
/// named by DOS path texts. Every failure raises `RunFailure` with its DOS code and the
/// location the calling step passes in. Channels are small numbers, valid until closed.
class DosFiles {
 public:
  explicit DosFiles(Platform& platform) : platform_(platform), names_(platform) {}
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  int openRead(std::string_view dosPath, unsigned location);
  /// Opens a file that must be a plain file (a flow file): a symbolic link is not followed
  /// and a FIFO not waited on; anything but a plain file is code 75.
  int openReadPlain(std::string_view dosPath, unsigned location);
  /// The same with a symbolic link followed (the control file): what it leads to must be a
  /// plain file, never waited on.
  int openReadPlainFollowing(std::string_view dosPath, unsigned location);
  /// What fstat says of the file open on `channel`.
  PathInfo statOpen(int channel, unsigned location);
  /// Creates the file or empties it.
  int openWrite(std::string_view dosPath, unsigned location);
  /// Creates a missing file. Writing starts at the end, or at the first Ctrl-Z within the
  /// last 128 bytes: the first byte written there cuts the file at the Ctrl-Z. An append
  /// that writes nothing leaves the file as it was.
  int openAppend(std::string_view dosPath, unsigned location);
  /// Opens a plain file that exists for writing at its end, each write there whoever else
  /// writes the file (O_APPEND): a link, a FIFO or a directory is code 75, as for
  /// openReadPlain, and a missing file is not made.
  int openAppendPlain(std::string_view dosPath, unsigned location);
  /// The same, but nothing, without a failure, when the system refuses the open for want of
  /// permission (a file of another user that the directory still lets us replace).
  std::optional<int> openAppendPlainIfAllowed(std::string_view dosPath, unsigned location);
  /// Truncates the file open on `channel` to `length` bytes.
  void truncate(int channel, std::uint64_t length, unsigned location);
  /// Creates a file that must not exist yet (code 58 when it does, whatever its case).
  int createNew(std::string_view dosPath, unsigned location);
  /// The same for a name another program may hold (a busy flag): nothing, without a
  /// failure, when the name exists in any case or is made by someone else between the look
  /// and the create. Any other failure raises.
  std::optional<int> tryCreateNew(std::string_view dosPath, unsigned location);
  /// Makes `dosPath` a second name of the file `fromHostPath`, under the same rules: false
  /// when the name exists in any case or is made meanwhile, true when linked. Any other
  /// failure is returned as its errno in `error` (the file system may have no links).
  bool tryLinkNew(const std::string& fromHostPath, std::string_view dosPath, unsigned location,
                  int& error);

  /// Reads up to `count` bytes; 0 at the end of the file.
  std::size_t read(int channel, char* buffer, std::size_t count, unsigned location);
  /// Every byte from the current position to the physical end (of a channel opened as a
  /// plain file, found without a read of nothing after it).
  std::string readRest(int channel, unsigned location);
  void write(int channel, std::string_view bytes, unsigned location);
  void close(int channel, unsigned location);
  /// Writes `bytes` and closes the channel, also when the write failed; the first failure
  /// raises.
  void writeAndClose(int channel, std::string_view bytes, unsigned location);
  /// Gives the file open on `channel` the owner, group and permission bits of the file
  /// `modelDosPath` (a file it is about to replace), as far as the process may: an owner it
  /// may not give is left as it is, and then the group as well when that is refused too.
  /// Nothing happens when the model is gone. Any other failure raises.
  void keepOwnerAndMode(int channel, std::string_view modelDosPath, unsigned location);
  /// Waits until what was written to the channel is on the disk.
  void sync(int channel, unsigned location);
  /// Waits until the names of the directory that holds `dosPath` are on the disk.
  void syncDirectoryOf(std::string_view dosPath, unsigned location);
  bool isOpen(int channel) const { return channels_.count(channel) != 0; }
  /// True for an open channel that was opened for reading.
  bool isReadable(int channel) const {
    auto open = channels_.find(channel);
    return open != channels_.end() && open->second.readable;
  }
  /// Closes every open channel, ignoring failures (the error trap's last step).
  void closeAll();

  /// Deletes one file (53 when there is none).
  void remove(std::string_view dosPath, unsigned location);
  /// Deletes a file that may be gone already: false when there was none. Any other
  /// failure raises.
  bool removeIfPresent(std::string_view dosPath, unsigned location);
  /// For the error trap and the repairs: deletes a file, open or not, and never raises.
  /// 0, or the errno of the unlink (ENOENT when there was none).
  int removeQuietly(std::string_view dosPath);
  /// Renames a file; never replaces an existing one (58, also for a name that differs from
  /// an existing one only in case).
  void rename(std::string_view fromDos, std::string_view toDos, unsigned location);
  /// Renames a file to the very host name `toHostPath`, which may differ only in case from
  /// another file beside it (a disk that keeps case holds both). False, with nothing
  /// changed, when that name is taken: the refusal is the file system's own, made at once
  /// with the rename, so a file that took the name meanwhile is never replaced.
  bool renameToExactName(std::string_view fromDos, const std::string& toHostPath,
                         unsigned location);
  /// Renames a temporary over the file it stands for, replacing it atomically.
  void replace(std::string_view fromDos, std::string_view toDos, unsigned location);

  /// The host path a DOS path names, for paths that leave the system (flow-file entries,
  /// archiver command lines).
  std::string exportedPath(std::string_view dosPath) { return resolve(dosPath).path; }
  /// What `dosPath` names on the host, found through the shared name index.
  HostPath resolve(std::string_view dosPath) { return resolveHostPath(platform_, names_, dosPath); }
  /// An outside program (the archiver) may have created or removed the file `dosPath`
  /// names: its directory's names are brought up to date for that name alone.
  void noteChanged(std::string_view dosPath);
  Platform& platform() { return platform_; }
  /// The directory names shared with the FileFinder built on these services.
  NameIndex& names() { return names_; }

 private:
  struct Channel {
    int handle = -1;
    std::string hostPath;
    bool appendPending = false;  // the cut at a Ctrl-Z is still to be made
    std::uint64_t appendAt = 0;
    bool readable = false;
    bool writable = false;
    bool plainFile = false;  // opened only if a plain file: a short read is its end
  };
  int open(std::string_view dosPath, OpenMode mode, unsigned location, Channel channel);
  /// Raises what a failed open of `host` in `mode` means: code 75 for what is no plain file
  /// where only one may be opened, else the code of `error`.
  [[noreturn]] void raiseOpenFailure(const HostPath& host, OpenMode mode, int error,
                                     unsigned location);
  void positionForAppend(Channel& channel, unsigned location);
  Channel& channelFor(int channel, unsigned location);
  void refuseIfOpen(const std::string& hostPath, unsigned location, const char* call) const;
  /// Resolves a name to open, create, rename or delete: code 64 for a bad name.
  HostPath resolveName(std::string_view dosPath, unsigned location, const char* call);
  int addChannel(const std::string& hostPath, Channel channel);
  void noteAdded(const std::string& hostPath);
  void noteRemoved(const std::string& hostPath);

  Platform& platform_;
  NameIndex names_;
  std::map<int, Channel> channels_;
  int nextChannel_ = 1;
};

}  // namespace netbaler
