#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dosfile/dos_files.h"
#include "dosfile/name_index.h"
#include "platform/platform.h"

namespace netbaler {

/// A plain file a search found: its name as the search reports it (upper-cased), its size
/// when it was found and which file it was then (the device that holds it and its inode).
struct FoundFile {
  std::string name;
  std::uint32_t size = 0;  // the largest size held when it is larger
  std::string diskName;    // as stored on disk
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

/// A name a search matched that is no plain file, as stored on disk.
struct PassedOver {
  std::string name;
  EntryType type = EntryType::regular;
};

/// What a search found: the plain files in directory order, and the names of other kinds it
/// passed over. A missing directory, or a pattern nothing matches, finds nothing.
struct Listing {
  std::vector<FoundFile> files;
  std::vector<PassedOver> passedOver;
  std::string directory;  // the host directory searched; empty when there is none
};

/// The DOS wildcard search. Only plain files with valid 8.3 names are found; names are
/// compared without regard to case and reported upper-cased. A symbolic link, a FIFO, a
/// device or a directory of a matching name is never found, and never opened: the search
/// passes it over. Sizes are read from the file itself, so a file removed since the
/// directory was read is not found.
class FileFinder {
 public:
  /// The longest pattern a DOS search takes: its pattern area holds 64 characters.
  static constexpr std::size_t kPatternLimit = 64;

  /// A finder with names of its own.
  explicit FileFinder(Platform& platform)
      : platform_(platform),
        ownNames_(std::make_unique<NameIndex>(platform)),
        names_(ownNames_.get()) {}
  /// A finder sharing the directory names of `files`, which see its own changes.
  explicit FileFinder(DosFiles& files) : platform_(files.platform()), names_(&files.names()) {}

  /// Every match of `pattern`, a path whose last part may hold "*" and "?" (any length).
  Listing search(std::string_view pattern);
  /// `search` as the DOS search service makes it: a pattern longer than its pattern area
  /// fails at `tooLongLocation` with code 5, before anything is read.
  Listing list(std::string_view pattern, unsigned tooLongLocation);
  /// The check `list` makes first, alone: code 5 at `location` for a pattern longer than
  /// the pattern area.
  static void refuseOverlongPattern(std::string_view pattern, unsigned location);
  /// The first match of `pattern`, if any; an empty pattern finds nothing.
  std::optional<FoundFile> probe(std::string_view pattern);
  /// The plain files named `names` (no wildcards) in `dosDirectory` (a path ending in a
  /// separator), each at most once, in the order of `names`, and the names of other kinds
  /// among them: one lookup for all of them.
  Listing probeEach(std::string_view dosDirectory, const std::vector<std::string>& names);
  /// Fails at `location` with code 75 ("Path/File access error"): `other`, in the host
  /// `directory`, stands where a plain file must be.
  [[noreturn]] static void refuseNotPlain(const std::string& directory, const PassedOver& other,
                                          unsigned location);
  /// `probe` for a file that must be a plain file (a flow file, an archive): a name there
  /// as anything else fails at `location` with code 75 ("Path/File access error"), saying
  /// what stands there.
  std::optional<FoundFile> probePlain(std::string_view path, unsigned location);

 private:
  /// The matches of `pattern`, up to `wanted` plain files.
  Listing find(std::string_view pattern, std::size_t wanted);
  /// The host directory of a DOS directory path; empty when it is not a directory.
  std::string hostDirectoryOf(std::string_view dosDirectory);
  /// Adds the plain files among `matches` (names on disk) that are still plain files, up to
  /// `wanted` of them.
  void reportFiles(Listing& listing, const std::vector<std::string>& matches, std::size_t wanted);

  Platform& platform_;
  std::unique_ptr<NameIndex> ownNames_;
  NameIndex* names_;
};

/// The 11 positions of an 8.3 name or pattern component (name part, extension), as DOS
/// compares them: parts cut to 8 and 3, "*" filling its part with "?", blanks padding.
std::string dosNameKey(std::string_view component);
/// True when `name` is a valid 8.3 file name (at most 8 + "." + 3, one dot at the most,
/// no character DOS rejects).
bool isDos83Name(std::string_view name);
/// True when the directory entry `name` matches the pattern component under the DOS rules.
bool matchesDosPattern(std::string_view patternComponent, std::string_view name);

}  // namespace netbaler
