#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dosfile/dos_files.h"
#include "dosfile/name_index.h"
#include "platform/platform.h"

namespace netbaler {

/// The DOS wildcard search over one shared search state. A search that finds nothing is no
/// failure: `error` is 0 when a file was found, else 2 (no such file), 18 (no more files)
/// or 3 (the directory does not exist). Only plain files with valid 8.3 names are found;
/// names are compared without regard to case and reported upper-cased. A symbolic link, a
/// FIFO, a device or a directory of a matching name is never found, and never opened: the
/// search keeps it among the names it passed over.
class FileFinder {
 public:
  /// A finder with names of its own.
  explicit FileFinder(Platform& platform)
      : platform_(platform),
        ownNames_(std::make_unique<NameIndex>(platform)),
        names_(ownNames_.get()) {}
  /// A finder sharing the directory names of `files`, which see its own changes.
  explicit FileFinder(DosFiles& files) : platform_(files.platform()), names_(&files.names()) {}

  /// Starts a new search for `pattern` (any length); ends any listing in progress.
  /// `size` is written only when `error` is 0. An empty pattern changes nothing.
  void probeFile(std::string_view pattern, int& error, std::uint32_t& size);
  /// Starts a new search for the pattern held in `buffer` (64 characters, "0"-filled);
  /// on success the name and a NUL are written over the start of `buffer`.
  void findFirstName(std::string& buffer, int& error, std::uint32_t& size);
  /// Continues the latest search; on success the name and a NUL go to the start of `buffer`.
  void findNextName(std::string& buffer, int& error, std::uint32_t& size);

  /// `probeFile` for a file that must be a plain file (a flow file, an archive): a name
  /// there as anything else fails at `location` with code 75 ("Path/File access error"),
  /// saying what stands there.
  void probePlainFile(std::string_view path, unsigned location, int& error, std::uint32_t& size);

  /// A name the latest search matched that is no plain file, as stored on disk.
  struct PassedOver {
    std::string name;
    EntryType type = EntryType::regular;
  };
  /// The names the latest search passed over, in directory order.
  const std::vector<PassedOver>& passedOver() const { return passedOver_; }

 private:
  void startSearch(std::string_view pattern, int& error, std::uint32_t& size, std::string* buffer);
  /// Reports the next match still on disk: false when none is left.
  bool reportNext(std::uint32_t& size, std::string* buffer);

  Platform& platform_;
  std::unique_ptr<NameIndex> ownNames_;
  NameIndex* names_;
  std::string directory_;             // host directory of the latest search
  std::vector<std::string> matches_;  // on-disk names, in directory order
  std::vector<PassedOver> passedOver_;
  std::size_t next_ = 0;
};

/// The 11 positions of an 8.3 name or pattern component (name part, extension), as DOS
/// compares them: parts cut to 8 and 3, "*" filling its part with "?", blanks padding.
std::string dosNameKey(std::string_view component);
/// True when `name` is a valid 8.3 file name (at most 8 + "." + 3, one dot at the most,
/// no character DOS rejects).
bool isDos83Name(std::string_view name);
/// True when the directory entry `name` matches the pattern component under the DOS rules.
bool matchesDosPattern(std::string_view patternComponent, std::string_view name);

/// a-z become A-Z; a NUL and everything after it become blanks; the length never changes.
void upcaseInPlace(std::string& text);

}  // namespace netbaler
