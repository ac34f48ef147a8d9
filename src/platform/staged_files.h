#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace netbaler {

/// Why a call on files failed: the platform call, the host path and its errno value, or for
/// a file that is not what it should be (an archive not intact, a file it cannot take),
/// `damage` saying why.
struct FileFailure {
  std::string call;
  std::string path;
  int errnoValue = 0;
  std::string damage;
};

/// The failure of opening `path` as a plain file (OpenMode::readPlain) with `errnoValue`:
/// a symbolic link, a FIFO, a device or a directory is said to be no plain file.
FileFailure openFailure(const std::string& path, int errnoValue);

/// Every byte of the plain file at `path` (no link followed, no FIFO waited on); `info` is
/// what fstat said of the file opened, the very file read. With `lookFirst` (the archivers
/// run on their own) the file is looked up before it is opened, and one that is not there is
/// reported as that look found it ("stat"), as they always have.
bool readPlainFile(Platform& platform, const std::string& path, bool lookFirst, std::string& bytes,
                   PathInfo& info, FileFailure& failure);

/// The one line a failure is reported with by a bundled archiver: "pkpak: rename
/// /out/0000FFFC.TU1.1234.tmp: No space left on device".
std::string failureLine(const std::string& program, const FileFailure& failure);

/// Creates a temporary beside `path`, named `<path>.<pid>.tmp` or, when another has that
/// name, `<path>.<pid>-<n>.tmp`, with the permissions the umask gives a new file.
bool createTemporaryBeside(Platform& platform, const std::string& path, std::string& tempPath,
                           int& handle, FileFailure& failure);

/// Puts one temporary in place of `path` once all its bytes are written (`written` false
/// when writing them failed): its data synced, closed, renamed over `path` and the directory
/// synced, so that the old file goes only when the new one is on the disk. On failure the
/// temporary is removed and `path` is as it was.
bool putTemporaryInPlace(Platform& platform, int handle, const std::string& tempPath,
                         const std::string& path, bool written, FileFailure& failure);

/// Makes `path`, which must not exist, holding `bytes`, with one wait for the disk where a
/// temporary and its rename need two: created exclusively under its own name (no link
/// followed, no file of another taken), written, its data synced, closed, and its directory
/// synced, so that name and bytes are on the disk when it returns true. A failure before the
/// data is synced removes the file. A crash before then can leave it under its name empty,
/// or on a file system that writes data before the sync, cut short: whatever it is made from
/// must stay until this returns true, and a reader must take such a file for no archive.
bool writeNewFile(Platform& platform, const std::string& path, std::string_view bytes,
                  FileFailure& failure);

/// What stat says of a file that changes when another program writes to it or puts
/// another file in its place.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;

  static FileIdentity of(const PathInfo& info) {
    return {info.device, info.inode, info.size, info.mtimeNs};
  }
  bool operator==(const FileIdentity&) const = default;
};

/// A file moved into a staged file, and what it was when it was read (what fstat said of the
/// file opened to read it). A batch keeps one for every file it takes until the commit, so it
/// keeps no more than the commit compares.
struct MovedFile {
  std::string path;
  FileIdentity read;
};

/// A file written beside `path` and not yet in place: to a temporary that replaces the old
/// file, or, for a file that is new, to a file with no name (`unnamed`) that gets `path`
/// as its one name. `closing` is what it still lacks, `moved` the files to remove once the
/// file is on the disk.
struct StagedFile {
  std::string path;
  std::string temporary;
  bool unnamed = false;
  int handle = -1;
  std::string closing;
  std::deque<MovedFile> moved;  // grows without copying what it holds

  /// The path its bytes are written to, for a failure's report.
  const std::string& writtenTo() const { return unnamed ? path : temporary; }
};

/// Opens the file the staged `path` is written to: for a file that does not exist
/// (`isNew`), one with no name in its directory, so that nothing shows under its name
/// before the commit; for one that does, or where the file system makes no unnamed files,
/// a temporary beside it (`createTemporaryBeside`).
bool openStagedFile(Platform& platform, StagedFile& staged, bool isNew, FileFailure& failure);

/// Closes the file of `staged`, if open, and removes its temporary, if there.
void dropStagedFile(Platform& platform, StagedFile& staged);

/// Puts every staged file in place: each gets its closing bytes, a temporary is closed;
/// when any file replaces an old one, a wait until all written is on the disk (the old
/// file holds mail until the new one is there); the renames over the old files and the
/// names of the new ones; one more wait; and only then the files moved in are removed: each
/// one that is still the file that was read (another program that wrote to it since gave
/// it mail the staged file lacks, so it stays). A new file may so show under its name
/// before its bytes are on the disk: a crash before the last wait leaves it cut short,
/// empty or zeros while every file moved into it stays. `changed` gets the host paths of
/// what changed. On a failure before the names every file not yet in place is dropped.
bool commitStagedFiles(Platform& platform, std::vector<StagedFile>& files,
                       std::vector<std::string>& changed, FileFailure& failure);

}  // namespace netbaler
