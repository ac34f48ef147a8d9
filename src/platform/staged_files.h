#pragma once

#include <string>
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

/// A file written to a temporary beside it and not yet in place: `closing` is what the
/// temporary still lacks, `moved` the files to remove once the file is on the disk.
struct StagedFile {
  std::string path;
  std::string temporary;
  int handle = -1;
  std::string closing;
  std::vector<std::string> moved;
};

/// Closes the temporary of `staged`, if open, and removes it, if there.
void dropStagedFile(Platform& platform, StagedFile& staged);

/// Puts every staged file in place: each temporary gets its closing bytes and is closed,
/// one wait until all written is on the disk, the renames over the old files, one more
/// wait, and only then the files moved in are removed. `changed` gets the host paths of
/// what changed. On a failure before the renames every temporary is dropped.
bool commitStagedFiles(Platform& platform, std::vector<StagedFile>& files,
                       std::vector<std::string>& changed, FileFailure& failure);

}  // namespace netbaler
