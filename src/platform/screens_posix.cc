#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/posix_platform.h"

namespace netbaler {

std::string cp437ToUtf8(std::string_view cp437Text) {
  std::string text;
  for (unsigned char c : cp437Text) {
    switch (c) {
      case 201:
        text += "\u2554";
        break;
      case 205:
        text += "\u2550";
        break;
      case 187:
        text += "\u2557";
        break;
      case 186:
        text += "\u2551";
        break;
      case 200:
        text += "\u255A";
        break;
      case 188:
        text += "\u255D";
        break;
      default:
        if (c < 128) {
          text += static_cast<char>(c);
        } else {
          text += '?';
        }
    }
  }
  return text;
}

namespace {

// Text-screen colour numbers to ANSI colour numbers (the two palettes order red and blue
// the other way round).
int ansiColour(int dosColour) {
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[dosColour & 7];
}

class TerminalScreen : public Screen {
 public:
  TerminalScreen(int fd, bool ownsFd) : fd_(fd), ownsFd_(ownsFd) {
    winsize size{};
    if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
      width_ = size.ws_col;
    }
  }
  ~TerminalScreen() override {
    if (ownsFd_) {
      ::close(fd_);
    }
  }
  bool isTerminal() const override { return true; }
  int width() const override { return width_; }
  void clear() override {
    emit("\x1b[2J\x1b[H");
    column_ = 1;
  }
  void setColours(int foreground, int background) override {
    std::string sgr = "\x1b[0;";
    sgr += std::to_string((foreground >= 8 ? 90 : 30) + ansiColour(foreground));
    sgr += ';';
    sgr += std::to_string(40 + ansiColour(background));
    sgr += 'm';
    emit(sgr);
  }
  void moveCursor(int row, int column) override {
    emit("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
    column_ = column;
  }
  int cursorColumn() const override { return column_; }
  void write(std::string_view cp437Text) override {
    emit(cp437ToUtf8(cp437Text));
    for (std::size_t i = 0; i < cp437Text.size(); ++i) {
      column_ = column_ % width_ + 1;
    }
  }
  void lineEnd() override {
    emit("\r\n");
    column_ = 1;
  }

 private:
  void emit(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }

  int fd_;
  bool ownsFd_;
  int width_ = 80;
  int column_ = 1;
};

class PlainScreen : public Screen {
 public:
  explicit PlainScreen(Platform& platform) : platform_(platform) {}
  ~PlainScreen() override {
    if (!row_.empty()) {
      lineEnd();
    }
  }
  bool isTerminal() const override { return false; }
  int width() const override { return 80; }
  void clear() override {}
  void setColours(int, int) override {}
  void moveCursor(int, int column) override {
    // Only the start of a fresh row has a meaning without a terminal.
    if (column == 1 && !row_.empty()) {
      lineEnd();
    }
  }
  int cursorColumn() const override { return static_cast<int>(row_.size()) + 1; }
  void write(std::string_view cp437Text) override { row_ += cp437Text; }
  void lineEnd() override {
    platform_.writeStderr(cp437ToUtf8(row_) + "\n");
    row_.clear();
  }

 private:
  Platform& platform_;
  std::string row_;
};

}  // namespace

std::unique_ptr<Screen> makeTerminalScreen(int fd, bool ownsFd) {
  return std::make_unique<TerminalScreen>(fd, ownsFd);
}

std::unique_ptr<Screen> makePlainScreen(Platform& platform) {
  return std::make_unique<PlainScreen>(platform);
}

}  // namespace netbaler
