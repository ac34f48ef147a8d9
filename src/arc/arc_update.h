#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arc/arc_format.h"
#include "platform/platform.h"
#include "platform/staged_files.h"

namespace netbaler {

/// What one call of a bundled archiver asks of an archive.
struct ArchiveUpdate {
  std::string archive;             // DOS spelling or host path
  std::vector<std::string> files;  // the same
  bool move = false;  // each file is removed once the archive holding it is on the disk
  /// The names the files are stored under, when not their own (one for each file).
  std::vector<std::string> memberNames;
  /// The archive and the files are host paths already, as found on the disk: they are not
  /// looked up again (ArchiveBatch).
  bool hostPaths = false;
};

/// Why a call failed: the platform call, the host path and its errno value, or for an
/// archive that is not intact, `damage` saying where.
using ArcFailure = FileFailure;

/// Adds each file to the archive (created when missing), replacing a member of the same
/// name. The new archive is written beside the old one, synced and renamed over it; only
/// then are moved files removed. On failure the archive and the files are as they were
/// (unless removing a moved file is what failed).
bool updateArchive(Platform& platform, const ArchiveUpdate& update, ArcFailure& failure);

/// The listing of an archive's members.
bool listArchive(Platform& platform, const std::string& archive, std::string& listing,
                 ArcFailure& failure);

/// What tells the bytes of one member from another's under the same name.
struct MemberContents {
  std::uint32_t originalSize = 0;
  std::uint32_t storedSize = 0;
  std::uint16_t crc = 0;
  std::uint8_t method = 0;

  static MemberContents of(const ArcMember& member) {
    return {member.originalSize, member.storedSize, member.crc,
            static_cast<std::uint8_t>(member.method)};
  }
  bool operator==(const MemberContents&) const = default;
};

/// Files moved into archives over a stretch of a run: each archive is written to one file
/// that grows with every file, and put in place once, by commit(): a temporary renamed over
/// the old archive, or for a new archive a file with no name that the commit names. Until
/// the commit the archives and the files are as they were; a batch dropped without a commit
/// leaves nothing of what it wrote. Adding a file to an archive of many members so costs one
/// copy of the archive in all, not one per file, and many archives share the waits for the
/// disk.
class ArchiveBatch {
 public:
  explicit ArchiveBatch(Platform& platform) : platform_(platform) {}
  ~ArchiveBatch();
  ArchiveBatch(const ArchiveBatch&) = delete;
  ArchiveBatch& operator=(const ArchiveBatch&) = delete;

  /// Moves the files of `update` into its archive, by the rules of updateArchive; they
  /// wait for the commit.
  bool add(const ArchiveUpdate& update, ArcFailure& failure);
  /// Puts every archive in place (commitStagedFiles): the renames over the old archives
  /// after a wait, the names of the new ones, one more wait, and only then the files moved
  /// in are removed.
  /// `changed` gets the host paths of what changed.
  bool commit(std::vector<std::string>& changed, ArcFailure& failure);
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
  // The file written, its archive and the files moved in; the end mark is written at the
  // commit.
  struct Staged : StagedFile {
    std::uint64_t written = 0;  // bytes written, without the end mark
    // A member's name in upper case to what the first member of that name holds: all a
    // file moved in under a name taken is checked against (a hub's archive keeps one entry
    // a packet, so no more than that).
    std::unordered_map<std::string, MemberContents> byName;
  };
  bool stage(const std::string& archivePath, Staged& staged, ArcFailure& failure);
  /// The host path with its last component in upper case: the key archives are found by
  /// without regard to the case of their names.
  static std::string foldedPath(const std::string& hostPath);

  Platform& platform_;
  FileIdentity lastRead_;
  std::vector<Staged> archives_;
  // An archive's host path to its place in `archives_`, and the folded paths staged (a
  // count: two spellings of one name may both be filled).
  std::unordered_map<std::string, std::size_t> byPath_;
  std::unordered_map<std::string, std::size_t> byFoldedPath_;
};

}  // namespace netbaler
