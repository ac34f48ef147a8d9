#include "platform/staged_files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace netbaler {

FileFailure openFailure(const std::string& path, int errnoValue) {
  const bool notPlain = errnoValue == ELOOP || errnoValue == ENXIO || errnoValue == EISDIR;
  return FileFailure{"open", path, errnoValue, notPlain ? "not a plain file" : ""};
}

std::string failureLine(const std::string& program, const FileFailure& failure) {
  std::string reason = failure.damage.empty() ? std::strerror(failure.errnoValue) : failure.damage;
  return program + ": " + failure.call + " " + failure.path + ": " + reason + "\n";
}

namespace {

bool fail(FileFailure& failure, const char* call, const std::string& path, int errnoValue) {
  failure = FileFailure{call, path, errnoValue, ""};
  return false;
}

/// The directory of a host path, as the name index splits it.
std::string directoryOf(const std::string& hostPath) {
  std::size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

}  // namespace

bool readPlainFile(Platform& platform, const std::string& path, bool lookFirst, std::string& bytes,
                   PathInfo& info, FileFailure& failure) {
  PathInfo there;
  if (int error = lookFirst ? platform.statPath(path, there) : 0) {
    return fail(failure, "stat", path, error);
  }
  int handle = -1;
  if (int error = platform.openToRead(path, OpenMode::readPlain, handle, info)) {
    failure = openFailure(path, error);
    return false;
  }
  // Read into room for the size fstat gave and one byte more, which shows the end.
  bytes.assign(info.size + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      bytes.resize(bytes.size() * 2);
    }
    std::size_t got = 0;
    if (int error = platform.readFile(handle, bytes.data() + have, bytes.size() - have, got)) {
      platform.closeFile(handle);
      return fail(failure, "read", path, error);
    }
    if (got == 0) {
      break;
    }
    have += got;
    // Short of the room asked for, at the size fstat gave: the end (a plain file gives less
    // than asked for only there), without a read of nothing to say so.
    if (have == info.size && have < bytes.size()) {
      break;
    }
  }
  bytes.resize(have);
  if (int error = platform.closeFile(handle)) {
    return fail(failure, "close", path, error);
  }
  return true;
}

bool createTemporaryBeside(Platform& platform, const std::string& path, std::string& tempPath,
                           int& handle, FileFailure& failure) {
  char pid[16];
  std::string prefix =
      path + "." + std::string(pid, std::to_chars(pid, pid + sizeof pid, platform.processId()).ptr);
  for (int attempt = 0;; ++attempt) {
    char digits[16];
    tempPath = prefix;
    if (attempt > 0) {
      tempPath += "-" + std::string(digits, std::to_chars(digits, digits + 16, attempt).ptr);
    }
    tempPath += ".tmp";
    int error = platform.openFile(tempPath, OpenMode::createExclusive, handle);
    if (error == 0) {
      return true;
    }
    if (error != EEXIST || attempt == 100) {
      return fail(failure, "open", tempPath, error);
    }
  }
}

bool putTemporaryInPlace(Platform& platform, int handle, const std::string& tempPath,
                         const std::string& path, bool written, FileFailure& failure) {
  if (written) {
    if (int error = platform.syncFileData(handle)) {
      written = fail(failure, "fdatasync", tempPath, error);
    }
  }
  int closeError = platform.closeFile(handle);
  if (written && closeError) {
    written = fail(failure, "close", tempPath, closeError);
  }
  if (written) {
    if (int error = platform.renameReplace(tempPath, path)) {
      written = fail(failure, "rename", tempPath, error);
    }
  }
  if (!written) {
    platform.unlinkFile(tempPath);
    return false;
  }
  const std::string directory = directoryOf(path);
  if (int error = platform.syncDirectory(directory)) {
    return fail(failure, "fsync", directory, error);
  }
  return true;
}

bool writeNewFile(Platform& platform, const std::string& path, std::string_view bytes,
                  FileFailure& failure) {
  int handle = -1;
  if (int error = platform.openFile(path, OpenMode::createExclusive, handle)) {
    return fail(failure, "open", path, error);
  }
  const char* call = "write";
  int error = platform.writeFile(handle, bytes.data(), bytes.size());
  if (error == 0) {
    call = "fdatasync";
    error = platform.syncFileData(handle);
  }
  if (error != 0) {
    platform.closeFile(handle);
    platform.unlinkFile(path);
    return fail(failure, call, path, error);
  }
  // The bytes are on the disk: a close that fails now loses nothing.
  platform.closeFile(handle);
  const std::string directory = directoryOf(path);
  if (int syncError = platform.syncDirectory(directory)) {
    return fail(failure, "fsync", directory, syncError);
  }
  return true;
}

bool openStagedFile(Platform& platform, StagedFile& staged, bool isNew, FileFailure& failure) {
  if (isNew) {
    const std::string directory = directoryOf(staged.path);
    int error = platform.createUnnamedFile(directory, staged.handle);
    if (error == 0) {
      staged.unnamed = true;
      return true;
    }
    if (error != EOPNOTSUPP) {
      return fail(failure, "open", directory, error);
    }
  }
  if (!createTemporaryBeside(platform, staged.path, staged.temporary, staged.handle, failure)) {
    staged.temporary.clear();
    return false;
  }
  return true;
}

void dropStagedFile(Platform& platform, StagedFile& staged) {
  if (staged.handle >= 0) {
    platform.closeFile(staged.handle);
    staged.handle = -1;
  }
  if (!staged.temporary.empty()) {
    platform.unlinkFile(staged.temporary);
    staged.temporary.clear();
  }
}

bool commitStagedFiles(Platform& platform, std::vector<StagedFile>& files,
                       std::vector<std::string>& changed, FileFailure& failure) {
  auto abandon = [&](bool result) {
    for (StagedFile& staged : files) {
      dropStagedFile(platform, staged);
    }
    return result;
  };
  bool replaces = false;
  for (StagedFile& staged : files) {
    int error = platform.writeFile(staged.handle, staged.closing.data(), staged.closing.size());
    if (error != 0) {
      return abandon(fail(failure, "write", staged.writtenTo(), error));
    }
    if (staged.unnamed) {
      continue;  // open until it is named
    }
    replaces = true;
    error = platform.closeFile(staged.handle);
    staged.handle = -1;
    if (error != 0) {
      return abandon(fail(failure, "close", staged.temporary, error));
    }
  }
  // Every file that replaces another on the disk before it takes the old one's name; every
  // name on the disk before any file moved in goes. A new file needs no wait before its
  // name: until the files moved into it go, it holds nothing that is not still elsewhere.
  std::vector<std::string> directories;
  for (const StagedFile& staged : files) {
    std::string directory = directoryOf(staged.path);
    if (std::find(directories.begin(), directories.end(), directory) == directories.end()) {
      directories.push_back(directory);
    }
  }
  auto syncAll = [&]() {
    for (const std::string& directory : directories) {
      if (int error = platform.syncFileSystem(directory)) {
        return fail(failure, "syncfs", directory, error);
      }
    }
    return true;
  };
  if (replaces && !syncAll()) {
    return abandon(false);
  }
  for (StagedFile& staged : files) {
    if (staged.unnamed) {
      if (int error = platform.nameUnnamedFile(staged.handle, staged.path)) {
        return abandon(fail(failure, "link", staged.path, error));
      }
      const int closeError = platform.closeFile(staged.handle);
      staged.handle = -1;
      staged.unnamed = false;
      changed.push_back(staged.path);
      if (closeError != 0) {
        return abandon(fail(failure, "close", staged.path, closeError));
      }
      continue;
    }
    if (int error = platform.renameReplace(staged.temporary, staged.path)) {
      return abandon(fail(failure, "rename", staged.temporary, error));
    }
    staged.temporary.clear();
    changed.push_back(staged.path);
  }
  if (!syncAll()) {
    return false;
  }
  for (const StagedFile& staged : files) {
    for (const MovedFile& moved : staged.moved) {
      // A packet routed through a hub is not under its own node's busy flag: a tosser may
      // have added mail to it since it was read. Then it waits on; what it held before is
      // sent twice rather than what was added never.
      PathInfo now;
      if (int error = platform.statPath(moved.path, now)) {
        return fail(failure, "stat", moved.path, error);
      }
      if (FileIdentity::of(now) != moved.read) {
        changed.push_back(moved.path);
        continue;
      }
      if (int error = platform.unlinkFile(moved.path)) {
        return fail(failure, "unlink", moved.path, error);
      }
      changed.push_back(moved.path);
    }
  }
  return true;
}

}  // namespace netbaler
