#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/verb.h"
#include "platform/platform.h"

namespace netbaler {

/// A file as the kernel knows it: the device that holds it and its inode. A number not
/// known (the file could not be looked at when its record was written) is 0 and matches any.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  /// True when `info` may be the same file: every number known is the same.
  bool matches(const PathInfo& info) const {
    return (device == 0 || device == info.device) && (inode == 0 || inode == info.inode);
  }
};

/// FLAG: a busy flag of ours about to be made (host path).
struct FlagRecord {
  std::string flag;
};

/// How far the road of a packet had gone when its record was written.
enum class PacketStep {
  renamed,   // PKT: its .OUT about to be renamed to the .PKT
  archived,  // ARC: the .PKT about to be moved into the archive by the archiver program
  moved,     // MOV: the .OUT's bytes about to go into the archive inside the run, as the .PKT
};

/// PKT, ARC and MOV: a packet's road, with what the repair needs to finish or undo it: the
/// nodes whose busy flags it needs and the flow file that lists its archive.
struct PacketRecord {
  PacketStep step = PacketStep::renamed;
  std::string packet;   // the .PKT, host path (in the -P: directory)
  std::string outName;  // the .OUT, host path, in the case the mail program wrote it
  /// The file whose bytes are the packet's when the record was written: the .OUT (renamed,
  /// moved) or the .PKT (archived).
  FileId file;
  std::string zoneDir;  // DOS path of the zone directory of the .OUT, the flags and flow files
  Verb verb = Verb::none;
  std::string destHex;
  std::string hubHex;  // empty but on a ROUTE line
  std::string destNetNode;
  std::string hubNetNode;
  // The archive (archived, moved; empty for renamed): its DOS path, weekday extension and
  // host path, and the packet's size when it went in.
  std::string archive;
  std::string archiveExt;
  std::string archiveHost;
  std::uint64_t size = 0;
};

/// TAKE: the flow file `oldFlow` about to be merged into `newFlow` (another flavour of the same
/// node, in `zoneDir`) and removed; `archive` is the entry of the archive among the merged
/// text, `trailer` what follows it ("" or CR LF).
struct TakeoverRecord {
  std::string oldFlow;  // host paths
  std::string newFlow;
  std::string zoneDir;  // DOS path, made from `newFlow` when the record is read
  std::string archive;
  std::string trailer;
};

/// ADD: `line` about to be appended in place to the flow file `flow` (host path), the file
/// `file` that held `size` bytes before it. What a power cut may leave of the line after
/// those bytes is cut back by the next run.
struct AppendRecord {
  std::string flow;
  std::string zoneDir;  // DOS path, made from `flow` when the record is read
  FileId file;
  std::uint64_t size = 0;
  std::string line;
};

/// One record of the outbound's journal.
using JournalRecord = std::variant<FlagRecord, PacketRecord, TakeoverRecord, AppendRecord>;

}  // namespace netbaler
