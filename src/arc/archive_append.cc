#include "arc/archive_append.h"

#include <cerrno>

namespace netbaler {

namespace {

bool fail(ArcFailure& failure, const char* call, const std::string& path, int errnoValue) {
  failure = ArcFailure{call, path, errnoValue, ""};
  return false;
}

/// Writes `bytes` at `offset` of the file open as `handle`.
int writeAt(Platform& platform, int handle, std::uint64_t offset, std::string_view bytes) {
  int error = platform.seekFile(handle, offset);
  return error != 0 ? error : platform.writeFile(handle, bytes.data(), bytes.size());
}

}  // namespace

bool appendToArchive(Platform& platform, const AppendTarget& target, std::string_view entries,
                     ArcFailure& failure) {
  int handle = -1;
  if (int error = platform.openFile(target.path, OpenMode::readWriteCreate, handle)) {
    return fail(failure, "open", target.path, error);
  }
  // The archive scanned must be the one opened, unchanged since.
  PathInfo info;
  if (int error = platform.statPath(target.path, info)) {
    platform.closeFile(handle);
    return fail(failure, "stat", target.path, error);
  }
  if (info.inode != target.inode || info.size != target.size) {
    platform.closeFile(handle);
    failure = ArcFailure{"add", target.path, 0, "archive changed while it was read"};
    return false;
  }
  const std::uint64_t tailAt = target.endMarkAt + 2;
  std::string tail(entries.substr(2));
  tail.append("\x1A\x00", 2);
  const char* call = "write";
  int error = writeAt(platform, handle, tailAt, tail);
  if (error == 0) {
    call = "fdatasync";
    error = platform.syncFileData(handle);
  }
  bool flipped = false;
  if (error == 0) {
    call = "write";
    error = writeAt(platform, handle, target.endMarkAt + 1, entries.substr(1, 1));
    flipped = error == 0;
  }
  if (error == 0) {
    call = "fdatasync";
    error = platform.syncFileData(handle);
  }
  if (error != 0) {
    // Back to the old end: the end mark again, and nothing after it.
    if (flipped) {
      writeAt(platform, handle, target.endMarkAt + 1, std::string_view("\0", 1));
    }
    platform.truncateFile(handle, tailAt);
    platform.closeFile(handle);
    return fail(failure, call, target.path, error);
  }
  // The new archive is on the disk: a close that fails now loses nothing.
  platform.closeFile(handle);
  return true;
}

}  // namespace netbaler
