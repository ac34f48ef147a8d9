#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/posix_platform.h"

namespace netbaler::test {

/// The real platform, with the n-th call of a file operation failing.
class FailingPlatform : public PosixPlatform {
 public:
  int failAt = 0;
  int calls = 0;

  int openFile(const std::string& path, OpenMode mode, int& handle) override {
    return failNow() ? EIO : PosixPlatform::openFile(path, mode, handle);
  }
  int openToRead(const std::string& path, OpenMode mode, int& handle, PathInfo& info) override {
    return failNow() ? EIO : PosixPlatform::openToRead(path, mode, handle, info);
  }
  int readFile(int handle, char* buffer, std::size_t count, std::size_t& got) override {
    return failNow() ? EIO : PosixPlatform::readFile(handle, buffer, count, got);
  }
  int writeFile(int handle, const char* bytes, std::size_t count) override {
    return failNow() ? ENOSPC : PosixPlatform::writeFile(handle, bytes, count);
  }
  int seekFile(int handle, std::uint64_t offset) override {
    return failNow() ? EIO : PosixPlatform::seekFile(handle, offset);
  }
  int syncFile(int handle) override { return failNow() ? EIO : PosixPlatform::syncFile(handle); }
  int syncFileData(int handle) override {
    return failNow() ? EIO : PosixPlatform::syncFileData(handle);
  }
  int truncateFile(int handle, std::uint64_t length) override {
    return failNow() ? EIO : PosixPlatform::truncateFile(handle, length);
  }
  int closeFile(int handle) override {
    int error = PosixPlatform::closeFile(handle);
    return failNow() ? EIO : error;
  }
  int renameReplace(const std::string& from, const std::string& to) override {
    return failNow() ? EXDEV : PosixPlatform::renameReplace(from, to);
  }
  int unlinkFile(const std::string& path) override {
    return failNow() ? EACCES : PosixPlatform::unlinkFile(path);
  }
  int statPath(const std::string& path, PathInfo& info) override {
    return failNow() ? EACCES : PosixPlatform::statPath(path, info);
  }
  int syncFileSystem(const std::string& path) override {
    return failNow() ? EIO : PosixPlatform::syncFileSystem(path);
  }
  int syncDirectory(const std::string& path) override {
    return failNow() ? EIO : PosixPlatform::syncDirectory(path);
  }

 private:
  bool failNow() { return ++calls == failAt; }
};

}  // namespace netbaler::test
