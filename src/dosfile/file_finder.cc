#include "dosfile/file_finder.h"

#include <cstdint>
#include <limits>
#include <utility>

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
  // For an all-blank part `find_last_not_of` gives npos, and npos + 1 wraps to 0, so the whole
  // part is erased.
  name.erase(name.find_last_not_of(' ') + 1);
  std::string extension = key.substr(kNameWidth);
  extension.erase(extension.find_last_not_of(' ') + 1);
  return extension.empty() ? name : name + "." + extension;
}

}  // namespace

std::string dosNameKey(std::string_view component) {
  std::string upper = foldedName(component);
  std::size_t dot = upper.find('.');
  // The views below point into `upper`, which must outlive them; `keyPart` copies what it takes.
  std::string_view text = upper;
  std::string_view name = text.substr(0, dot);
  // The first dot splits the name. Without one the extension is three blanks, so "*" alone matches
  // only names that have no extension, while "*.*" matches those with one too.
  std::string_view extension = dot == std::string::npos ? std::string_view() : text.substr(dot + 1);
  return keyPart(name, kNameWidth) + keyPart(extension, kExtensionWidth);
}

bool isDos83Name(std::string_view name) {
  // A leading dot means an empty name part; this also keeps out "." and "..".
  if (name.empty() || name.front() == '.') {
    return false;
  }
  std::size_t dot = name.find('.');
  std::size_t nameLength = dot == std::string_view::npos ? name.size() : dot;
  if (nameLength > kNameWidth) {
    return false;
  }
  if (dot != std::string_view::npos) {
    // For "AB.OUT" this is 6 - 2 - 1 = 3. A trailing dot gives 0 and is refused.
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

// A "?" also matches the blank padding, so "AB?.TXT" finds AB.TXT as well as ABC.TXT. The name is
// checked first because its key is cut to width: a long name could otherwise match by its first 8
// characters.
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

Listing FileFinder::search(std::string_view pattern) {
  return find(pattern, SIZE_MAX);
}

Listing FileFinder::list(std::string_view pattern, unsigned tooLongLocation) {
  refuseOverlongPattern(pattern, tooLongLocation);
  return search(pattern);
}

void FileFinder::refuseOverlongPattern(std::string_view pattern, unsigned location) {
  // A pattern of exactly 64 characters still passes.
  if (pattern.size() > kPatternLimit) {
    raiseFailure(dos::kIllegalFunctionCall, location);
  }
}

std::optional<FoundFile> FileFinder::probe(std::string_view pattern) {
  Listing found = find(pattern, 1);
  if (found.files.empty()) {
    return std::nullopt;
  }
  return std::move(found.files.front());
}

std::optional<FoundFile> FileFinder::probePlain(std::string_view path, unsigned location) {
  Listing found = find(path, 1);
  // A plain file wins over entries of other kinds that match the same path; those count only when
  // no plain file was found.
  if (!found.files.empty()) {
    return std::move(found.files.front());
  }
  if (!found.passedOver.empty()) {
    refuseNotPlain(found.directory, found.passedOver.front(), location);
  }
  return std::nullopt;
}

void FileFinder::refuseNotPlain(const std::string& directory, const PassedOver& other,
                                unsigned location) {
  RunFailure failure{dos::kPathFileAccessError, location};
  failure.hostPath = joinHostPath(directory, other.name);
  failure.detail = failure.hostPath + " is " + entryTypeText(other.type) + ", not a plain file";
  raiseFailure(std::move(failure));
}

Listing FileFinder::probeEach(std::string_view dosDirectory,
                              const std::vector<std::string>& names) {
  Listing found;
  found.directory = hostDirectoryOf(dosDirectory);
  if (found.directory.empty()) {
    return found;
  }
  // One group of spellings for each requested name, so the result follows the order of `names`.
  std::vector<std::vector<std::string>> matches(names.size());
  int listed = names_->forEachSpellingOfEach(
      found.directory, names, [&](std::size_t at, const DirEntry& entry) {
        if (!isDos83Name(entry.name)) {
          return;
        }
        if (entry.type == EntryType::regular) {
          matches[at].push_back(entry.name);
        } else {
          found.passedOver.push_back({entry.name, entry.type});
        }
      });
  if (listed != 0) {
    names_->forgetDirectoriesOnTheWay();
    // The lookup can fail after some names were visited, so the partial result is dropped,
    // directory included.
    return {};
  }
  for (const std::vector<std::string>& spellings : matches) {
    // The limit counts files already in the listing: with two found it is 3, so each name adds one
    // at most. If its first spelling has gone, the next is tried.
    reportFiles(found, spellings, found.files.size() + 1);
  }
  return found;
}

std::string FileFinder::hostDirectoryOf(std::string_view dosDirectory) {
  HostPath host = resolveHostPath(platform_, *names_, dosDirectory);
  return host.isDirectory ? host.path : std::string();
}

Listing FileFinder::find(std::string_view pattern, std::size_t wanted) {
  Listing found;
  if (pattern.empty()) {
    return found;
  }
  if (driveLetterOf(pattern) != 0) {
    pattern.remove_prefix(2);
  }
  // Only the last component may hold wildcards. "C:OUT\*.PKT" loses its drive, then splits into
  // "OUT\" and "*.PKT".
  std::size_t separator = pattern.find_last_of("\\/");
  std::string_view dosDirectory =
      separator == std::string_view::npos ? std::string_view() : pattern.substr(0, separator + 1);
  std::string_view component =
      separator == std::string_view::npos ? pattern : pattern.substr(separator + 1);
  found.directory = hostDirectoryOf(dosDirectory);
  if (found.directory.empty()) {
    return found;
  }
  std::vector<std::string> matches;  // on-disk names, in directory order
  auto take = [&](const DirEntry& entry) {
    if (entry.type == EntryType::regular) {
      matches.push_back(entry.name);
    } else {
      found.passedOver.push_back({entry.name, entry.type});
    }
  };
  int listed = 0;
  if (hasWildcard(component)) {
    listed = names_->forEachEntry(found.directory, [&](const DirEntry& entry) {
      if (matchesDosPattern(component, entry.name)) {
        take(entry);
      }
    });
  } else {
    // One name only: found through the index instead of comparing every entry.
    listed = names_->forEachSpelling(found.directory, nameOfKey(dosNameKey(component)),
                                     [&](const DirEntry& entry) {
                                       // The key can spell a name that is not valid 8.3: "A.B.C"
                                       // gives the extension "B.C" and so "A.B.C" again. It is
                                       // refused here as `matchesDosPattern` would refuse it.
                                       if (isDos83Name(entry.name)) {
                                         take(entry);
                                       }
                                     });
  }
  if (listed != 0) {
    // The directory cannot be read: gone since an earlier path found it on the way, or
    // closed to us. Either way it is not there for the search.
    names_->forgetDirectoriesOnTheWay();
    return {};
  }
  reportFiles(found, matches, wanted);
  return found;
}

// Sizes come from stat of the file, never from the listing.
void FileFinder::reportFiles(Listing& listing, const std::vector<std::string>& matches,
                             std::size_t wanted) {
  for (const std::string& name : matches) {
    if (listing.files.size() >= wanted) {
      return;
    }
    PathInfo info;
    if (platform_.statPath(joinHostPath(listing.directory, name), info) != 0 ||
        info.type != EntryType::regular) {
      continue;  // gone, or no longer a plain file, since the directory was read
    }
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max();
    listing.files.push_back(
        {foldedName(name), static_cast<std::uint32_t>(info.size < kLargest ? info.size : kLargest),
         name, info.device, info.inode});
  }
}

}  // namespace netbaler
