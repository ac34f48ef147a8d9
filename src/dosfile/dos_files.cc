#include "dosfile/dos_files.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "text/ascii.h"

namespace netbaler {

namespace {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// "C:\OUT\A.TXT" becomes "\OUT\A.TXT", while "C:A.TXT" becomes "A.TXT" and so counts from the
// current directory, whatever the letter. The result is a view into the argument and must not
// outlive its text.
std::string_view withoutDrive(std::string_view dosPath) {
  return driveLetterOf(dosPath) != 0 ? dosPath.substr(2) : dosPath;
}

/// The components of a path, separators and empty components left out.
std::vector<std::string_view> componentsOf(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    // The loop runs one step past the last character so that a final component without a separator
    // is still stored. The end test comes first, which keeps path[i] from being read there.
    if (i == path.size() || isSeparator(path[i])) {
      // Two separators in a row give i == start, so "A\\B" yields A and B with nothing between
      // them.
      if (i > start) {
        components.push_back(path.substr(start, i - start));
      }
      start = i + 1;
    }
  }
  return components;
}

/// The path a failed rename is reported with: the target when the target is what stood in
/// the way, else the file being renamed.
const std::string& renameBlames(int errnoValue, const HostPath& from, const HostPath& to) {
  // EEXIST, ENOTEMPTY and EISDIR speak of the target. ENOENT and ENOTDIR could mean either path,
  // so the earlier lookups decide: the target is blamed only when the source existed and the
  // target's directory did not.
  bool target =
      errnoValue == EEXIST || errnoValue == ENOTEMPTY || errnoValue == EISDIR ||
      ((errnoValue == ENOENT || errnoValue == ENOTDIR) && from.exists && to.parentMissing);
  return target ? to.path : from.path;
}

}  // namespace

char driveLetterOf(std::string_view dosPath) {
  if (dosPath.size() < 2 || dosPath[1] != ':') {
    return 0;
  }
  char letter = dosPath[0];
  // A colon after something other than a letter is no drive: "1:X" gives 0, so the colon stays in
  // the text and hasBadNameCharacter then rejects it.
  return ascii::isLetter(letter) ? ascii::upper(letter) : 0;
}

bool isBadNameCharacter(unsigned char c) {
  static constexpr std::string_view kBad = "*?\"|+,:;<=>[]";
  // The parameter is unsigned so that bytes from 128 up are accepted; as signed values they would
  // be negative and fall below 32.
  return c < 32 || kBad.find(static_cast<char>(c)) != std::string_view::npos;
}

bool hasBadNameCharacter(std::string_view dosPath) {
  // Only a leading drive colon is skipped: "C:A:B" is still bad because of its second colon.
  for (unsigned char c : withoutDrive(dosPath)) {
    if (!isSeparator(static_cast<char>(c)) && isBadNameCharacter(c)) {
      return true;
    }
  }
  return false;
}

HostPath resolveHostPath(Platform& platform, std::string_view dosPath) {
  NameIndex names(platform);
  return resolveHostPath(platform, names, dosPath);
}

namespace {

/// The walk of resolveHostPath; `remembered` tells whether a directory on the way was
/// taken from memory, `directoryGone` whether a lookup then found its directory missing.
HostPath walkHostPath(Platform& platform, NameIndex& names, std::string_view dosPath,
                      bool& remembered, bool& directoryGone) {
  struct Step {
    std::string path;  // the host path up to and including this component
    bool exists = false;
    bool isDirectory = false;
  };
  // A stack with one entry per component from the root down. From /srv/data, "..\OUT\A.TXT" starts
  // with /srv and /srv/data, drops the latter, then adds /srv/OUT and /srv/OUT/A.TXT.
  std::vector<Step> steps;
  remembered = directoryGone = false;
  dosPath = withoutDrive(dosPath);
  // A relative or empty path starts from the current directory, whose components are taken as
  // existing directories without a lookup.
  if (dosPath.empty() || !isSeparator(dosPath[0])) {
    std::string prefix;
    // Held here: the components are views into it, and a temporary would be gone before
    // the loop body runs.
    const std::string currentDirectory = platform.currentDirectory();
    for (std::string_view component : componentsOf(currentDirectory)) {
      prefix += '/';
      prefix += component;
      steps.push_back({prefix, true, true});
    }
  }
  const std::vector<std::string_view> components = componentsOf(dosPath);
  // "OUTB\" names a directory: its last component is on the way to the names in it.
  const bool endsInSeparator = !dosPath.empty() && isSeparator(dosPath.back());
  for (std::size_t at = 0; at < components.size(); ++at) {
    std::string_view component = components[at];
    if (component == ".") {
      continue;
    }
    // Applied to the text alone: at the root it does nothing, and after a missing component it
    // removes that component, so "NOSUCH\..\A" does not count as having a missing parent.
    if (component == "..") {
      if (!steps.empty()) {
        steps.pop_back();
      }
      continue;
    }
    const std::string parent = steps.empty() ? "/" : steps.back().path;
    // Starts out as a missing entry spelt as given; only a successful lookup below replaces it
    // with the on-disk name.
    Step step{joinHostPath(parent, component)};
    // Below a missing component or a plain file there is nothing to look up, so the rest of the
    // path stays as spelt and non-existent. An empty stack means the parent is the root.
    if (steps.empty() || (steps.back().exists && steps.back().isDirectory)) {
      bool fromMemory = false;
      // Directories on the way may be answered from memory; the last name goes through the
      // ordinary lookup. For "OUT\A.TXT", OUT takes the first route and A.TXT the second, while in
      // "OUT\" OUT takes the first.
      NameIndex::Found found = at + 1 < components.size() || endsInSeparator
                                   ? names.findOnTheWay(parent, component, fromMemory)
                                   : names.find(parent, component);
      remembered = remembered || fromMemory;
      // Only a lookup not answered from memory can show that its directory has gone. The caller
      // combines this with `remembered` to recognise outdated memory.
      directoryGone = directoryGone || (!fromMemory && !found.directoryExists);
      if (found.found) {
        step = {joinHostPath(parent, found.diskName), true, found.isDirectory};
      }
    }
    steps.push_back(std::move(step));
  }
  HostPath result;
  // Nothing is left for "\" or for a path whose ".." components climb to the top; both name the
  // root, which exists and has no parent to miss.
  if (steps.empty()) {
    result.path.assign(1, '/');
    result.exists = result.isDirectory = true;
    return result;
  }
  result.path = steps.back().path;
  result.exists = steps.back().exists;
  result.isDirectory = result.exists && steps.back().isDirectory;
  // The last step is left out because it is the name itself. A plain file before it counts as a
  // missing parent: with A.TXT a file, "A.TXT\B" sets parentMissing.
  result.parentMissing = std::any_of(steps.begin(), steps.end() - 1, [](const Step& step) {
    return !step.exists || !step.isDirectory;
  });
  return result;
}

}  // namespace

HostPath resolveHostPath(Platform& platform, NameIndex& names, std::string_view dosPath) {
  bool remembered = false;
  bool directoryGone = false;
  HostPath result = walkHostPath(platform, names, dosPath, remembered, directoryGone);
  // Both flags are needed: a directory that is missing without any remembered answer is simply
  // missing, and a second walk would gain nothing. The second result is taken as it is, so there
  // is at most one retry.
  if (remembered && directoryGone) {
    // A directory remembered on the way is no longer there: the path is found afresh.
    names.forgetDirectoriesOnTheWay();
    result = walkHostPath(platform, names, dosPath, remembered, directoryGone);
  }
  return result;
}

// The one table from errno values to DOS codes. ENOENT names a missing file unless a
// directory of the path is missing.
int dosCodeForErrno(int errnoValue, bool parentMissing, int otherCode) {
  // `parentMissing` matters for ENOENT alone; ENOTDIR and ELOOP give "path not found" either way.
  switch (errnoValue) {
    case 0:
      return 0;
    case ENOENT:
      return parentMissing ? dos::kPathNotFound : dos::kFileNotFound;
    case ENOTDIR:  // a component of the path is a file
    case ELOOP:
      return dos::kPathNotFound;
    case EEXIST:
    case ENOTEMPTY:  // a directory stands where the name should go
      return dos::kFileAlreadyExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos::kDiskFull;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyFiles;
    case EROFS:
    case ETXTBSY:  // a sharing violation: the file is running
    case EBUSY:
    case EAGAIN:  // a lock held by another process
    case ENOLCK:
      return dos::kPermissionDenied;
    case EACCES:
    case EPERM:
    case EISDIR:
      return dos::kPathFileAccessError;
    case EXDEV:
      return dos::kRenameAcrossDisks;
    case EIO:
    case ESTALE:
      return dos::kDeviceIoError;
    case ENAMETOOLONG:
    case EILSEQ:  // the file system cannot store the name
    case EINVAL:
      return dos::kBadFileName;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
    case ETIMEDOUT:
    case EHOSTDOWN:
      return dos::kDiskNotReady;
    case EMEDIUMTYPE:
      return dos::kDiskMediaError;
    case ENOMEM:
      return dos::kOutOfMemory;
    case EBADF:
      return dos::kBadFileNumber;
    default:
      return otherCode;
  }
}

void raiseCallFailure(int errnoValue, bool parentMissing, unsigned location, const char* call,
                      const std::string& hostPath, int otherCode) {
  RunFailure failure{dosCodeForErrno(errnoValue, parentMissing, otherCode), location};
  // The call, path and raw errno travel with the code because the table folds several causes into
  // one: ENOSPC, EDQUOT and EFBIG all become kDiskFull.
  failure.call = call;
  failure.hostPath = hostPath;
  failure.errnoValue = errnoValue;
  raiseFailure(std::move(failure));
}

void raiseRefusal(int errorCode, unsigned location, const char* call, const std::string& hostPath) {
  RunFailure failure{errorCode, location};
  failure.call = call;
  failure.hostPath = hostPath;
  raiseFailure(std::move(failure));
}

DosFiles::~DosFiles() {
  closeAll();
}

int DosFiles::openRead(std::string_view dosPath, unsigned location) {
  Channel channel;
  channel.readable = true;
  return open(dosPath, OpenMode::read, location, channel);
}

int DosFiles::openReadPlain(std::string_view dosPath, unsigned location) {
  Channel channel;
  channel.readable = true;
  channel.plainFile = true;
  return open(dosPath, OpenMode::readPlain, location, channel);
}

int DosFiles::openReadPlainFollowing(std::string_view dosPath, unsigned location) {
  Channel channel;
  channel.readable = true;
  channel.plainFile = true;
  return open(dosPath, OpenMode::readPlainFollowing, location, channel);
}

PathInfo DosFiles::statOpen(int channel, unsigned location) {
  Channel& open = channelFor(channel, location);
  PathInfo info;
  if (int error = platform_.statFile(open.handle, info)) {
    raiseCallFailure(error, false, location, "fstat", open.hostPath);
  }
  return info;
}

int DosFiles::openWrite(std::string_view dosPath, unsigned location) {
  Channel channel;
  channel.writable = true;
  return open(dosPath, OpenMode::writeTruncate, location, channel);
}

int DosFiles::openAppend(std::string_view dosPath, unsigned location) {
  Channel channel;
  channel.writable = true;
  // The tail of the file has to be read to find a Ctrl-Z, hence the read-write mode. The channel
  // itself stays unreadable, so read() refuses it.
  int number = open(dosPath, OpenMode::readWriteCreate, location, channel);
  // Works on the entry in the table, not on the local `channel`, because the pending cut it
  // records must be there when write() looks for it.
  positionForAppend(channels_.at(number), location);
  return number;
}

int DosFiles::openAppendPlain(std::string_view dosPath, unsigned location) {
  Channel channel;
  channel.writable = true;
  channel.plainFile = true;
  return open(dosPath, OpenMode::appendPlain, location, channel);
}

std::optional<int> DosFiles::openAppendPlainIfAllowed(std::string_view dosPath, unsigned location) {
  HostPath host = resolveName(dosPath, location, "open");
  refuseIfOpen(host.path, location, "open");
  Channel channel;
  channel.writable = true;
  channel.plainFile = true;
  int error = platform_.openFile(host.path, OpenMode::appendPlain, channel.handle);
  if (error == EACCES || error == EPERM) {
    return std::nullopt;
  }
  if (error != 0) {
    raiseOpenFailure(host, OpenMode::appendPlain, error, location);
  }
  return addChannel(host.path, channel);
}

int DosFiles::createNew(std::string_view dosPath, unsigned location) {
  Channel channel;
  channel.writable = true;
  return open(dosPath, OpenMode::createExclusive, location, channel);
}

void DosFiles::raiseOpenFailure(const HostPath& host, OpenMode mode, int error, unsigned location) {
  if ((mode == OpenMode::readPlain || mode == OpenMode::readPlainFollowing ||
       mode == OpenMode::appendPlain) &&
      (error == ELOOP || error == EISDIR || error == ENXIO)) {
    RunFailure failure{dos::kPathFileAccessError, location};
    failure.call = "open";
    failure.hostPath = host.path;
    failure.errnoValue = error;
    failure.detail = host.path + " is not a plain file";
    raiseFailure(std::move(failure));
  }
  raiseCallFailure(error, host.parentMissing, location, "open", host.path);
}

int DosFiles::open(std::string_view dosPath, OpenMode mode, unsigned location, Channel channel) {
  HostPath host = resolveName(dosPath, location, "open");
  refuseIfOpen(host.path, location, "open");
  if (mode == OpenMode::createExclusive && host.exists) {
    raiseRefusal(dos::kFileAlreadyExists, location, "open", host.path);
  }
  int error = platform_.openFile(host.path, mode, channel.handle);
  if (error != 0) {
    raiseOpenFailure(host, mode, error, location);
  }
  if (!host.exists) {
    noteAdded(host.path);
  }
  return addChannel(host.path, channel);
}

std::optional<int> DosFiles::tryCreateNew(std::string_view dosPath, unsigned location) {
  HostPath host = resolveName(dosPath, location, "open");
  if (host.exists) {
    return std::nullopt;
  }
  Channel channel;
  channel.writable = true;
  int error = platform_.openFile(host.path, OpenMode::createExclusive, channel.handle);
  if (error == EEXIST) {
    // Made by another program since the names were read: what it made is looked at.
    auto [directory, name] = splitHostPath(host.path);
    names_.noteChanged(directory, name);
    return std::nullopt;
  }
  if (error != 0) {
    raiseCallFailure(error, host.parentMissing, location, "open", host.path);
  }
  noteAdded(host.path);
  return addChannel(host.path, channel);
}

bool DosFiles::tryLinkNew(const std::string& fromHostPath, std::string_view dosPath,
                          unsigned location, int& error) {
  error = 0;
  HostPath host = resolveName(dosPath, location, "link");
  if (host.exists) {
    return false;
  }
  error = platform_.linkFile(fromHostPath, host.path);
  if (error == EEXIST) {
    auto [directory, name] = splitHostPath(host.path);
    names_.noteChanged(directory, name);
    error = 0;
    return false;
  }
  if (error != 0) {
    return false;
  }
  noteAdded(host.path);
  return true;
}

int DosFiles::addChannel(const std::string& hostPath, Channel channel) {
  channel.hostPath = hostPath;
  // Numbers only count up and are not reused after a close, so a stale number fails in channelFor
  // instead of reaching another file.
  int number = nextChannel_++;
  channels_[number] = channel;
  return number;
}

// Writing starts at the end, or at the first Ctrl-Z among the last 128 bytes; the cut there
// waits for the first byte written, so an append that writes nothing changes nothing.
void DosFiles::positionForAppend(Channel& channel, unsigned location) {
  PathInfo info;
  // Holds the name of the latest platform call, so that the single failure exit at the end reports
  // the one that failed.
  const char* call = "stat";
  int error = platform_.statPath(channel.hostPath, info);
  // A file of 1000 bytes gives tailStart 872 and a tail of 128; one of 50 bytes gives 0 and 50.
  // The comparison keeps the unsigned subtraction from wrapping.
  std::uint64_t tailStart = info.size > 128 ? info.size - 128 : 0;
  std::string tail(static_cast<std::size_t>(info.size - tailStart), '\0');
  std::size_t have = 0;
  if (error == 0 && !tail.empty()) {
    call = "lseek";
    error = platform_.seekFile(channel.handle, tailStart);
  }
  // A read may return less than asked, so it is repeated until the tail is full. Zero bytes means
  // the file ended earlier than its size said.
  while (error == 0 && have < tail.size()) {
    std::size_t got = 0;
    call = "read";
    error = platform_.readFile(channel.handle, tail.data() + have, tail.size() - have, got);
    if (got == 0) {
      break;
    }
    have += got;
  }
  std::size_t ctrlZ = tail.find('\x1A');
  // Comparing with `have` covers two cases at once: npos, when there is no Ctrl-Z, is never below
  // it, and bytes that were not read do not count. A Ctrl-Z at index 100 of a tail starting at 872
  // sets appendAt to 972.
  if (error == 0 && ctrlZ < have) {
    channel.appendPending = true;
    channel.appendAt = tailStart + ctrlZ;
  }
  if (error == 0) {
    call = "lseek";
    // Reading has moved the position, so it is set in both cases: to the Ctrl-Z, or to the end of
    // what was read, such as 872 + 128 = 1000.
    error = platform_.seekFile(channel.handle,
                               channel.appendPending ? channel.appendAt : tailStart + have);
  }
  if (error != 0) {
    raiseCallFailure(error, false, location, call, channel.hostPath);
  }
}

std::size_t DosFiles::read(int channel, char* buffer, std::size_t count, unsigned location) {
  Channel& open = channelFor(channel, location);
  if (!open.readable) {
    raiseRefusal(dos::kBadFileMode, location, "read", open.hostPath);
  }
  std::size_t got = 0;
  int error = platform_.readFile(open.handle, buffer, count, got);
  if (error != 0) {
    raiseCallFailure(error, false, location, "read", open.hostPath);
  }
  return got;
}

std::string DosFiles::readRest(int channel, unsigned location) {
  const bool plainFile = channelFor(channel, location).plainFile;
  std::string bytes;
  char chunk[65536];
  while (std::size_t got = read(channel, chunk, sizeof chunk, location)) {
    bytes.append(chunk, got);
    if (plainFile && got < sizeof chunk) {
      break;  // a plain file gives less than asked for only at its end
    }
  }
  return bytes;
}

void DosFiles::write(int channel, std::string_view bytes, unsigned location) {
  Channel& open = channelFor(channel, location);
  if (!open.writable) {
    raiseRefusal(dos::kBadFileMode, location, "write", open.hostPath);
  }
  // Returns before the pending cut, which keeps an append of nothing from shortening the file.
  if (bytes.empty()) {
    return;
  }
  // The cut must come before the bytes. The position already stands at appendAt, the new end of
  // the file, so the write continues there without a gap. The flag is cleared only after success,
  // so a later write tries the cut again if this one failed.
  if (open.appendPending) {
    int error = platform_.truncateFile(open.handle, open.appendAt);
    if (error != 0) {
      raiseCallFailure(error, false, location, "ftruncate", open.hostPath);
    }
    open.appendPending = false;
  }
  int error = platform_.writeFile(open.handle, bytes.data(), bytes.size());
  if (error != 0) {
    raiseCallFailure(error, false, location, "write", open.hostPath);
  }
}

void DosFiles::truncate(int channel, std::uint64_t length, unsigned location) {
  Channel& open = channelFor(channel, location);
  if (int error = platform_.truncateFile(open.handle, length)) {
    raiseCallFailure(error, false, location, "ftruncate", open.hostPath);
  }
}

void DosFiles::close(int channel, unsigned location) {
  Channel& open = channelFor(channel, location);
  // Copied out first, because erasing the entry destroys the Channel that `open` refers to.
  int handle = open.handle;
  const std::string hostPath = open.hostPath;
  // The channel is gone whatever close says: the descriptor is released all the same.
  channels_.erase(channel);
  int error = platform_.closeFile(handle);
  if (error != 0) {
    raiseCallFailure(error, false, location, "close", hostPath);
  }
}

void DosFiles::writeAndClose(int channel, std::string_view bytes, unsigned location) {
  Channel& open = channelFor(channel, location);
  const int handle = open.handle;
  const std::string hostPath = open.hostPath;
  channels_.erase(channel);
  const int writeError = platform_.writeFile(handle, bytes.data(), bytes.size());
  // Runs before the write's result is looked at, so a failed write does not leave the descriptor
  // open.
  const int closeError = platform_.closeFile(handle);
  if (writeError != 0) {
    raiseCallFailure(writeError, false, location, "write", hostPath);
  }
  if (closeError != 0) {
    raiseCallFailure(closeError, false, location, "close", hostPath);
  }
}

void DosFiles::keepOwnerAndMode(int channel, std::string_view modelDosPath, unsigned location) {
  const Channel& open = channelFor(channel, location);
  PathInfo model;
  if (platform_.statPath(resolve(modelDosPath).path, model) != 0 || !model.isRegular) {
    return;
  }
  int error = platform_.changeOwner(open.handle, model.owner, model.group);
  if (error == EPERM) {
    error = platform_.changeOwner(open.handle, Platform::kSameOwner, model.group);
  }
  if (error != 0 && error != EPERM) {
    raiseCallFailure(error, false, location, "fchown", open.hostPath);
  }
  if (int failed = platform_.changeMode(open.handle, model.permissions & 0777)) {
    raiseCallFailure(failed, false, location, "fchmod", open.hostPath);
  }
}

void DosFiles::sync(int channel, unsigned location) {
  if (int error = platform_.syncFile(channelFor(channel, location).handle)) {
    raiseFailure(dosCodeForErrno(error, false), location);
  }
}

void DosFiles::syncDirectoryOf(std::string_view dosPath, unsigned location) {
  std::string path = resolve(dosPath).path;
  // The resolved path starts with "/", so a separator is found. For "/A.TXT" the part before it is
  // empty, which stands for the root.
  std::string directory = path.substr(0, path.rfind('/'));
  if (int error = platform_.syncDirectory(directory.empty() ? "/" : directory)) {
    raiseFailure(dosCodeForErrno(error, false), location);
  }
}

void DosFiles::closeAll() {
  for (const auto& [number, channel] : channels_) {
    platform_.closeFile(channel.handle);
  }
  // Emptying the table makes a repeated call harmless: the destructor after an explicit closeAll
  // finds no handle to close twice.
  channels_.clear();
}

void DosFiles::remove(std::string_view dosPath, unsigned location) {
  HostPath host = resolveName(dosPath, location, "unlink");
  refuseIfOpen(host.path, location, "unlink");
  // Asked of the file system even when the names say it is missing: they may be old.
  int error = platform_.unlinkFile(host.path);
  if (error != 0) {
    raiseCallFailure(error, host.parentMissing, location, "unlink", host.path);
  }
  noteRemoved(host.path);
}

bool DosFiles::removeIfPresent(std::string_view dosPath, unsigned location) {
  HostPath host = resolveName(dosPath, location, "unlink");
  refuseIfOpen(host.path, location, "unlink");
  int error = platform_.unlinkFile(host.path);
  if (error != 0 && error != ENOENT) {
    raiseCallFailure(error, host.parentMissing, location, "unlink", host.path);
  }
  // Reached on ENOENT too: the index may still list a file that another program deleted, and the
  // name must go either way.
  noteRemoved(host.path);
  return error == 0;
}

int DosFiles::removeQuietly(std::string_view dosPath) {
  // Uses the plain resolve and skips the bad-character and already-open checks, since those raise.
  // A channel open on the file keeps its table entry and still has to be closed.
  HostPath host = resolve(dosPath);
  int error = platform_.unlinkFile(host.path);
  // After another error the file may still be there, so the index keeps its name.
  if (error == 0 || error == ENOENT) {
    noteRemoved(host.path);
  }
  return error;
}

void DosFiles::rename(std::string_view fromDos, std::string_view toDos, unsigned location) {
  HostPath from = resolveName(fromDos, location, "rename");
  HostPath to = resolveName(toDos, location, "rename");
  // Host paths carry no drive letter, so only the DOS texts can show a move between disks. Both
  // must name a drive: "C:A" to "D:B" is refused, "C:A" to "B" is not.
  if (driveLetterOf(fromDos) != 0 && driveLetterOf(toDos) != 0 &&
      driveLetterOf(fromDos) != driveLetterOf(toDos)) {
    raiseRefusal(dos::kRenameAcrossDisks, location, "rename", to.path);
  }
  refuseIfOpen(from.path, location, "rename");
  if (!from.exists) {
    raiseRefusal(from.parentMissing ? dos::kPathNotFound : dos::kFileNotFound, location, "rename",
                 from.path);
  }
  // The resolved target is the existing name whatever its case: a name differing only in
  // case is refused as well.
  if (to.exists) {
    raiseRefusal(dos::kFileAlreadyExists, location, "rename", to.path);
  }
  // The target may have appeared since the lookup; the no-replace call then fails with an errno
  // instead of overwriting it.
  int error = platform_.renameNoReplace(from.path, to.path);
  if (error != 0) {
    // The source was found to exist just above, so the target's missing directory is what decides
    // how ENOENT is coded.
    raiseCallFailure(error, to.parentMissing, location, "rename", renameBlames(error, from, to),
                     dos::kIllegalFunctionCall);
  }
  noteRemoved(from.path);
  noteAdded(to.path);
}

bool DosFiles::renameToExactName(std::string_view fromDos, const std::string& toHostPath,
                                 unsigned location) {
  HostPath from = resolveName(fromDos, location, "rename");
  refuseIfOpen(from.path, location, "rename");
  if (!from.exists) {
    raiseRefusal(from.parentMissing ? dos::kPathNotFound : dos::kFileNotFound, location, "rename",
                 from.path);
  }
  const HostPath to{toHostPath};
  int error = platform_.renameNoReplace(from.path, to.path);
  if (error == EEXIST) {
    // Taken, in this spelling or, on a disk that folds case, in another: looked at anew.
    auto [directory, name] = splitHostPath(to.path);
    names_.noteChanged(directory, name);
    return false;
  }
  if (error != 0) {
    raiseCallFailure(error, to.parentMissing, location, "rename", renameBlames(error, from, to),
                     dos::kIllegalFunctionCall);
  }
  noteRemoved(from.path);
  noteAdded(to.path);
  return true;
}

void DosFiles::replace(std::string_view fromDos, std::string_view toDos, unsigned location) {
  HostPath from = resolveName(fromDos, location, "rename");
  HostPath to = resolveName(toDos, location, "rename");
  refuseIfOpen(from.path, location, "rename");
  // The target is checked as well, since a channel open on it would go on using the file that was
  // replaced.
  refuseIfOpen(to.path, location, "rename");
  if (!from.exists) {
    raiseRefusal(from.parentMissing ? dos::kPathNotFound : dos::kFileNotFound, location, "rename",
                 from.path);
  }
  int error = platform_.renameReplace(from.path, to.path);
  if (error != 0) {
    raiseCallFailure(error, to.parentMissing, location, "rename", renameBlames(error, from, to),
                     dos::kIllegalFunctionCall);
  }
  noteRemoved(from.path);
  // An existing target keeps its name in the index, so only a new one is added.
  if (!to.exists) {
    noteAdded(to.path);
  }
}

void DosFiles::noteChanged(std::string_view dosPath) {
  std::string_view path = withoutDrive(dosPath);
  std::size_t separator = path.find_last_of("\\/");
  // The separator stays with the directory: "\A.TXT" splits into "\" and "A.TXT" and so resolves
  // to the root. Without any separator the directory is empty, which resolves to the current
  // directory.
  std::string_view directory =
      separator == std::string_view::npos ? std::string_view() : path.substr(0, separator + 1);
  std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
  names_.noteChanged(resolve(directory).path, name);
}

DosFiles::Channel& DosFiles::channelFor(int channel, unsigned location) {
  auto open = channels_.find(channel);
  if (open == channels_.end()) {
    raiseFailure(dos::kBadFileNumber, location);
  }
  // The reference points into the table and holds until this entry is erased; adding other
  // channels does not move it.
  return open->second;
}

void DosFiles::refuseIfOpen(const std::string& hostPath, unsigned location,
                            const char* call) const {
  for (const auto& [number, channel] : channels_) {
    // Comparing resolved paths catches the same file under different spellings: with /OUT/A.TXT on
    // disk, "C:\out\a.txt" and "\OUT\A.TXT" are equal here.
    if (channel.hostPath == hostPath) {
      raiseRefusal(dos::kFileAlreadyOpen, location, call, hostPath);
    }
  }
}

HostPath DosFiles::resolveName(std::string_view dosPath, unsigned location, const char* call) {
  // Resolved before the check so that the refusal can report a host path. The check itself reads
  // the DOS text, because directories that come from the current directory may hold characters DOS
  // rejects.
  HostPath host = resolve(dosPath);
  if (hasBadNameCharacter(dosPath)) {
    raiseRefusal(dos::kBadFileName, location, call, host.path);
  }
  return host;
}

// Called only once the platform has succeeded; noting a name earlier would make the index claim a
// file that a failed call never made.
void DosFiles::noteAdded(const std::string& hostPath) {
  auto [directory, name] = splitHostPath(hostPath);
  names_.noteAdded(directory, name, false);
}

void DosFiles::noteRemoved(const std::string& hostPath) {
  auto [directory, name] = splitHostPath(hostPath);
  names_.noteRemoved(directory, name);
}

}  // namespace netbaler
