/*
 * Cuts the bytes of a channel into lines through one buffer, where position_ marks the first byte
 * not yet handed out. hasMoreData checks the channel before it lets fill read, and readLine goes
 * through it first, so fill can use files_ unchecked. Memory grows only with the longest line,
 * since each fill drops what was consumed.
 */
#include "dosfile/text_line_reader.h"

#include <algorithm>
#include <iterator>

#include "failure/run_failure.h"

namespace netbaler {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1A';
constexpr std::size_t kChunk = 4096;

}  // namespace

bool TextLineReader::hasMoreData(unsigned location) {
  if (files_ == nullptr || !files_->isOpen(channel_)) {
    raiseFailure(dos::kBadFileNumber, location);
  }
  if (!files_->isReadable(channel_)) {
    raiseFailure(dos::kBadFileMode, location);
  }
  return position_ < buffer_.size() || fill(location);
}

std::string TextLineReader::readLine(unsigned location) {
  // Tested ahead of hasMoreData, which would answer a channel not open for reading with 54 instead
  // of 62.
  if (files_ != nullptr && files_->isOpen(channel_) && !files_->isReadable(channel_)) {
    raiseFailure(dos::kInputPastEnd, location);
  }
  if (!hasMoreData(location)) {
    raiseFailure(dos::kInputPastEnd, location);
  }
  std::size_t end = buffer_.find_first_of("\r\n", position_);
  while (end == std::string::npos && fill(location)) {
    // fill moved the unread bytes to the front, so the search starts again from the new position_.
    end = buffer_.find_first_of("\r\n", position_);
  }
  if (end == std::string::npos) {
    std::string line = buffer_.substr(position_);  // a last line without a line end
    position_ = buffer_.size();
    return line;
  }
  std::string line = buffer_.substr(position_, end - position_);
  position_ = end + 1;
  if (buffer_[end] == kCr) {
    // One LF right after the CR belongs to the same line end.
    if (position_ == buffer_.size()) {
      // With "AB\r" at the end of one chunk and "\nCD" in the next, skipping this read would yield
      // an extra empty line.
      fill(location);
    }
    if (position_ < buffer_.size() && buffer_[position_] == kLf) {
      ++position_;
    }
  }
  return line;
}

// Appends the next bytes of data, NULs dropped; false when nothing more came.
bool TextLineReader::fill(unsigned location) {
  buffer_.erase(0, position_);
  position_ = 0;
  // A chunk of nothing but NULs adds no data yet is not the end, so reading goes on.
  while (!atEnd_) {
    char chunk[kChunk];
    std::size_t got = files_->read(channel_, chunk, sizeof chunk, location);
    if (got == 0) {
      atEnd_ = true;
      break;
    }
    std::string_view bytes(chunk, got);
    std::size_t ctrlZ = bytes.find(kCtrlZ);
    if (ctrlZ != std::string_view::npos) {
      bytes = bytes.substr(0, ctrlZ);  // nothing after it is ever read
      atEnd_ = true;
    }
    std::size_t before = buffer_.size();
    std::copy_if(bytes.begin(), bytes.end(), std::back_inserter(buffer_),
                 [](char c) { return c != '\0'; });
    if (buffer_.size() > before) {
      return true;
    }
  }
  return false;
}

}  // namespace netbaler
