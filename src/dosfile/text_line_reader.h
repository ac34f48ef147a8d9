#pragma once

#include <cstddef>
#include <string>

#include "dosfile/dos_files.h"

namespace netbaler {

/// Line reading of the control file. A line ends at a CR (one LF right after it is
/// swallowed) or at a lone LF: control files edited on Linux have no CR. NUL bytes are
/// dropped; the data ends at the physical end or at the first Ctrl-Z; a last line without a
/// line end is returned whole. Lines have no length limit.
class TextLineReader {
 public:
  TextLineReader() = default;
  void attach(DosFiles& files, int channel) {
    files_ = &files;
    channel_ = channel;
    buffer_.clear();
    position_ = 0;
    atEnd_ = false;
  }
  int channel() const { return channel_; }
  /// True when a further readLine would find at least one byte of data (code 54 for a
  /// file opened for writing, 52 when the channel is not open).
  bool hasMoreData(unsigned location);
  /// The next line without its line end; code 62 when no data is left, or when the file
  /// was opened for writing.
  std::string readLine(unsigned location);

 private:
  bool fill(unsigned location);  // false at the end of the data

  DosFiles* files_ = nullptr;
  int channel_ = -1;
  std::string buffer_;
  std::size_t position_ = 0;
  bool atEnd_ = false;
};

}  // namespace netbaler
