#include "arc/archive_on_disk.h"

#include <algorithm>
#include <cerrno>

namespace netbaler {

namespace {

// Must not be smaller than kLongestHeader, or scan could see a header cut off by the buffer's end.
constexpr std::size_t kBufferSize = 1 << 16;

bool fail(ArcFailure& failure, const char* call, const std::string& path, int errnoValue) {
  failure = ArcFailure{call, path, errnoValue, ""};
  return false;
}

}  // namespace

ArchiveOnDisk::ArchiveOnDisk(Platform& platform, std::string path)
    : platform_(platform), path_(std::move(path)) {}

ArchiveOnDisk::~ArchiveOnDisk() {
  if (handle_ >= 0) {
    platform_.closeFile(handle_);
  }
}

bool ArchiveOnDisk::load(std::uint64_t offset, ArcFailure& failure) {
  if (int error = platform_.seekFile(handle_, offset)) {
    return fail(failure, "lseek", path_, error);
  }
  // Reset before the first read, so that after a failed one the window covers just the bytes that
  // arrived.
  bufferOffset_ = offset;
  bufferFill_ = 0;
  while (bufferFill_ < buffer_.size()) {
    std::size_t got = 0;
    if (int error = platform_.readFile(handle_, buffer_.data() + bufferFill_,
                                       buffer_.size() - bufferFill_, got)) {
      return fail(failure, "read", path_, error);
    }
    if (got == 0) {
      // The end of the file as it is now, shorter than stat said if it shrank since.
      size_ = std::min<std::uint64_t>(size_, bufferOffset_ + bufferFill_);
      break;
    }
    bufferFill_ += got;
  }
  return true;
}

bool ArchiveOnDisk::scan(std::vector<ArcMember>& members, ArcFailure& failure) {
  members.clear();
  PathInfo info;
  int error = platform_.statPath(path_, info);
  if (error == ENOENT) {
    return true;
  }
  if (error) {
    return fail(failure, "stat", path_, error);
  }
  // Never through a link, never waiting on a FIFO named like the archive.
  if (int openError = platform_.openFile(path_, OpenMode::readPlain, handle_)) {
    handle_ = -1;
    failure = openFailure(path_, openError);
    return false;
  }
  exists_ = true;
  buffer_.resize(kBufferSize);
  size_ = info.size;
  inode_ = info.inode;
  permissions_ = info.permissions;
  for (std::uint64_t at = 0;;) {
    std::uint64_t wanted = std::min<std::uint64_t>(kLongestHeader, size_ - at);
    if (at < bufferOffset_ || at + wanted > bufferOffset_ + bufferFill_) {
      if (!load(at, failure)) {
        return false;
      }
    }
    std::string_view window(buffer_.data() + (at - bufferOffset_),
                            bufferOffset_ + bufferFill_ - at);
    ArcMember member;
    std::string problem;
    switch (readHeader(window, size_ - at, at, member, problem)) {
      case HeaderKind::end:
        if (at + 2 == size_ && window.size() >= 2 && window[1] == '\0') {
          endMarkAtEnd_ = static_cast<std::int64_t>(at);
        }
        return true;
      case HeaderKind::damaged:
        failure = ArcFailure{"read", path_, 0, "damaged archive: " + problem};
        return false;
      case HeaderKind::member:
        break;
    }
    at += member.entrySize;
    members.push_back(std::move(member));
  }
}

bool ArchiveOnDisk::copyTo(std::uint64_t offset, std::uint64_t count, int handle,
                           const std::string& handlePath, ArcFailure& failure) {
  while (count > 0) {
    if (!load(offset, failure)) {
      return false;
    }
    // A range of 150000 bytes goes out as 65536, 65536 and 18928; the last load may read past the
    // range, but the excess is not written.
    std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, bufferFill_));
    if (piece == 0) {
      return fail(failure, "read", path_, EIO);  // the archive shrank while it was copied
    }
    if (int error = platform_.writeFile(handle, buffer_.data(), piece)) {
      return fail(failure, "write", handlePath, error);
    }
    offset += piece;
    count -= piece;
  }
  return true;
}

}  // namespace netbaler
