#include "dosfile/name_index.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "text/ascii.h"

namespace netbaler {

namespace {

// Names with more letters than this are looked up through the listing: 64 stat calls
// cost about what listing a few thousand names does.
constexpr std::size_t kMostLettersTried = 6;
constexpr std::size_t kLookupsBeforeListing = 8;
// A directory this small is listed at once: one read of it answers every lookup.
constexpr std::size_t kSmallDirectory = 128;
// A stat of a name that is not there makes the kernel search the directory for it: on ext4
// it costs about what reading 15 to 20 names of a listing does. A directory whose size says
// it holds no more than this many names per spelling still to try is listed instead.
constexpr std::uint64_t kNamesPerStat = 12;
// What one 8.3 name takes of a directory's size: 20 bytes on tmpfs, 32 to 60 on ext4, whose
// hashed blocks are never full.
constexpr std::uint64_t kDirectoryBytesPerName = 32;
// Names an outside change may have touched, kept to be looked at later, in any directory.
constexpr std::size_t kMostDoubtsKept = 256;

bool isAsciiLetter(char c) {
  return ascii::isLetter(c);
}

/// Every spelling of `name` that differs from it only in case, the given one first; none
/// when it holds more than `mostLetters` letters.
std::vector<std::string> caseSpellings(std::string_view name, std::size_t mostLetters) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (isAsciiLetter(name[i])) {
      letters.push_back(i);
    }
  }
  std::vector<std::string> spellings;
  if (letters.size() > mostLetters) {
    return spellings;
  }
  for (std::size_t mask = 0; mask < (std::size_t{1} << letters.size()); ++mask) {
    std::string spelling(name);
    for (std::size_t bit = 0; bit < letters.size(); ++bit) {
      if ((mask >> bit) & 1) {
        spelling[letters[bit]] ^= 0x20;  // the other case of an ASCII letter
      }
    }
    spellings.push_back(std::move(spelling));
  }
  return spellings;
}

}  // namespace

std::string foldedName(std::string_view name) {
  return ascii::upperCased(name);
}

std::pair<std::string, std::string> splitHostPath(const std::string& hostPath) {
  std::size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) {
    return {".", hostPath};
  }
  return {slash == 0 ? "/" : hostPath.substr(0, slash), hostPath.substr(slash + 1)};
}

std::string joinHostPath(const std::string& hostDir, std::string_view name) {
  std::string path = hostDir;
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
  path += name;
  return path;
}

NameIndex::Found NameIndex::findOnTheWay(const std::string& hostDir, std::string_view name,
                                         bool& fromMemory) {
  std::string key = joinHostPath(hostDir, name);
  auto known = onTheWay_.find(key);
  fromMemory = known != onTheWay_.end();
  if (fromMemory) {
    Found result;
    result.directoryExists = result.found = result.isDirectory = true;
    result.diskName = known->second;
    return result;
  }
  Found result = find(hostDir, name);
  if (result.found && result.isDirectory) {
    onTheWay_.emplace(std::move(key), result.diskName);
  }
  return result;
}

NameIndex::Found NameIndex::find(const std::string& hostDir, std::string_view name) {
  Found result;
  std::vector<DirEntry> found;
  if (spellings(hostDir, name, true, found) != 0) {
    return result;
  }
  result.directoryExists = true;
  const DirEntry* chosen = nullptr;
  for (const DirEntry& entry : found) {
    if (entry.name == name) {
      chosen = &entry;
      break;
    }
    if (chosen == nullptr) {
      chosen = &entry;
    }
  }
  if (chosen != nullptr) {
    result.found = true;
    result.diskName = chosen->name;
    result.isRegular = chosen->isRegular;
    result.isDirectory = chosen->isDirectory;
    result.type = chosen->type;
  }
  return result;
}

int NameIndex::forEachEntry(const std::string& hostDir,
                            const std::function<void(const DirEntry&)>& visit) {
  int error = 0;
  Directory* directory = current(hostDir, error);
  if (directory == nullptr) {
    return error;
  }
  settleEveryDoubt(hostDir, *directory);
  for (const DirEntry& entry : directory->entries) {
    if (!entry.name.empty()) {
      visit(entry);
    }
  }
  return 0;
}

int NameIndex::forEachSpelling(const std::string& hostDir, std::string_view name,
                               const std::function<void(const DirEntry&)>& visit) {
  std::vector<DirEntry> found;
  int error = spellings(hostDir, name, false, found);
  for (const DirEntry& entry : found) {
    visit(entry);
  }
  return error;
}

int NameIndex::forEachSpellingOfEach(
    const std::string& hostDir, const std::vector<std::string>& names,
    const std::function<void(std::size_t, const DirEntry&)>& visit) {
  int error = 0;
  DirectoryStamp stamp;
  Directory* directory = validListing(hostDir, stamp, error);
  if (error != 0) {
    return error;
  }
  std::vector<DirEntry> found;
  for (std::size_t at = 0; at < names.size(); ++at) {
    if (directory == nullptr) {
      // Not listed, or changed: each name is looked up as a lookup of its own would be.
      error = spellings(hostDir, names[at], false, found);
      if (error != 0) {
        return error;
      }
      for (const DirEntry& entry : found) {
        visit(at, entry);
      }
      // A listing that lookup made is as fresh as a new stamp would say.
      auto listed = directories_.find(hostDir);
      directory = listed == directories_.end() ? nullptr : &listed->second;
      continue;
    }
    const std::string folded = foldedName(names[at]);
    settleDoubt(hostDir, *directory, folded);
    auto places = directory->byFolded.find(folded);
    if (places != directory->byFolded.end()) {
      for (std::size_t entry : places->second) {
        visit(at, directory->entries[entry]);
      }
    }
  }
  return 0;
}

int NameIndex::spellings(const std::string& hostDir, std::string_view name, bool exactSuffices,
                         std::vector<DirEntry>& found) {
  found.clear();
  // In a directory not listed, the spelling given answers alone when it exists: one stat,
  // without the directory's stamp.
  bool exactTried = false;
  if (exactSuffices && directories_.count(hostDir) == 0) {
    if (statExactSpelling(hostDir, name, found)) {
      return 0;
    }
    exactTried = true;
  }
  int error = 0;
  DirectoryStamp stamp;
  Directory* directory = validListing(hostDir, stamp, error);
  if (error != 0) {
    return error;
  }
  if (directory == nullptr) {
    if (exactSuffices && !exactTried && statExactSpelling(hostDir, name, found)) {
      return 0;
    }
    if (statSpellings(hostDir, name, exactSuffices, stamp, found)) {
      return 0;
    }
    directory = list(hostDir, stamp, error);
    if (directory == nullptr) {
      return error;
    }
  }
  const std::string folded = foldedName(name);
  settleDoubt(hostDir, *directory, folded);
  auto places = directory->byFolded.find(folded);
  if (places != directory->byFolded.end()) {
    for (std::size_t at : places->second) {
      found.push_back(directory->entries[at]);
    }
  }
  return 0;
}

bool NameIndex::statExactSpelling(const std::string& hostDir, std::string_view name,
                                  std::vector<DirEntry>& found) {
  PathInfo info;
  if (platform_.statPath(joinHostPath(hostDir, name), info) != 0) {
    return false;
  }
  DirEntry entry;
  entry.name = name;
  entry.isRegular = info.isRegular;
  entry.isDirectory = info.isDirectory;
  entry.type = info.type;
  found.push_back(std::move(entry));
  return true;
}

bool NameIndex::statSpellings(const std::string& hostDir, std::string_view name, bool exactSuffices,
                              const DirectoryStamp& stamp, std::vector<DirEntry>& found) {
  std::vector<std::string> others = caseSpellings(name, kMostLettersTried);
  if (exactSuffices && !others.empty()) {
    others.erase(others.begin());  // the spelling given comes first
    if (others.empty()) {
      return true;  // a name without letters has no other spelling
    }
  }
  Unlisted& state = unlisted_[hostDir];
  bool small = (state.lastEntries > 0 && state.lastEntries < kSmallDirectory) ||
               stamp.size / kDirectoryBytesPerName <= kNamesPerStat * others.size();
  if (others.empty() || small || state.lookups >= kLookupsBeforeListing) {
    return false;
  }
  ++state.lookups;
  for (const std::string& spelling : others) {
    statExactSpelling(hostDir, spelling, found);
  }
  // Among several spellings the first in listing order counts: that needs the listing.
  if (found.size() > 1) {
    found.clear();
    return false;
  }
  return true;
}

void NameIndex::noteAdded(const std::string& hostDir, const std::string& name, bool isDirectory) {
  DirEntry entry;
  entry.name = name;
  entry.isRegular = !isDirectory;
  entry.isDirectory = isDirectory;
  entry.type = isDirectory ? EntryType::directory : EntryType::regular;
  noteEntry(hostDir, std::move(entry));
}

void NameIndex::noteEntry(const std::string& hostDir, DirEntry entry) {
  auto known = directories_.find(hostDir);
  if (known == directories_.end()) {
    return;  // listed when first needed
  }
  Directory& directory = known->second;
  settleDoubt(hostDir, directory, foldedName(entry.name));
  put(directory, std::move(entry));
  markOwnChange(directory);
}

void NameIndex::noteRemoved(const std::string& hostDir, const std::string& name) {
  auto known = directories_.find(hostDir);
  if (known == directories_.end()) {
    return;
  }
  Directory& directory = known->second;
  settleDoubt(hostDir, directory, foldedName(name));
  if (drop(directory, name)) {
    markOwnChange(directory);
  }
}

void NameIndex::put(Directory& directory, DirEntry entry) {
  auto spellings = directory.byFolded.find(foldedName(entry.name));
  DirEntry* present = nullptr;
  if (spellings != directory.byFolded.end()) {
    for (std::size_t at : spellings->second) {
      if (directory.entries[at].name == entry.name) {
        present = &directory.entries[at];
      }
    }
  }
  if (present != nullptr) {
    *present = std::move(entry);  // what it is now, a link in a file's place say
  } else {
    add(directory, std::move(entry));
  }
}

bool NameIndex::drop(Directory& directory, const std::string& name) {
  auto spellings = directory.byFolded.find(foldedName(name));
  if (spellings == directory.byFolded.end()) {
    return false;  // not there to remove: the directory is as it was
  }
  bool dropped = false;
  std::vector<std::size_t>& places = spellings->second;
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (directory.entries[places[i]].name == name) {
      directory.entries[places[i]].name.clear();
      places.erase(places.begin() + static_cast<std::ptrdiff_t>(i));
      ++directory.removed;
      dropped = true;
      break;
    }
  }
  if (places.empty()) {
    directory.byFolded.erase(spellings);
  }
  if (directory.removed > 64 && directory.removed > directory.entries.size() / 2) {
    compact(directory);
  }
  return dropped;
}

void NameIndex::noteChanged(const std::string& hostDir, std::string_view name) {
  auto known = directories_.find(hostDir);
  if (known == directories_.end()) {
    return;
  }
  // Looked at when the name is next asked for: most names an archiver or a batch's commit
  // touched (the packets it took, the archives it put in place) never are.
  Directory& directory = known->second;
  if (directory.relistAtNextLook) {
    return;
  }
  directory.doubtful[foldedName(name)].emplace_back(name);
  markOwnChange(directory);
  // A run's batches tell of thousands of names (each packet and archive): past an eighth
  // of the directory, reading it again costs less than holding them all and less than a
  // stat each.
  const std::size_t names = directory.entries.size() - directory.removed;
  if (directory.doubtful.size() > std::max(kMostDoubtsKept, names / 8)) {
    directory.doubtful.clear();
    directory.relistAtNextLook = true;
  }
}

void NameIndex::settleDoubt(const std::string& hostDir, Directory& directory,
                            const std::string& folded) {
  auto doubt = directory.doubtful.find(folded);
  if (doubt == directory.doubtful.end()) {
    return;
  }
  // Every spelling given, and every one known, is looked at again.
  std::vector<std::string> spellings = std::move(doubt->second);
  directory.doubtful.erase(doubt);
  auto places = directory.byFolded.find(folded);
  if (places != directory.byFolded.end()) {
    for (std::size_t at : places->second) {
      spellings.push_back(directory.entries[at].name);
    }
  }
  std::sort(spellings.begin(), spellings.end());
  spellings.erase(std::unique(spellings.begin(), spellings.end()), spellings.end());
  for (const std::string& spelling : spellings) {
    PathInfo info;
    if (platform_.statPath(joinHostPath(hostDir, spelling), info) == 0) {
      DirEntry entry;
      entry.name = spelling;
      entry.isRegular = info.isRegular;
      entry.isDirectory = info.isDirectory;
      entry.type = info.type;
      put(directory, std::move(entry));
    } else {
      drop(directory, spelling);
    }
  }
}

void NameIndex::settleEveryDoubt(const std::string& hostDir, Directory& directory) {
  while (!directory.doubtful.empty()) {
    std::string folded = directory.doubtful.begin()->first;
    settleDoubt(hostDir, directory, folded);
  }
}

NameIndex::Directory* NameIndex::current(const std::string& hostDir, int& error) {
  DirectoryStamp stamp;
  Directory* directory = validListing(hostDir, stamp, error);
  if (directory == nullptr && error == 0) {
    directory = list(hostDir, stamp, error);
  }
  return directory;
}

NameIndex::Directory* NameIndex::validListing(const std::string& hostDir, DirectoryStamp& stamp,
                                              int& error) {
  auto known = directories_.find(hostDir);
  if (known != directories_.end() && known->second.relistAtNextLook) {
    // The old names go before the new are read, not both held at once.
    directories_.erase(known);
    error = platform_.directoryStamp(hostDir, stamp);
    if (error != 0) {
      unlisted_.erase(hostDir);
      return nullptr;
    }
    return list(hostDir, stamp, error);
  }
  if (known != directories_.end() && stampedInThisStep(known->second)) {
    error = 0;
    return &known->second;
  }
  error = platform_.directoryStamp(hostDir, stamp);
  if (error != 0) {
    directories_.erase(hostDir);
    unlisted_.erase(hostDir);
    return nullptr;
  }
  if (known == directories_.end()) {
    return nullptr;
  }
  Directory& directory = known->second;
  // After our own changes the stamp is taken at the next look, not after each change: the
  // changes of a packet's road (its flag, its flow file, its archive) cost one look.
  if ((directory.mtimeNs == stamp.mtimeNs && directory.inode == stamp.inode) ||
      (directory.ownChangesUnstamped && directory.inode == stamp.inode)) {
    directory.mtimeNs = stamp.mtimeNs;
    directory.ownChangesUnstamped = false;
    directory.stampedInStep = stepDepth_ > 0 ? step_ : 0;
    return &directory;
  }
  Unlisted& state = unlisted_[hostDir];
  state.lookups = 0;
  state.lastEntries = known->second.entries.size() - known->second.removed;
  directories_.erase(known);
  return nullptr;
}

// The stamp is taken before the listing: a change made while it runs shows at the next use.
NameIndex::Directory* NameIndex::list(const std::string& hostDir, const DirectoryStamp& stamp,
                                      int& error) {
  std::vector<DirEntry> entries;
  ++listings_;
  error = platform_.listDirectory(hostDir, entries);
  if (error != 0) {
    return nullptr;
  }
  unlisted_.erase(hostDir);
  Directory& directory = directories_[hostDir];
  directory = Directory();
  directory.mtimeNs = stamp.mtimeNs;
  directory.inode = stamp.inode;
  directory.stampedInStep = stepDepth_ > 0 ? step_ : 0;
  directory.entries.reserve(entries.size());
  for (DirEntry& entry : entries) {
    add(directory, std::move(entry));
  }
  return &directory;
}

void NameIndex::stampAfterOwnChanges() {
  for (auto known = directories_.begin(); known != directories_.end();) {
    Directory& directory = known->second;
    if (!stampedInThisStep(directory) || !directory.ownChangesUnstamped) {
      ++known;
      continue;
    }
    DirectoryStamp stamp;
    if (platform_.directoryStamp(known->first, stamp) != 0 || stamp.inode != directory.inode) {
      unlisted_.erase(known->first);
      known = directories_.erase(known);  // gone or another directory: listed when next used
      continue;
    }
    directory.mtimeNs = stamp.mtimeNs;
    directory.ownChangesUnstamped = false;
    ++known;
  }
}

void NameIndex::markOwnChange(Directory& directory) {
  // The stamp our change gave the directory is taken at the next look outside a step, or
  // when the step ends: asking for it now would cost a call after every change and see no
  // more (an outside change made between ours and that stamp is taken as ours either way).
  directory.ownChangesUnstamped = true;
}

void NameIndex::add(Directory& directory, DirEntry entry) {
  directory.byFolded[foldedName(entry.name)].push_back(directory.entries.size());
  directory.entries.push_back(std::move(entry));
}

void NameIndex::compact(Directory& directory) {
  std::vector<DirEntry> entries = std::move(directory.entries);
  directory.entries.clear();
  directory.byFolded.clear();
  directory.removed = 0;
  for (DirEntry& entry : entries) {
    if (!entry.name.empty()) {
      add(directory, std::move(entry));
    }
  }
}

}  // namespace netbaler
