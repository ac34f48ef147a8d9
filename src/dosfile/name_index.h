#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace netbaler {

/// `name` with a-z turned into A-Z: the form names are compared in without regard to case.
std::string foldedName(std::string_view name);

/// The names of host directories, for finding a name without regard to case. A directory
/// is listed once; its names are used again while the directory's stamp (modification time
/// and inode) stays the one recorded with the listing, so a run that probes many missing
/// names in a large outbound directory lists it once, not once per probe. The DOS services'
/// own creates, renames and deletes update the names in place; a caller that knows an
/// outside program created or removed a name says so with `noteChanged`.
///
/// A directory not listed yet (or changed since) is not listed for the first few names
/// looked up in it: the name as spelt, and then its other spellings in case, are tried with
/// stat, so a short-lived process (an archiver handed a few paths) never lists a large
/// directory. It is listed when several spellings exist, when a name has too many letters
/// to try every spelling, when the directory is small enough that reading it costs less
/// than trying the spellings, or once the directory has answered a few such lookups.
///
/// The directories on the way to a name are found once and then taken as known: a run
/// creates, renames and deletes files, never directories. Only the directory that holds
/// the name is asked for its stamp at each lookup.
class NameIndex {
 public:
  explicit NameIndex(Platform& platform) : platform_(platform) {}

  struct Found {
    bool directoryExists = false;  // `hostDir` is a directory
    bool found = false;
    std::string diskName;  // the entry's name as stored
    bool isRegular = false;
    bool isDirectory = false;
    EntryType type = EntryType::regular;  // the entry itself, a link not followed
  };
  /// The entry of `hostDir` named `name`: the one spelt exactly so when there is one, else
  /// the first in listing order that differs from it only in case.
  Found find(const std::string& hostDir, std::string_view name);
  /// The same for a directory on the way to a name: once found, it is answered again
  /// without asking the file system (`fromMemory` then says so).
  Found findOnTheWay(const std::string& hostDir, std::string_view name, bool& fromMemory);
  /// Drops the directories found on the way (one of them has gone).
  void forgetDirectoriesOnTheWay() { onTheWay_.clear(); }

  /// Calls `visit` for every entry of `hostDir` in listing order; returns 0 or the errno of
  /// the listing (the directory does not exist, is not a directory, cannot be read).
  int forEachEntry(const std::string& hostDir, const std::function<void(const DirEntry&)>& visit);

  /// The entries spelt `name` without regard to case, in listing order.
  int forEachSpelling(const std::string& hostDir, std::string_view name,
                      const std::function<void(const DirEntry&)>& visit);

  /// `forEachSpelling` for several names of one directory: `visit` gets the position of the
  /// name in `names` and each entry spelt so. A directory listed already is asked for its
  /// stamp once for all of them.
  int forEachSpellingOfEach(const std::string& hostDir, const std::vector<std::string>& names,
                            const std::function<void(std::size_t, const DirEntry&)>& visit);
  /// Our own change: `name` was just created in (or moved into) `hostDir`, or removed.
  void noteAdded(const std::string& hostDir, const std::string& name, bool isDirectory);
  void noteRemoved(const std::string& hostDir, const std::string& name);
  /// An outside program may have created or removed `name` (any case of it) in `hostDir`:
  /// those names are looked at with stat, when next asked for, instead of listing the whole
  /// directory again.
  void noteChanged(const std::string& hostDir, std::string_view name);
  /// Drops what is known of `hostDir`: the next use lists it again.
  void forget(const std::string& hostDir) { directories_.erase(hostDir); }

  /// How many listings were made (for tests of the reuse).
  std::size_t listings() const { return listings_; }

  /// A step of a run that holds the outbound's lock (one packet's road, say): while it
  /// lasts, a directory whose stamp was asked for in it is taken as unchanged by others,
  /// our own changes included; when it ends, a directory the step changed has its stamp
  /// asked for once, so another program's change made after the step shows in the next
  /// one. Steps nest; only the outermost counts.
  class Step {
   public:
    explicit Step(NameIndex& names) : names_(names) {
      if (++names_.stepDepth_ == 1) {
        ++names_.step_;
      }
    }
    ~Step() {
      if (names_.stepDepth_ == 1) {
        names_.stampAfterOwnChanges();
      }
      --names_.stepDepth_;
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

   private:
    NameIndex& names_;
  };

 private:
  struct Directory {
    std::int64_t mtimeNs = 0;
    std::uint64_t inode = 0;
    std::vector<DirEntry> entries;  // listing order; a removed entry has an empty name
    std::unordered_map<std::string, std::vector<std::size_t>> byFolded;
    std::size_t removed = 0;
    std::uint64_t stampedInStep = 0;   // the step its stamp was asked for in, 0 for none
    bool ownChangesUnstamped = false;  // our changes, the stamp not asked for since
    // Names (folded) an outside change may have touched, to the spellings it was told of:
    // looked at with stat when next asked for.
    std::unordered_map<std::string, std::vector<std::string>> doubtful;
    bool relistAtNextLook = false;  // too many doubts to keep: read again when next used
  };
  /// What is known of a directory that is not listed (or changed since its listing).
  struct Unlisted {
    std::size_t lookups = 0;      // answered by stat since the last listing
    std::size_t lastEntries = 0;  // entries at the last listing, 0 when never listed
  };
  /// The names of `hostDir`, listed again when the directory changed; nullptr (and `error`)
  /// when it cannot be listed.
  Directory* current(const std::string& hostDir, int& error);
  /// The listed names of `hostDir` when they are still valid, else nullptr (a changed
  /// listing is dropped); `error` when the directory cannot be stamped.
  Directory* validListing(const std::string& hostDir, DirectoryStamp& stamp, int& error);
  Directory* list(const std::string& hostDir, const DirectoryStamp& stamp, int& error);
  /// The spelling given when it exists, found with one stat.
  bool statExactSpelling(const std::string& hostDir, std::string_view name,
                         std::vector<DirEntry>& found);
  /// The spellings of `name` found by stat; false when the directory must be listed.
  /// With `exactSuffices` the spelling given is known to be missing; `stamp` is the
  /// directory's.
  bool statSpellings(const std::string& hostDir, std::string_view name, bool exactSuffices,
                     const DirectoryStamp& stamp, std::vector<DirEntry>& found);
  /// The spellings of `name` in listing order (through the listing or stat).
  int spellings(const std::string& hostDir, std::string_view name, bool exactSuffices,
                std::vector<DirEntry>& found);
  /// Our own change to `directory`: its stamp is asked for again at the next look outside
  /// a step or at the end of the step, which takes the new modification time as ours.
  static void markOwnChange(Directory& directory);
  /// At the end of a step: the stamp of each directory the step changed, taken as ours.
  void stampAfterOwnChanges();
  /// Records `entry` (created or moved into `hostDir`) in the names known of it.
  void noteEntry(const std::string& hostDir, DirEntry entry);
  /// `entry` as it is now in the names of `directory`, and `name` gone from them (false when
  /// it was not known).
  static void put(Directory& directory, DirEntry entry);
  static bool drop(Directory& directory, const std::string& name);
  /// Looks with stat at the names spelt `folded` that `noteChanged` was told of, if any.
  void settleDoubt(const std::string& hostDir, Directory& directory, const std::string& folded);
  void settleEveryDoubt(const std::string& hostDir, Directory& directory);
  static void add(Directory& directory, DirEntry entry);
  static void compact(Directory& directory);

  Platform& platform_;
  std::unordered_map<std::string, Directory> directories_;
  std::unordered_map<std::string, Unlisted> unlisted_;
  // A directory's host path and a name as asked for, to the name of the directory on disk.
  std::unordered_map<std::string, std::string> onTheWay_;
  std::size_t listings_ = 0;
  std::uint64_t step_ = 0;  // the number of the present (or last) step
  int stepDepth_ = 0;

  /// True when `directory` had its stamp asked for in the step that is going on.
  bool stampedInThisStep(const Directory& directory) const {
    return stepDepth_ > 0 && directory.stampedInStep == step_;
  }
};

/// The directory and the name of a host path ("/a/b" gives "/a" and "b", "b" gives "."
/// and "b").
std::pair<std::string, std::string> splitHostPath(const std::string& hostPath);
/// Joins a host directory and a name with one "/".
std::string joinHostPath(const std::string& hostDir, std::string_view name);

}  // namespace netbaler
