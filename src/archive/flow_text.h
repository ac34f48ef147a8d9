#pragma once

#include <string>
#include <string_view>

namespace netbaler {

// The merge rules of flow-file texts. An archive is named by its host path, as the entries
// list it; the mailer reads lines ended by LF or CR LF.

/// The text of a flow file's bytes: everything up to the first Ctrl-Z, NUL bytes dropped.
std::string flowTextOf(std::string_view bytes);

/// True when a line of `text` (split at LF, a CR at its end ignored) is the archive's path,
/// bare or after "#" or "^", compared without regard to case. A "~" line was sent already.
bool listsArchive(std::string_view text, std::string_view archiveHostPath);

/// `first` then `second`, with an LF between them when neither is empty and `first` does
/// not end in one, so no two entries run together.
std::string joinFlowTexts(std::string_view first, std::string_view second);

/// `text` without the lines that list the archive.
std::string withoutArchiveLines(std::string_view text, std::string_view archiveHostPath);

/// An existing flow file given the entry `entry` of the archive: unchanged when it lists
/// the archive already, else with the entry after its text.
std::string updatedFlowText(std::string_view oldText, std::string_view entry,
                            std::string_view archiveHostPath);

/// The text of a new flow file (`newText`) after taking over another flavour's text
/// (`takenText`): the new text when both are equal; when the taken text lists the archive,
/// the new text without its lines for it, then the taken text; else new, then taken.
std::string mergeTakenOverText(std::string_view newText, std::string_view takenText,
                               std::string_view archiveHostPath);

}  // namespace netbaler
