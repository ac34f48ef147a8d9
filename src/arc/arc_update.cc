#include "arc/arc_update.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>

#include "arc/arc_format.h"
#include "arc/archive_append.h"
#include "arc/archive_on_disk.h"
#include "dosfile/dos_files.h"
#include "text/ascii.h"

namespace netbaler {

namespace {

// Returns false so that a caller can record the failure and return in one statement. The empty
// damage text makes failureLine print the errno's message.
bool fail(ArcFailure& failure, const char* call, const std::string& path, int errnoValue) {
  failure = ArcFailure{call, path, errnoValue, ""};
  return false;
}

std::string baseNameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// Writes the pieces of the new archive to the file open as `handle`.
bool writePieces(Platform& platform, ArchiveOnDisk& oldArchive,
                 const std::vector<ArchivePiece>& pieces, int handle, const std::string& path,
                 ArcFailure& failure) {
  // The offsets in the pieces count from the start of `oldArchive`, so they must come from a scan
  // of that same archive.
  for (const ArchivePiece& piece : pieces) {
    if (piece.fromArchive) {
      if (!oldArchive.copyTo(piece.offset, piece.size, handle, path, failure)) {
        return false;
      }
    } else if (int error = platform.writeFile(handle, piece.bytes.data(), piece.bytes.size())) {
      return fail(failure, "write", path, error);
    }
  }
  return true;
}

/// Puts the new archive in place of the old one in one step: written to a temporary beside
/// it, synced, renamed over it and the directory synced.
bool replaceArchive(Platform& platform, const std::string& path, ArchiveOnDisk& oldArchive,
                    const std::vector<ArchivePiece>& pieces, ArcFailure& failure) {
  std::string tempPath;
  int handle = -1;
  if (!createTemporaryBeside(platform, path, tempPath, handle, failure)) {
    return false;
  }
  const bool written = writePieces(platform, oldArchive, pieces, handle, tempPath, failure);
  return putTemporaryInPlace(platform, handle, tempPath, path, written, failure);
}

/// The archive entry of the file at `path`, named by its 8.3 name and stamped with its
/// modification time (`lookFirst` as for readPlainFile).
bool encodeFile(Platform& platform, const std::string& path, bool lookFirst,
                const std::string& memberName, std::string& entry, PathInfo& info,
                ArcFailure& failure) {
  std::string original;
  if (!readPlainFile(platform, path, lookFirst, original, info, failure)) {
    return false;
  }
  entry = encodeMember(arcMemberName(memberName.empty() ? baseNameOf(path) : memberName), original,
                       dosDate(info.modified), dosTime(info.modified));
  return true;
}

const ArcMember* memberNamed(const std::vector<ArcMember>& members, const std::string& name) {
  for (const ArcMember& member : members) {
    if (ascii::equalsIgnoringCase(member.name, name)) {
      return &member;
    }
  }
  return nullptr;
}

bool sameContents(const ArcMember& a, const ArcMember& b) {
  return MemberContents::of(a) == MemberContents::of(b);
}

}  // namespace

bool updateArchive(Platform& platform, const ArchiveUpdate& update, ArcFailure& failure) {
  // One index for every path: the archive and its files share a directory, read once.
  NameIndex names(platform);
  std::string archivePath = resolveHostPath(platform, names, update.archive).path;
  std::vector<std::string> filePaths;
  // Entries stay where they are made: the members below are views into them.
  std::deque<std::string> entries;
  for (const std::string& file : update.files) {
    filePaths.push_back(resolveHostPath(platform, names, file).path);
    std::string name = update.memberNames.size() > filePaths.size() - 1
                           ? update.memberNames[filePaths.size() - 1]
                           : std::string();
    PathInfo read;
    if (!encodeFile(platform, filePaths.back(), true, name, entries.emplace_back(), read,
                    failure)) {
      return false;
    }
  }
  ArchiveOnDisk oldArchive(platform, archivePath);
  std::vector<ArcMember> members;
  if (!oldArchive.scan(members, failure)) {
    return false;
  }
  bool changed = false;
  bool replaces = false;  // a member is replaced, not only added at the end
  const std::size_t kept = members.size();
  for (const std::string& entry : entries) {
    ArcMember added = memberOfEntry(entry);
    const ArcMember* held = memberNamed(members, added.name);
    if (update.move && held != nullptr) {
      // A file moved in never replaces a member: one of the same bytes is there already
      // (an earlier call was cut short before it removed the file); other bytes under the
      // same name would be mail lost.
      if (!sameContents(*held, added)) {
        failure = ArcFailure{"add", archivePath, 0,
                             "member " + added.name + " already holds other bytes"};
        return false;
      }
      continue;
    }
    replaces = replaces || held != nullptr;
    putMember(members, added);
    changed = true;
  }
  // Only added at the end of an intact archive that has the mode a new one would get:
  // appended in place, not copied.
  if (changed && !replaces && oldArchive.endMarkAtEnd() >= 0 &&
      oldArchive.permissions() == platform.newFilePermissions()) {
    std::string added;
    for (std::size_t at = kept; at < members.size(); ++at) {
      added += members[at].entry;
    }
    AppendTarget target{archivePath, static_cast<std::uint64_t>(oldArchive.endMarkAtEnd()),
                        oldArchive.size(), oldArchive.inode()};
    if (!appendToArchive(platform, target, added, failure)) {
      return false;
    }
  } else if (changed && !oldArchive.exists()) {
    // A new archive is made under its own name: one wait for the disk, not two. Should it
    // be cut short, the files stay, and a reader finds no archive in what is there.
    if (!writeNewFile(platform, archivePath, composeArchive(members), failure)) {
      return false;
    }
  } else if (changed &&
             !replaceArchive(platform, archivePath, oldArchive, archivePieces(members), failure)) {
    return false;
  }
  if (update.move) {
    for (const std::string& path : filePaths) {
      if (int error = platform.unlinkFile(path)) {
        return fail(failure, "unlink", path, error);
      }
    }
  }
  return true;
}

bool listArchive(Platform& platform, const std::string& archive, std::string& listing,
                 ArcFailure& failure) {
  std::string archivePath = resolveHostPath(platform, archive).path;
  std::string bytes;
  PathInfo info;
  if (!readPlainFile(platform, archivePath, true, bytes, info, failure)) {
    return false;
  }
  std::vector<ArcMember> members;
  std::string problem;
  if (!parseArchive(bytes, members, problem)) {
    failure = ArcFailure{"read", archivePath, 0, "damaged archive: " + problem};
    return false;
  }
  listing = listingText(members);
  return true;
}

}  // namespace netbaler

namespace netbaler {

ArchiveBatch::~ArchiveBatch() {
  for (Staged& staged : archives_) {
    dropStagedFile(platform_, staged);
  }
}

// The staged file gets the old archive's members, without its end mark; a new archive is
// written with no name until the commit names it.
bool ArchiveBatch::stage(const std::string& archivePath, Staged& staged, ArcFailure& failure) {
  staged.path = archivePath;
  ArchiveOnDisk oldArchive(platform_, archivePath);
  std::vector<ArcMember> members;
  if (!oldArchive.scan(members, failure)) {
    return false;
  }
  if (!openStagedFile(platform_, staged, !oldArchive.exists(), failure)) {
    return false;
  }
  std::vector<ArchivePiece> pieces = archivePieces(members);
  pieces.pop_back();
  if (!writePieces(platform_, oldArchive, pieces, staged.handle, staged.writtenTo(), failure)) {
    dropStagedFile(platform_, staged);
    return false;
  }
  for (const ArchivePiece& piece : pieces) {
    staged.written += piece.fromArchive ? piece.size : piece.bytes.size();
  }
  for (const ArcMember& member : members) {
    staged.byName.emplace(ascii::upperCased(member.name), MemberContents::of(member));
  }
  return true;
}

bool ArchiveBatch::add(const ArchiveUpdate& update, ArcFailure& failure) {
  auto hostPathOf = [&](const std::string& path) {
    return update.hostPaths ? path : resolveHostPath(platform_, path).path;
  };
  std::string archivePath = hostPathOf(update.archive);
  auto known = byPath_.find(archivePath);
  if (known == byPath_.end()) {
    Staged fresh;
    if (!stage(archivePath, fresh, failure)) {
      return false;
    }
    archives_.push_back(std::move(fresh));
    known = byPath_.emplace(archivePath, archives_.size() - 1).first;
    ++byFoldedPath_[foldedPath(archivePath)];
  }
  Staged* staged = &archives_[known->second];
  for (std::size_t i = 0; i < update.files.size(); ++i) {
    std::string path = hostPathOf(update.files[i]);
    std::string name = i < update.memberNames.size() ? update.memberNames[i] : std::string();
    std::string entry;
    PathInfo read;
    // Opened at once: what fstat says of the file opened is what the commit holds the file
    // on the disk to before it removes it.
    if (!encodeFile(platform_, path, false, name, entry, read, failure)) {
      return false;
    }
    const ArcMember added = memberOfEntry(entry);
    std::string folded = ascii::upperCased(added.name);
    auto held = staged->byName.find(folded);
    if (held != staged->byName.end()) {
      if (held->second != MemberContents::of(added)) {
        failure = ArcFailure{"add", archivePath, 0,
                             "member " + added.name + " already holds other bytes"};
        return false;
      }
    } else {
      if (int error = platform_.writeFile(staged->handle, entry.data(), entry.size())) {
        return fail(failure, "write", staged->writtenTo(), error);
      }
      staged->written += entry.size();
      staged->byName.emplace(std::move(folded), MemberContents::of(added));
    }
    staged->moved.push_back({path, FileIdentity::of(read)});
    lastRead_ = staged->moved.back().read;
  }
  return true;
}

bool ArchiveBatch::holdsArchive(const std::string& hostPath) const {
  return byPath_.count(hostPath) != 0;
}

bool ArchiveBatch::holdsArchiveNamed(const std::string& hostDir, std::string_view name) const {
  std::string path = hostDir;
  path += '/';
  path += name;
  return byFoldedPath_.count(foldedPath(path)) != 0;
}

std::string ArchiveBatch::foldedPath(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  const std::size_t leaf = slash == std::string::npos ? 0 : slash + 1;
  return hostPath.substr(0, leaf) + ascii::upperCased(std::string_view(hostPath).substr(leaf));
}

std::uint64_t ArchiveBatch::stagedSize(const std::string& hostPath) const {
  for (const Staged& s : archives_) {
    if (s.path == hostPath) {
      return s.written + 2;  // and the end mark
    }
  }
  return 0;
}

std::uint64_t ArchiveBatch::stagedSizeNamed(const std::string& hostDir,
                                            std::string_view name) const {
  const std::string folded = foldedPath(hostDir + "/" + std::string(name));
  for (const Staged& s : archives_) {
    if (foldedPath(s.path) == folded) {
      return s.written + 2;  // and the end mark
    }
  }
  return 0;
}

bool ArchiveBatch::commit(std::vector<std::string>& changed, ArcFailure& failure) {
  std::vector<StagedFile> files;
  files.reserve(archives_.size());
  for (Staged& staged : archives_) {
    staged.closing.assign("\x1A\x00", 2);  // the end mark
    files.push_back(std::move(static_cast<StagedFile&>(staged)));
  }
  archives_.clear();
  byPath_.clear();
  byFoldedPath_.clear();
  return commitStagedFiles(platform_, files, changed, failure);
}

}  // namespace netbaler
