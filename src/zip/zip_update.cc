#include "zip/zip_update.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dosfile/dos_files.h"
#include "text/ascii.h"

namespace netbaler {

namespace {

constexpr std::size_t kCopyBuffer = 1 << 16;

bool fail(ZipFailure& failure, const char* call, const std::string& path, int errnoValue) {
  failure = ZipFailure{call, path, errnoValue, ""};
  return false;
}

bool refuse(ZipFailure& failure, const std::string& path, std::string why) {
  failure = ZipFailure{"add", path, 0, std::move(why)};
  return false;
}

/// Reads `count` bytes at `offset` of the file open as `handle` into `bytes`.
bool readAt(Platform& platform, int handle, const std::string& path, std::uint64_t offset,
            std::size_t count, std::string& bytes, ZipFailure& failure) {
  if (int error = platform.seekFile(handle, offset)) {
    return fail(failure, "lseek", path, error);
  }
  bytes.assign(count, '\0');
  std::size_t have = 0;
  while (have < count) {
    std::size_t got = 0;
    if (int error = platform.readFile(handle, bytes.data() + have, count - have, got)) {
      return fail(failure, "read", path, error);
    }
    if (got == 0) {
      return fail(failure, "read", path, EIO);  // shorter than stat said: it shrank
    }
    have += got;
  }
  return true;
}

/// An archive on the disk: its central directory read, the bytes before it (the members'
/// headers and data) copied into a new archive without passing through memory whole.
class ZipOnDisk {
 public:
  ZipOnDisk(Platform& platform, std::string path) : platform_(platform), path_(std::move(path)) {}
  ~ZipOnDisk() {
    if (handle_ >= 0) {
      platform_.closeFile(handle_);
    }
  }
  ZipOnDisk(const ZipOnDisk&) = delete;
  ZipOnDisk& operator=(const ZipOnDisk&) = delete;

  /// The members, none when the archive does not exist or is empty. False for a read error
  /// or an archive that is not intact.
  bool scan(std::vector<ZipMember>& members, ZipFailure& failure) {
    members.clear();
    PathInfo info;
    int error = platform_.statPath(path_, info);
    if (error == ENOENT) {
      return true;
    }
    if (error) {
      return fail(failure, "stat", path_, error);
    }
    exists_ = true;
    if (int openError = platform_.openFile(path_, OpenMode::readPlain, handle_)) {
      handle_ = -1;
      failure = openFailure(path_, openError);
      return false;
    }
    if (info.size == 0) {
      return true;
    }
    std::size_t tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(info.size, kZipEndRecordSize + 0xFFFF));
    std::string tail;
    if (!readAt(platform_, handle_, path_, info.size - tailSize, tailSize, tail, failure)) {
      return false;
    }
    ZipDirectory directory;
    std::string problem;
    std::string records;
    if (!readZipEndRecord(tail, info.size, directory, problem) ||
        !readAt(platform_, handle_, path_, directory.offset, directory.size, records, failure) ||
        !parseZipDirectory(records, directory, members, problem)) {
      if (failure.call.empty()) {
        failure = ZipFailure{"read", path_, 0, "damaged archive: " + problem};
      }
      return false;
    }
    membersEnd_ = directory.offset;
    return true;
  }

  /// Whether `scan` found a file of the archive's name.
  bool exists() const { return exists_; }
  /// Where the members end and the central directory starts.
  std::uint64_t membersEnd() const { return membersEnd_; }

  /// Copies the bytes before the central directory to the file open as `handle`.
  bool copyMembers(int handle, const std::string& handlePath, ZipFailure& failure) {
    std::string piece;
    for (std::uint64_t at = 0; at < membersEnd_;) {
      std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBuffer, membersEnd_ - at));
      if (!readAt(platform_, handle_, path_, at, count, piece, failure)) {
        return false;
      }
      if (int error = platform_.writeFile(handle, piece.data(), piece.size())) {
        return fail(failure, "write", handlePath, error);
      }
      at += count;
    }
    return true;
  }

 private:
  Platform& platform_;
  std::string path_;
  int handle_ = -1;
  bool exists_ = false;
  std::uint64_t membersEnd_ = 0;
};

std::string leafOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const ZipMember* memberNamed(const std::vector<ZipMember>& members, std::string_view name) {
  for (const ZipMember& member : members) {
    if (ascii::equalsIgnoringCase(member.name, name)) {
      return &member;
    }
  }
  return nullptr;
}

/// The central directory's size with `members` in it.
std::uint64_t directorySize(const std::vector<ZipMember>& members) {
  std::uint64_t size = 0;
  for (const ZipMember& member : members) {
    size += member.central.size();
  }
  return size;
}

/// The entry of the file at `path`, to lie `at` bytes into its archive, stamped with the
/// file's modification time; refused when ZIP's 32-bit fields cannot hold it there
/// (`lookFirst` as for readPlainFile).
bool encodeFile(Platform& platform, const std::string& path, bool lookFirst,
                const std::string& memberName, std::uint64_t at, const std::string& archivePath,
                ZipEntry& entry, PathInfo& info, ZipFailure& failure) {
  std::string original;
  if (!readPlainFile(platform, path, lookFirst, original, info, failure)) {
    return false;
  }
  if (original.size() > kZipLargest || at > kZipLargest) {
    return refuse(
        failure, archivePath,
        "cannot take " + path + ": past 4 GiB, the most a ZIP archive holds without ZIP64");
  }
  entry = encodeZipEntry(memberName.empty() ? leafOf(path) : memberName, original,
                         zipDosDate(info.modified), zipDosTime(info.modified),
                         static_cast<std::uint32_t>(at));
  return true;
}

/// Whether `entry` may join `members` (whose entries end at `written`): false, with the
/// reason, when the archive would pass what ZIP's 32-bit fields and 16-bit count hold.
bool fitsArchive(const std::vector<ZipMember>& members, std::uint64_t written,
                 const ZipEntry& entry, const std::string& archivePath, ZipFailure& failure) {
  if (members.size() + 1 > kZipMostMembers) {
    return refuse(failure, archivePath,
                  "cannot take " + entry.member.name + ": " + std::to_string(kZipMostMembers) +
                      " members, the most a ZIP archive holds without ZIP64");
  }
  const std::uint64_t size = written + entry.local.size() + directorySize(members) +
                             entry.member.central.size() + kZipEndRecordSize;
  if (size > kZipLargest) {
    return refuse(failure, archivePath,
                  "cannot take " + entry.member.name +
                      ": the archive would pass 4 GiB, the most a ZIP archive holds without ZIP64");
  }
  return true;
}

/// What a file moved in does when its name is taken: with the same bytes it is in already
/// (an earlier call was cut short before it removed the file); other bytes under the same
/// name would be mail lost.
enum class NameCheck { add, present, refused };
NameCheck checkName(const std::vector<ZipMember>& members, const ZipEntry& entry,
                    const std::string& archivePath, ZipFailure& failure) {
  const ZipMember* held = memberNamed(members, entry.member.name);
  if (held == nullptr) {
    return NameCheck::add;
  }
  if (held->crc == entry.member.crc && held->originalSize == entry.member.originalSize) {
    return NameCheck::present;
  }
  refuse(failure, archivePath, "member " + entry.member.name + " already holds other bytes");
  return NameCheck::refused;
}

/// The central directory and end record that close an archive of `members`, whose
/// entries end at `written`.
std::string closingBytes(const std::vector<ZipMember>& members, std::uint64_t written) {
  std::string bytes;
  for (const ZipMember& member : members) {
    bytes += member.central;
  }
  return bytes + zipEndRecord(members.size(), static_cast<std::uint32_t>(bytes.size()),
                              static_cast<std::uint32_t>(written));
}

}  // namespace

bool updateZip(Platform& platform, const ZipUpdate& update, ZipFailure& failure) {
  NameIndex names(platform);
  auto hostPathOf = [&](const std::string& path) {
    return update.hostPaths ? path : resolveHostPath(platform, names, path).path;
  };
  const std::string archivePath = hostPathOf(update.archive);
  ZipOnDisk oldArchive(platform, archivePath);
  std::vector<ZipMember> members;
  if (!oldArchive.scan(members, failure)) {
    return false;
  }
  std::uint64_t written = oldArchive.membersEnd();
  std::vector<std::string> filePaths;
  std::string added;
  for (std::size_t i = 0; i < update.files.size(); ++i) {
    filePaths.push_back(hostPathOf(update.files[i]));
    ZipEntry entry;
    std::string name = i < update.memberNames.size() ? update.memberNames[i] : std::string();
    PathInfo read;
    if (!encodeFile(platform, filePaths.back(), true, name, written, archivePath, entry, read,
                    failure)) {
      return false;
    }
    NameCheck check = checkName(members, entry, archivePath, failure);
    if (check == NameCheck::refused) {
      return false;
    }
    if (check == NameCheck::add) {
      if (!fitsArchive(members, written, entry, archivePath, failure)) {
        return false;
      }
      written += entry.local.size();
      added += entry.local;
      members.push_back(std::move(entry.member));
    }
  }
  if (!added.empty()) {
    std::string tempPath;
    int handle = -1;
    if (!createTemporaryBeside(platform, archivePath, tempPath, handle, failure)) {
      return false;
    }
    std::string closing = closingBytes(members, written);
    bool done = oldArchive.copyMembers(handle, tempPath, failure);
    for (const std::string* piece : {&added, &closing}) {
      if (done) {
        if (int error = platform.writeFile(handle, piece->data(), piece->size())) {
          done = fail(failure, "write", tempPath, error);
        }
      }
    }
    if (!putTemporaryInPlace(platform, handle, tempPath, archivePath, done, failure)) {
      return false;
    }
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

bool scanZip(Platform& platform, const std::string& archivePath, std::vector<ZipMember>& members,
             ZipFailure& failure) {
  ZipOnDisk onDisk(platform, archivePath);
  return onDisk.scan(members, failure);
}

bool listZip(Platform& platform, const std::string& archive, std::string& listing,
             ZipFailure& failure) {
  ZipOnDisk onDisk(platform, resolveHostPath(platform, archive).path);
  std::vector<ZipMember> members;
  if (!onDisk.scan(members, failure)) {
    return false;
  }
  listing = zipListingText(members);
  return true;
}

ZipBatch::~ZipBatch() {
  for (Staged& staged : archives_) {
    dropStagedFile(platform_, staged);
  }
}

// The staged file gets the old archive's members; its central directory is written at the
// commit. A new archive is written with no name until the commit names it.
bool ZipBatch::stage(const std::string& archivePath, Staged& staged, ZipFailure& failure) {
  staged.path = archivePath;
  ZipOnDisk oldArchive(platform_, archivePath);
  if (!oldArchive.scan(staged.members, failure)) {
    return false;
  }
  if (!openStagedFile(platform_, staged, !oldArchive.exists(), failure)) {
    return false;
  }
  if (!oldArchive.copyMembers(staged.handle, staged.writtenTo(), failure)) {
    dropStagedFile(platform_, staged);
    return false;
  }
  staged.written = oldArchive.membersEnd();
  return true;
}

bool ZipBatch::add(const ZipUpdate& update, ZipFailure& failure) {
  auto hostPathOf = [&](const std::string& path) {
    return update.hostPaths ? path : resolveHostPath(platform_, path).path;
  };
  const std::string archivePath = hostPathOf(update.archive);
  auto staged = std::find_if(archives_.begin(), archives_.end(),
                             [&](const Staged& s) { return s.path == archivePath; });
  if (staged == archives_.end()) {
    Staged fresh;
    if (!stage(archivePath, fresh, failure)) {
      return false;
    }
    archives_.push_back(std::move(fresh));
    staged = std::prev(archives_.end());
  }
  for (std::size_t i = 0; i < update.files.size(); ++i) {
    std::string path = hostPathOf(update.files[i]);
    std::string name = i < update.memberNames.size() ? update.memberNames[i] : std::string();
    ZipEntry entry;
    PathInfo read;
    // Opened at once: what fstat says of the file opened is what the commit holds the file
    // on the disk to before it removes it.
    if (!encodeFile(platform_, path, false, name, staged->written, archivePath, entry, read,
                    failure)) {
      return false;
    }
    NameCheck check = checkName(staged->members, entry, archivePath, failure);
    if (check == NameCheck::refused) {
      return false;
    }
    if (check == NameCheck::add) {
      if (!fitsArchive(staged->members, staged->written, entry, archivePath, failure)) {
        return false;
      }
      if (int error = platform_.writeFile(staged->handle, entry.local.data(), entry.local.size())) {
        return fail(failure, "write", staged->writtenTo(), error);
      }
      staged->written += entry.local.size();
      staged->members.push_back(std::move(entry.member));
    }
    staged->moved.push_back({path, FileIdentity::of(read)});
    lastRead_ = staged->moved.back().read;
  }
  return true;
}

bool ZipBatch::holdsArchive(const std::string& hostPath) const {
  return std::any_of(archives_.begin(), archives_.end(),
                     [&](const Staged& s) { return s.path == hostPath; });
}

bool ZipBatch::holdsArchiveNamed(const std::string& hostDir, std::string_view name) const {
  return std::any_of(archives_.begin(), archives_.end(), [&](const Staged& s) {
    const auto [directory, leaf] = splitHostPath(s.path);
    return directory == hostDir && ascii::equalsIgnoringCase(leaf, name);
  });
}

std::uint64_t ZipBatch::stagedSize(const std::string& hostPath) const {
  for (const Staged& s : archives_) {
    if (s.path == hostPath) {
      return s.written + directorySize(s.members) + kZipEndRecordSize;
    }
  }
  return 0;
}

std::uint64_t ZipBatch::stagedSizeNamed(const std::string& hostDir, std::string_view name) const {
  for (const Staged& s : archives_) {
    const auto [directory, leaf] = splitHostPath(s.path);
    if (directory == hostDir && ascii::equalsIgnoringCase(leaf, name)) {
      return stagedSize(s.path);
    }
  }
  return 0;
}

bool ZipBatch::commit(std::vector<std::string>& changed, ZipFailure& failure) {
  std::vector<StagedFile> files;
  files.reserve(archives_.size());
  for (Staged& staged : archives_) {
    staged.closing = closingBytes(staged.members, staged.written);
    files.push_back(std::move(static_cast<StagedFile&>(staged)));
  }
  archives_.clear();
  return commitStagedFiles(platform_, files, changed, failure);
}

}  // namespace netbaler
