#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace netbaler {

/// What one call of a bundled archiver asks of an archive.
struct ArchiveUpdate {
  std::string archive;             // DOS spelling or host path
  std::vector<std::string> files;  // the same
  bool move = false;  // each file is removed once the archive holding it is on the disk
};

/// Why a call failed: the platform call, the host path and its errno value, or for an
/// archive that is not intact, `damage` saying where.
struct ArcFailure {
  std::string call;
  std::string path;
  int errnoValue = 0;
  std::string damage;
};

/// The failure of opening `path` as a plain file (OpenMode::readPlain) with `errnoValue`:
/// a symbolic link, a FIFO, a device or a directory is said to be no plain file.
ArcFailure openFailure(const std::string& path, int errnoValue);

/// The one line a failure is reported with: "pkpak: rename /out/0000FFFC.TU1.1234.tmp: No
/// space left on device".
std::string failureLine(const std::string& program, const ArcFailure& failure);

/// Adds each file to the archive (created when missing), replacing a member of the same
/// name. The new archive is written beside the old one, synced and renamed over it; only
/// then are moved files removed. On failure the archive and the files are as they were
/// (unless removing a moved file is what failed).
bool updateArchive(Platform& platform, const ArchiveUpdate& update, ArcFailure& failure);

/// The listing of an archive's members.
bool listArchive(Platform& platform, const std::string& archive, std::string& listing,
                 ArcFailure& failure);

}  // namespace netbaler
