#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/posix_platform.h"

namespace netbaler {

std::string cp437ToUtf8(std::string_view cp437Text) {
  // The upper half of code page 437; 255 (a blank that is no space) is shown as a blank.
  static const char* const kUpperHalf[128] = {
      "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ", "Æ",
      "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ",
      "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕",
      "╣", "║", "╗", "╝", "╜", "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦",
      "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐",
      "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩", "≡", "±",
      "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
  };
  std::string text;
  text.reserve(cp437Text.size());
  for (unsigned char c : cp437Text) {
    if (c < 128) {
      text += static_cast<char>(c);
    } else {
      text += kUpperHalf[c - 128];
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

// The terminal whose colours a signal that ends the run must give back (-1: none).
volatile std::sig_atomic_t colouredTerminal = -1;

// Ctrl-C, a hangup or a kill ends the run at once; the prompt after it should still come
// in the terminal's own colours. Then the signal does what it would have done.
extern "C" void resetColoursAndDie(int signalNumber) {
  if (colouredTerminal >= 0) {
    ssize_t ignored = ::write(colouredTerminal, "\x1b[0m", 4);
    (void)ignored;
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

void resetColoursOnSignals(int fd) {
  colouredTerminal = fd;
  static bool handled = false;
  if (handled) {
    return;
  }
  handled = true;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction action {};
    // A signal the run was started to ignore (nohup) stays ignored.
    if (::sigaction(signalNumber, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) {
      continue;
    }
    action.sa_handler = resetColoursAndDie;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
  }
}

// The width of the terminal on `fd`, or 80 when it tells none.
int terminalWidth(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

class TerminalScreen : public Screen {
 public:
  TerminalScreen(int fd, bool ownsFd, bool inColour)
      : fd_(fd), ownsFd_(ownsFd), inColour_(inColour), width_(terminalWidth(fd)) {}
  ~TerminalScreen() override {
    endRun();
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
    if (!inColour_) {
      return;
    }
    std::string sgr = "\x1b[0;";
    sgr += std::to_string((foreground >= 8 ? 90 : 30) + ansiColour(foreground));
    sgr += ';';
    sgr += std::to_string(40 + ansiColour(background));
    sgr += 'm';
    emit(sgr);
    coloured_ = true;
    resetColoursOnSignals(fd_);
  }
  // The rows are those of the DOS screen, 25 of them; a terminal has as many as its window,
  // and what was written above the cursor may be anywhere on it. So the cursor never jumps
  // to a row: it goes on from where the output stands, to the column asked for (on a fresh
  // row when it stands beyond it), and nothing written is overwritten.
  void moveCursor(int, int column) override {
    if (column < column_) {
      lineEnd();
    }
    if (column > column_) {
      write(std::string(static_cast<std::size_t>(column - column_), ' '));
    }
  }
  int cursorColumn() const override { return column_; }
  // A character in the last column moves the cursor to the next row at once, as on the DOS
  // screen (a terminal would wait for the next character).
  void write(std::string_view cp437Text) override {
    while (!cp437Text.empty()) {
      std::size_t fits = static_cast<std::size_t>(width_ - column_ + 1);
      std::string_view part = cp437Text.substr(0, fits);
      cp437Text.remove_prefix(part.size());
      std::string bytes = cp437ToUtf8(part);
      column_ += static_cast<int>(part.size());
      if (column_ > width_) {
        bytes += "\n";
        column_ = 1;
      }
      emit(bytes);
    }
  }
  void lineEnd() override {
    emit("\n");
    column_ = 1;
  }
  // The prompt after the run is drawn in the terminal's colours, not in the run's.
  void endRun() override {
    if (coloured_) {
      emit("\x1b[0m");
      coloured_ = false;
      colouredTerminal = -1;
    }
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
  bool inColour_;
  bool coloured_ = false;  // colours set that the terminal does not have of its own
  int width_;
  int column_ = 1;
};

class PlainScreen : public Screen {
 public:
  PlainScreen(Platform& platform, int columns) : platform_(platform), columns_(columns) {}
  ~PlainScreen() override { endRun(); }
  bool isTerminal() const override { return false; }
  int width() const override { return static_cast<int>(columns_); }
  void clear() override {}
  void setColours(int, int) override {}
  void moveCursor(int, int column) override {
    // Only the start of a fresh row has a meaning without a terminal.
    if (column == 1 && !row_.empty()) {
      lineEnd();
    }
  }
  int cursorColumn() const override { return static_cast<int>(row_.size()) + 1; }
  // Rows wrap at the width as the screen's would.
  void write(std::string_view cp437Text) override {
    for (char c : cp437Text) {
      row_ += c;
      if (row_.size() == columns_) {
        lineEnd();
      }
    }
  }
  void lineEnd() override {
    std::string bytes = cp437ToUtf8(row_) + "\n";
    if (toErrorStream_) {
      platform_.writeStderr(bytes);
    } else {
      platform_.writeStdout(bytes);
    }
    row_.clear();
  }
  void toErrorStream() override {
    endRun();
    toErrorStream_ = true;
  }
  void endRun() override {
    if (!row_.empty()) {
      lineEnd();
    }
  }

 private:
  Platform& platform_;
  std::size_t columns_;
  bool toErrorStream_ = false;
  std::string row_;
};

}  // namespace

std::unique_ptr<Screen> makeTerminalScreen(int fd, bool ownsFd, bool inColour) {
  return std::make_unique<TerminalScreen>(fd, ownsFd, inColour);
}

std::unique_ptr<Screen> makePlainScreen(Platform& platform, int columns) {
  return std::make_unique<PlainScreen>(platform, columns);
}

std::unique_ptr<Screen> makeConsoleScreen(Platform& platform, int fd,
                                          const ScreenSettings& settings) {
  if (!settings.isTerminal || settings.term == "dumb") {
    // A dumb terminal takes no escape sequences at all: plain rows as wide as it is.
    return makePlainScreen(platform, settings.isTerminal ? terminalWidth(fd) : 80);
  }
  return makeTerminalScreen(fd, false, !settings.noColour);
}

}  // namespace netbaler
