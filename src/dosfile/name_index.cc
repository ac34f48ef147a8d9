#include "dosfile/name_index.h"

#include <cerrno>
#include <utility>

namespace netbaler {

std::string foldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return folded;
}

std::string joinHostPath(const std::string& hostDir, std::string_view name) {
  std::string path = hostDir;
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
  path += name;
  return path;
}

NameIndex::Found NameIndex::find(const std::string& hostDir, std::string_view name) {
  Found result;
  int error = 0;
  Directory* directory = current(hostDir, error);
  if (directory == nullptr) {
    return result;
  }
  result.directoryExists = true;
  auto spellings = directory->byFolded.find(foldedName(name));
  if (spellings == directory->byFolded.end()) {
    return result;
  }
  const DirEntry* chosen = nullptr;
  for (std::size_t at : spellings->second) {
    const DirEntry& entry = directory->entries[at];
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
  for (const DirEntry& entry : directory->entries) {
    if (!entry.name.empty()) {
      visit(entry);
    }
  }
  return 0;
}

int NameIndex::forEachSpelling(const std::string& hostDir, std::string_view name,
                               const std::function<void(const DirEntry&)>& visit) {
  int error = 0;
  Directory* directory = current(hostDir, error);
  if (directory == nullptr) {
    return error;
  }
  auto spellings = directory->byFolded.find(foldedName(name));
  if (spellings != directory->byFolded.end()) {
    for (std::size_t at : spellings->second) {
      visit(directory->entries[at]);
    }
  }
  return 0;
}

void NameIndex::noteAdded(const std::string& hostDir, const std::string& name, bool isDirectory) {
  auto known = directories_.find(hostDir);
  if (known == directories_.end()) {
    return;  // listed when first needed
  }
  Directory& directory = known->second;
  bool present = false;
  auto spellings = directory.byFolded.find(foldedName(name));
  if (spellings != directory.byFolded.end()) {
    for (std::size_t at : spellings->second) {
      present = present || directory.entries[at].name == name;
    }
  }
  if (!present) {
    DirEntry entry;
    entry.name = name;
    entry.isRegular = !isDirectory;
    entry.isDirectory = isDirectory;
    add(directory, std::move(entry));
  }
  recordTime(hostDir, directory);
}

void NameIndex::noteRemoved(const std::string& hostDir, const std::string& name) {
  auto known = directories_.find(hostDir);
  if (known == directories_.end()) {
    return;
  }
  Directory& directory = known->second;
  auto spellings = directory.byFolded.find(foldedName(name));
  if (spellings != directory.byFolded.end()) {
    std::vector<std::size_t>& places = spellings->second;
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (directory.entries[places[i]].name == name) {
        directory.entries[places[i]].name.clear();
        places.erase(places.begin() + static_cast<std::ptrdiff_t>(i));
        ++directory.removed;
        break;
      }
    }
    if (places.empty()) {
      directory.byFolded.erase(spellings);
    }
  }
  if (recordTime(hostDir, directory) && directory.removed > 64 &&
      directory.removed > directory.entries.size() / 2) {
    compact(directory);
  }
}

void NameIndex::noteChanged(const std::string& hostDir, std::string_view name) {
  auto known = directories_.find(hostDir);
  if (known == directories_.end()) {
    return;
  }
  // Every spelling known, and the one given, is looked at again.
  std::vector<std::string> spellings{std::string(name)};
  auto places = known->second.byFolded.find(foldedName(name));
  if (places != known->second.byFolded.end()) {
    for (std::size_t at : places->second) {
      spellings.push_back(known->second.entries[at].name);
    }
  }
  for (const std::string& spelling : spellings) {
    PathInfo info;
    if (platform_.statPath(joinHostPath(hostDir, spelling), info) == 0) {
      noteAdded(hostDir, spelling, info.isDirectory);
    } else {
      noteRemoved(hostDir, spelling);
    }
  }
}

NameIndex::Directory* NameIndex::current(const std::string& hostDir, int& error) {
  DirectoryStamp info;
  error = platform_.directoryStamp(hostDir, info);
  if (error != 0) {
    directories_.erase(hostDir);
    return nullptr;
  }
  auto known = directories_.find(hostDir);
  if (known != directories_.end() && known->second.mtimeNs == info.mtimeNs &&
      known->second.inode == info.inode) {
    return &known->second;
  }
  // The time is taken before the listing: a change made while it runs shows at the next use.
  std::vector<DirEntry> entries;
  ++listings_;
  error = platform_.listDirectory(hostDir, entries);
  if (error != 0) {
    directories_.erase(hostDir);
    return nullptr;
  }
  Directory& directory = directories_[hostDir];
  directory = Directory();
  directory.mtimeNs = info.mtimeNs;
  directory.inode = info.inode;
  directory.entries.reserve(entries.size());
  for (DirEntry& entry : entries) {
    add(directory, std::move(entry));
  }
  return &directory;
}

bool NameIndex::recordTime(const std::string& hostDir, Directory& directory) {
  DirectoryStamp info;
  if (platform_.directoryStamp(hostDir, info) != 0) {
    directories_.erase(hostDir);
    return false;
  }
  directory.mtimeNs = info.mtimeNs;
  directory.inode = info.inode;
  return true;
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
