/*
 * Works on flow-file texts in memory only: it tells whether a text lists an archive, adds an
 * entry, and merges two texts. Listing and removal both walk the text with forEachLine and judge
 * each line with lineListsArchive, so the lines withoutArchiveLines drops are exactly those that
 * make listsArchive true. Both updatedFlowText and mergeTakenOverText put their results together
 * through joinFlowTexts.
 */
#include "archive/flow_text.h"

#include <algorithm>

#include "text/ascii.h"

namespace netbaler {

namespace {

bool lineListsArchive(std::string_view line, std::string_view archiveHostPath) {
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  // One mark at most is taken off: "#" or "^" before the path matches, "##" does not.
  if (!line.empty() && (line.front() == '#' || line.front() == '^')) {
    line.remove_prefix(1);
  }
  return ascii::equalsIgnoringCase(line, archiveHostPath);
}

// Calls `visit(line, lineWithItsLf)` for every line of `text`.
template <typename Visit>
void forEachLine(std::string_view text, Visit visit) {
  // The last line may lack its LF: "a\nb" gives the visits ("a", "a\n") and ("b", "b"). An empty
  // text gives none.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string_view whole = text.substr(start, end - start);
    std::string_view line = whole;
    if (!line.empty() && line.back() == '\n') {
      line.remove_suffix(1);
    }
    visit(line, whole);
    start = end;
  }
}

}  // namespace

std::string flowTextOf(std::string_view bytes) {
  // Without a Ctrl-Z, find gives npos and substr keeps everything.
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::string text;
  std::copy_if(bytes.begin(), bytes.end(), std::back_inserter(text),
               [](char c) { return c != '\0'; });
  return text;
}

bool listsArchive(std::string_view text, std::string_view archiveHostPath) {
  bool listed = false;
  forEachLine(text, [&](std::string_view line, std::string_view) {
    listed = listed || lineListsArchive(line, archiveHostPath);
  });
  return listed;
}

std::string joinFlowTexts(std::string_view first, std::string_view second) {
  std::string joined(first);
  if (!joined.empty() && joined.back() != '\n' && !second.empty()) {
    joined += '\n';
  }
  joined += second;
  return joined;
}

std::string withoutArchiveLines(std::string_view text, std::string_view archiveHostPath) {
  std::string kept;
  forEachLine(text, [&](std::string_view line, std::string_view whole) {
    if (!lineListsArchive(line, archiveHostPath)) {
      // The line goes in with its own ending, so CR LF and LF lines stay as they were.
      kept += whole;
    }
  });
  return kept;
}

std::string updatedFlowText(std::string_view oldText, std::string_view entry,
                            std::string_view archiveHostPath) {
  if (listsArchive(oldText, archiveHostPath)) {
    return std::string(oldText);
  }
  return joinFlowTexts(oldText, entry);
}

std::string mergeTakenOverText(std::string_view newText, std::string_view takenText,
                               std::string_view archiveHostPath) {
  if (newText == takenText) {
    return std::string(newText);
  }
  if (listsArchive(takenText, archiveHostPath)) {
    // Dropping the new text's lines first keeps the archive from being listed in both halves.
    return joinFlowTexts(withoutArchiveLines(newText, archiveHostPath), takenText);
  }
  return joinFlowTexts(newText, takenText);
}

}  // namespace netbaler
