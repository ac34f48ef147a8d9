#include "dosfile/file_finder.h"

#include <limits>

#include "failure/run_failure.h"
#include "text/ascii.h"

namespace netbaler {

namespace {

constexpr std::size_t kNameWidth = 8;
constexpr std::size_t kExtensionWidth = 3;

/// One part of an 8.3 key: cut to its width, "*" filling the rest with "?", blank-padded.
std::string keyPart(std::string_view text, std::size_t width) {
  std::string part(text.substr(0, width));
  std::size_t star = part.find('*');
  if (star != std::string::npos) {
    part.replace(star, std::string::npos, width - star, '?');
  }
  part.resize(width, ' ');
  return part;
}

bool hasWildcard(std::string_view component) {
  return component.find_first_of("*?") != std::string_view::npos;
}

/// The one name an 11-position key without wildcards spells ("AB      OUT" is AB.OUT).
std::string nameOfKey(const std::string& key) {
  std::string name = key.substr(0, kNameWidth);
  name.erase(name.find_last_not_of(' ') + 1);
  std::string extension = key.substr(kNameWidth);
  extension.erase(extension.find_last_not_of(' ') + 1);
  return extension.empty() ? name : name + "." + extension;
}

}  // namespace

std::string dosNameKey(std::string_view component) {
  std::string upper = foldedName(component);
  std::size_t dot = upper.find('.');
  std::string_view text = upper;
  std::string_view name = text.substr(0, dot);
  std::string_view extension = dot == std::string::npos ? std::string_view() : text.substr(dot + 1);
  return keyPart(name, kNameWidth) + keyPart(extension, kExtensionWidth);
}

bool isDos83Name(std::string_view name) {
  if (name.empty() || name.front() == '.') {
    return false;
  }
  std::size_t dot = name.find('.');
  std::size_t nameLength = dot == std::string_view::npos ? name.size() : dot;
  if (nameLength > kNameWidth) {
    return false;
  }
  if (dot != std::string_view::npos) {
    std::size_t extensionLength = name.size() - dot - 1;
    if (extensionLength == 0 || extensionLength > kExtensionWidth ||
        name.find('.', dot + 1) != std::string_view::npos) {
      return false;
    }
  }
  for (unsigned char c : name) {
    if (c == ' ' || c == '/' || c == '\\' || isBadNameCharacter(c)) {
      return false;
    }
  }
  return true;
}

bool matchesDosPattern(std::string_view patternComponent, std::string_view name) {
  if (!isDos83Name(name)) {
    return false;
  }
  std::string pattern = dosNameKey(patternComponent);
  std::string key = dosNameKey(name);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != key[i]) {
      return false;
    }
  }
  return true;
}

void upcaseInPlace(std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      text.replace(i, std::string::npos, text.size() - i, ' ');
      return;
    }
    text[i] = ascii::upper(text[i]);
  }
}

void FileFinder::probeFile(std::string_view pattern, int& error, std::uint32_t& size) {
  if (pattern.empty()) {
    return;
  }
  startSearch(pattern, error, size, nullptr);
}

void FileFinder::findFirstName(std::string& buffer, int& error, std::uint32_t& size) {
  const std::string pattern = buffer;
  startSearch(pattern, error, size, &buffer);
}

void FileFinder::findNextName(std::string& buffer, int& error, std::uint32_t& size) {
  error = reportNext(size, &buffer) ? 0 : 18;
}

void FileFinder::probePlainFile(std::string_view path, unsigned location, int& error,
                                std::uint32_t& size) {
  probeFile(path, error, size);
  if (error == 0 || passedOver_.empty()) {
    return;
  }
  const PassedOver& found = passedOver_.front();
  RunFailure failure{dos::kPathFileAccessError, location};
  failure.hostPath = joinHostPath(directory_, found.name);
  failure.detail = failure.hostPath + " is " + entryTypeText(found.type) + ", not a plain file";
  raiseFailure(std::move(failure));
}

void FileFinder::startSearch(std::string_view pattern, int& error, std::uint32_t& size,
                             std::string* buffer) {
  matches_.clear();
  passedOver_.clear();
  next_ = 0;
  // The pattern ends at a NUL, as the DOS pattern area does.
  pattern = pattern.substr(0, pattern.find('\0'));
  if (driveLetterOf(pattern) != 0) {
    pattern.remove_prefix(2);
  }
  std::size_t separator = pattern.find_last_of("\\/");
  std::string_view directory =
      separator == std::string_view::npos ? std::string_view() : pattern.substr(0, separator + 1);
  std::string_view component =
      separator == std::string_view::npos ? pattern : pattern.substr(separator + 1);
  HostPath host = resolveHostPath(platform_, *names_, directory);
  if (!host.isDirectory) {
    directory_.clear();
    error = 3;
    return;
  }
  directory_ = host.path;
  auto take = [this](const DirEntry& entry) {
    if (entry.type == EntryType::regular) {
      matches_.push_back(entry.name);
    } else {
      passedOver_.push_back({entry.name, entry.type});
    }
  };
  int listed = 0;
  if (hasWildcard(component)) {
    listed = names_->forEachEntry(directory_, [&](const DirEntry& entry) {
      if (matchesDosPattern(component, entry.name)) {
        take(entry);
      }
    });
  } else {
    // One name only: found through the index instead of comparing every entry.
    listed = names_->forEachSpelling(directory_, nameOfKey(dosNameKey(component)),
                                     [&](const DirEntry& entry) {
                                       if (isDos83Name(entry.name)) {
                                         take(entry);
                                       }
                                     });
  }
  if (listed != 0) {
    // The directory cannot be read: gone since an earlier path found it on the way, or
    // closed to us. Either way it is not there for the search.
    names_->forgetDirectoriesOnTheWay();
    matches_.clear();
    passedOver_.clear();
    directory_.clear();
    error = 3;
    return;
  }
  error = reportNext(size, buffer) ? 0 : 2;
}

// Sizes come from stat of the file when it is reported, never from the listing.
bool FileFinder::reportNext(std::uint32_t& size, std::string* buffer) {
  while (next_ < matches_.size()) {
    const std::string& name = matches_[next_++];
    PathInfo info;
    if (platform_.statPath(joinHostPath(directory_, name), info) != 0 ||
        info.type != EntryType::regular) {
      continue;  // gone, or no longer a plain file, since the search started
    }
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max();
    size = static_cast<std::uint32_t>(info.size < kLargest ? info.size : kLargest);
    if (buffer != nullptr) {
      std::string shown = foldedName(name);
      shown += '\0';
      if (buffer->size() < shown.size()) {
        buffer->resize(shown.size(), '\0');
      }
      buffer->replace(0, shown.size(), shown);
    }
    return true;
  }
  return false;
}

}  // namespace netbaler
