#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/staged_files.h"
#include "zip/zip_format.h"

namespace netbaler {

/// What one call of the bundled ZIP archiver asks of an archive.
struct ZipUpdate {
  std::string archive;             // DOS spelling or host path
  std::vector<std::string> files;  // the same
  bool move = false;  // each file is removed once the archive holding it is on the disk
  /// The names the files are stored under, when not their own (one for each file).
  std::vector<std::string> memberNames;
  /// The archive and the files are host paths already, as found on the disk (ZipBatch).
  bool hostPaths = false;
};

/// Why a call failed: the platform call, the host path and its errno value, or for an
/// archive that is not intact or a file it cannot take, `damage` saying why.
using ZipFailure = FileFailure;

/// Adds each file to the ZIP archive (created when missing). A member of the same name
/// (in any case) is never replaced: with the same bytes the file counts as added, with
/// other bytes the call fails. The new archive is written beside the old one, synced and
/// renamed over it, so that the archive on the disk is whole at every instant; only then
/// are moved files removed. On failure the archive and the files are as they were (unless
/// removing a moved file is what failed). What ZIP's 32-bit fields cannot hold (an archive
/// past 4 GiB, 65,535 members) is refused: no ZIP64 is written.
bool updateZip(Platform& platform, const ZipUpdate& update, ZipFailure& failure);

/// The members of the archive at the host path `archivePath`: none when it does not exist
/// or is empty. False for a read error or an archive that is not intact.
bool scanZip(Platform& platform, const std::string& archivePath, std::vector<ZipMember>& members,
             ZipFailure& failure);

/// The listing of an archive's members.
bool listZip(Platform& platform, const std::string& archive, std::string& listing,
             ZipFailure& failure);

/// Files moved into ZIP archives over a stretch of a run: each archive is written to one
/// file that grows with every file (the old archive's members copied once, at the first
/// file) and put in place once, by commit(): a temporary renamed over the old archive, or
/// for a new archive a file with no name that the commit names. Until the commit the
/// archives and the files are as they were; a batch dropped without a commit leaves nothing
/// of what it wrote.
class ZipBatch {
 public:
  explicit ZipBatch(Platform& platform) : platform_(platform) {}
  ~ZipBatch();
  ZipBatch(const ZipBatch&) = delete;
  ZipBatch& operator=(const ZipBatch&) = delete;

  /// Moves the files of `update` into its archive, by the rules of updateZip; they wait
  /// for the commit.
  bool add(const ZipUpdate& update, ZipFailure& failure);
  /// Puts every archive in place (commitStagedFiles): the renames over the old archives
  /// after a wait, the names of the new ones, one more wait, and only then the files moved
  /// in are removed.
  /// `changed` gets the host paths of what changed.
  bool commit(std::vector<std::string>& changed, ZipFailure& failure);
  /// What the last file `add` moved in was when it was read: what fstat said of it.
  const FileIdentity& lastRead() const { return lastRead_; }
  bool empty() const { return archives_.empty(); }
  /// True when the archive of `hostPath` is being filled.
  bool holdsArchive(const std::string& hostPath) const;
  /// True when an archive being filled is named `name`, in any case, in `hostDir`.
  bool holdsArchiveNamed(const std::string& hostDir, std::string_view name) const;
  /// The size the archive of `hostPath` will have on the disk when committed; 0 when it is
  /// not being filled.
  std::uint64_t stagedSize(const std::string& hostPath) const;
  /// The same for the archive named `name`, in any case, in `hostDir`.
  std::uint64_t stagedSizeNamed(const std::string& hostDir, std::string_view name) const;

 private:
  // The file written, its archive and the files moved in; the central directory is written
  // at the commit.
  struct Staged : StagedFile {
    std::vector<ZipMember> members;
    std::uint64_t written = 0;  // bytes of members written
  };
  bool stage(const std::string& archivePath, Staged& staged, ZipFailure& failure);

  Platform& platform_;
  FileIdentity lastRead_;
  std::vector<Staged> archives_;
};

}  // namespace netbaler
