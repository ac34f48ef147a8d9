#include "support/fake_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "arc/archiver_command.h"
#include "platform/posix_platform.h"
#include "zip/zip_command.h"

namespace netbaler::test {

// ---- FakeScreen

FakeScreen::FakeScreen(FakePlatform& platform) : platform_(platform) {
  setWidth(80);
}

FakeScreen::~FakeScreen() = default;

// The grid of cells is kept in both modes. Without a terminal a plain screen is added, and the
// methods below forward to it what they are given.
void FakeScreen::setTerminal(bool terminal) {
  terminal_ = terminal;
  plain_ = terminal ? nullptr : makePlainScreen(platform_);
}

// Changing the width throws away the contents and sends the cursor home, because the old cells
// would not fit the new rows.
void FakeScreen::setWidth(int columns) {
  width_ = columns;
  cells_.assign(kRows, std::vector<Cell>(static_cast<std::size_t>(columns)));
  row_ = column_ = 1;
}

// Blank cells take the colours in force now, so a colour set before clearing fills the whole
// screen.
void FakeScreen::clear() {
  Cell blank;
  blank.foreground = foreground_;
  blank.background = background_;
  cells_.assign(kRows, std::vector<Cell>(static_cast<std::size_t>(width_), blank));
  row_ = column_ = 1;
  if (plain_) {
    plain_->clear();
  }
}

void FakeScreen::setColours(int foreground, int background) {
  foreground_ = foreground;
  background_ = background;
  if (plain_) {
    plain_->setColours(foreground, background);
  }
}

// The clamp keeps the cursor inside the grid, which write relies on when it indexes cells_
// unchecked. The plain screen gets the position as the caller gave it.
void FakeScreen::moveCursor(int row, int column) {
  row_ = std::clamp(row, 1, kRows);
  column_ = std::clamp(column, 1, width_);
  if (plain_) {
    plain_->moveCursor(row, column);
  }
}

int FakeScreen::cursorColumn() const {
  return plain_ ? plain_->cursorColumn() : column_;
}

void FakeScreen::write(std::string_view cp437Text) {
  for (unsigned char c : cp437Text) {
    Cell& cell = cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)];
    cell.character = c;
    cell.foreground = foreground_;
    cell.background = background_;
    // The wrap comes at once, not with the next character: filling column 80 of an 80-column
    // screen already moves to the next row, and on the bottom row that scrolls.
    if (++column_ > width_) {
      nextRow();
    }
  }
  if (plain_) {
    plain_->write(cp437Text);
  }
}

void FakeScreen::lineEnd() {
  nextRow();
  if (plain_) {
    plain_->lineEnd();
  }
}

void FakeScreen::toErrorStream() {
  if (plain_) {
    plain_->toErrorStream();
  }
}

void FakeScreen::endRun() {
  if (plain_) {
    plain_->endRun();
  }
}

void FakeScreen::nextRow() {
  column_ = 1;
  if (row_ < kRows) {
    ++row_;
    return;
  }
  // On the bottom row the screen scrolls: the top row is dropped and a blank one added, so there
  // are still kRows rows and row_ stays where it is.
  cells_.erase(cells_.begin());
  Cell blank;
  blank.foreground = foreground_;
  blank.background = background_;
  cells_.emplace_back(static_cast<std::size_t>(width_), blank);
}

// Rows and columns count from 1. A position outside the grid throws std::out_of_range, 0 included,
// since 0 - 1 becomes a huge index.
const FakeScreen::Cell& FakeScreen::cell(int row, int column) const {
  return cells_.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1));
}

std::string FakeScreen::rowText(int row) const {
  std::string text;
  for (const Cell& cell : cells_.at(static_cast<std::size_t>(row - 1))) {
    text += static_cast<char>(cell.character);
  }
  return text;
}

// ---- FakePlatform: the tree

FakePlatform::FakePlatform() : screen_(std::make_unique<FakeScreen>(*this)) {
  // The root is made by hand because create() needs an existing parent, and addDir stops at the
  // root without making it.
  Node& root = nodes_["/"];
  root.isDirectory = true;
  root.inode = nextInode_++;
  addDir(currentDirectory_);
}

FakePlatform::~FakePlatform() {
  screen_.reset();  // a plain screen writes its last row through this platform
}

// Gives the key under which nodes_ holds a path: absolute, without empty, "." or ".." parts. With
// /run as the current directory, "../a/./b" gives "/a/b". Links are followed in every part but the
// last, so that calls such as unlink and rename act on the link itself; followed() resolves the
// last part where a call wants that.
std::string FakePlatform::normalised(const std::string& hostPath, int depth) const {
  std::string full =
      !hostPath.empty() && hostPath[0] == '/' ? hostPath : currentDirectory_ + "/" + hostPath;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= full.size()) {
    std::size_t slash = full.find('/', start);
    if (slash == std::string::npos) {
      slash = full.size();
    }
    std::string part = full.substr(start, slash - start);
    if (part == "..") {
      // A ".." at the root stays at the root. Parts are dropped by name, before any link is looked
      // at.
      if (!parts.empty()) {
        parts.pop_back();
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string path;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    path += "/" + parts[i];
    const Node* step = node(path);
    // A link on the way is followed, as the kernel does (40 links at the most).
    if (i + 1 < parts.size() && step != nullptr && !step->linkTarget.empty() && depth < 40) {
      std::string rest;
      for (std::size_t j = i + 1; j < parts.size(); ++j) {
        rest += "/" + parts[j];
      }
      // Starts again with the link's destination in place of the parts so far: with /a linking to
      // b/c, "/a/x" becomes "/b/c/x". The depth bound ends a circle of links.
      return normalised(linkDestination(path, *step) + rest, depth + 1);
    }
  }
  return path.empty() ? "/" : path;
}

// Follows links at the end of a normalised path. A link to nothing gives the missing path, for
// which node() returns null; a circle of links gives up after 40 steps and returns a path that is
// still a link.
std::string FakePlatform::followed(const std::string& path) const {
  std::string at = path;
  for (int depth = 0; depth < 40; ++depth) {
    const Node* link = node(at);
    if (link == nullptr || link->linkTarget.empty()) {
      break;
    }
    at = normalised(linkDestination(at, *link));
  }
  return at;
}

// A relative target counts from the directory that holds the link: /run/a linking to b gives
// /run/b. The result may still hold ".." parts, so callers normalise it. The target must not be
// empty.
std::string FakePlatform::linkDestination(const std::string& linkPath, const Node& link) const {
  if (link.linkTarget[0] == '/') {
    return link.linkTarget;
  }
  std::size_t slash = linkPath.rfind('/');
  return (slash == 0 ? std::string("/") : linkPath.substr(0, slash + 1)) + link.linkTarget;
}

// Tells the type of the node itself; a link is reported as a link, whatever it leads to.
EntryType FakePlatform::typeOf(const Node& node) {
  if (node.isDirectory) {
    return EntryType::directory;
  }
  if (!node.linkTarget.empty()) {
    return EntryType::symlink;
  }
  return node.isFifo ? EntryType::fifo : EntryType::regular;
}

// Finds only normalised paths. The pointer stays valid while other nodes are added or removed, as
// std::map does not move its elements, but not once this node itself is erased.
FakePlatform::Node* FakePlatform::node(const std::string& path) {
  auto found = nodes_.find(path);
  return found == nodes_.end() ? nullptr : &found->second;
}

const FakePlatform::Node* FakePlatform::node(const std::string& path) const {
  auto found = nodes_.find(path);
  return found == nodes_.end() ? nullptr : &found->second;
}

namespace {

// The one file system the tree is.
constexpr std::uint64_t kFakeDevice = 2049;

// Expects a normalised path: "/run/x" gives "/run", and "/run" gives "/".
std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string leafOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

int FakePlatform::parentError(const std::string& path) const {
  // Each directory above the path: a missing one is ENOENT, a file on the way ENOTDIR.
  const std::string parent = parentOf(path);
  if (path == "/" || parent == "/") {
    return 0;
  }
  std::size_t slash = 0;
  // For the parent /run/OUTB this looks at /run and then, when no further slash is found, at the
  // whole /run/OUTB.
  do {
    slash = parent.find('/', slash + 1);
    const Node* step = node(parent.substr(0, slash));
    if (step == nullptr) {
      return ENOENT;
    }
    if (!step->isDirectory) {
      return ENOTDIR;
    }
  } while (slash != std::string::npos);
  return 0;
}

FakePlatform::Node& FakePlatform::create(const std::string& path, bool isDirectory) {
  Node& directory = nodes_.at(parentOf(path));
  directory.children.push_back(leafOf(path));
  touch(directory);
  Node& created = nodes_[path];
  created.isDirectory = isDirectory;
  created.bytes = std::make_shared<std::string>();
  created.inode = nextInode_++;
  created.owner = processOwner_;
  created.group = processGroup_;
  created.permissions = isDirectory ? 0755 : 0644;
  touch(created);
  return created;
}

// Removes the one name and node and nothing below it, so callers must not pass a directory that
// has children. Open handles share the bytes and can go on reading and writing them, as after an
// unlink on POSIX.
void FakePlatform::detach(const std::string& path) {
  Node& directory = nodes_.at(parentOf(path));
  auto& children = directory.children;
  children.erase(std::find(children.begin(), children.end(), leafOf(path)));
  touch(directory);
  nodes_.erase(path);
}

void FakePlatform::addDir(const std::string& hostPath) {
  std::string path = normalised(hostPath);
  if (path == "/") {
    return;
  }
  // Makes the missing parents first; the recursion ends at the root.
  addDir(parentOf(path));
  Node* existing = node(path);
  if (existing == nullptr) {
    create(path, true);
  } else if (!existing->isDirectory) {
    throw std::logic_error("FakePlatform::addDir: a file stands at " + path);
  }
}

void FakePlatform::addSymlink(const std::string& hostPath, const std::string& target) {
  std::string path = normalised(hostPath);
  addDir(parentOf(path));
  if (node(path) != nullptr) {
    throw std::logic_error("FakePlatform::addSymlink: something stands at " + path);
  }
  // The target is stored as given and need not exist; it is resolved each time the link is used.
  create(path, false).linkTarget = target;
}

void FakePlatform::addFifo(const std::string& hostPath) {
  std::string path = normalised(hostPath);
  addDir(parentOf(path));
  if (node(path) != nullptr) {
    throw std::logic_error("FakePlatform::addFifo: something stands at " + path);
  }
  create(path, false).isFifo = true;
}

void FakePlatform::addFile(const std::string& hostPath, std::string_view bytes) {
  std::string path = normalised(hostPath);
  addDir(parentOf(path));
  Node* existing = node(path);
  if (existing != nullptr && typeOf(*existing) != EntryType::regular) {
    throw std::logic_error("FakePlatform::addFile: no plain file stands at " + path);
  }
  Node& file = existing != nullptr ? *existing : create(path, false);
  // An existing file is rewritten in place: it keeps its inode, and handles open on it see the new
  // bytes.
  file.bytes->assign(bytes);
  touch(file);
}

// Removes a file, a link itself or an empty directory, and returns false for anything else.
bool FakePlatform::removeFile(const std::string& hostPath) {
  std::string path = normalised(hostPath);
  const Node* existing = node(path);
  if (existing == nullptr || path == "/" ||
      (existing->isDirectory && !existing->children.empty())) {
    return false;
  }
  detach(path);
  return true;
}

// A missing path, a directory or a link gives an empty string, just as an empty file does; hasFile
// tells them apart.
std::string FakePlatform::fileBytes(const std::string& hostPath) const {
  const Node* file = node(normalised(hostPath));
  return file != nullptr && typeOf(*file) == EntryType::regular ? *file->bytes : std::string();
}

bool FakePlatform::hasFile(const std::string& hostPath) const {
  const Node* file = node(normalised(hostPath));
  return file != nullptr && typeOf(*file) == EntryType::regular;
}

bool FakePlatform::hasDir(const std::string& hostPath) const {
  const Node* directory = node(normalised(hostPath));
  return directory != nullptr && directory->isDirectory;
}

std::vector<std::string> FakePlatform::names(const std::string& hostDir) const {
  const Node* directory = node(normalised(hostDir));
  return directory != nullptr ? directory->children : std::vector<std::string>();
}

// The directory is made when missing. Relative paths given later resolve against it.
void FakePlatform::setCurrentDirectory(const std::string& hostPath) {
  std::string path = normalised(hostPath);
  addDir(path);
  currentDirectory_ = path;
}

// A program is an entry in programs_ together with a plain file at the same path, so removing the
// file also makes it impossible to start. A file already there keeps its bytes.
void FakePlatform::setProgram(const std::string& hostPath, Program program) {
  std::string path = normalised(hostPath);
  if (!hasFile(path)) {
    addFile(path, "#!scripted\n");
  }
  programs_[path] = std::move(program);
}

void FakePlatform::setEnvironment(const std::string& name, const std::string& value) {
  environment_[name] = value;
}

void FakePlatform::unsetEnvironment(const std::string& name) {
  environment_.erase(name);
}

// ---- Failures

void FakePlatform::failPath(const std::string& hostPath, int errnoValue, FakeCall call) {
  failPaths_[normalised(hostPath)] = {errnoValue, call};
}

// Every file call comes here before it acts, so an injected error or death leaves the tree as it
// was. Calls count from 1, and those that then fail count too. Death is tested first, then an
// error set for this call number, then one set for either path.
int FakePlatform::failure(FakeCall call, const std::string& what, const std::string& path,
                          const std::string& otherPath) {
  ++callCount_;
  callLog_.push_back(what + " " + path + (otherPath.empty() ? "" : " " + otherPath));
  // Death comes at a call that changes the disk (or starts to): a close or a read cannot
  // leave anything half done, and a close may come from a destructor.
  bool changes = call != FakeCall::close && call != FakeCall::read && call != FakeCall::seek &&
                 call != FakeCall::stat && call != FakeCall::list && call != FakeCall::stamp;
  // The test is >= because the chosen call may be one that changes nothing: with killAt_ 5 and a
  // read as call 5, death comes at the next call that changes the disk.
  if (killAt_ != 0 && callCount_ >= killAt_ && changes) {
    killAt_ = 0;  // a process dies once
    throw FakeKilled{};
  }
  auto counted = failAt_.find(callCount_);
  if (counted != failAt_.end()) {
    return logged(counted->second);
  }
  // An empty otherPath matches nothing, since normalised() gives at least "/" for the keys.
  for (const std::string* named : {&path, &otherPath}) {
    auto failing = failPaths_.find(*named);
    if (failing != failPaths_.end() &&
        (failing->second.call == FakeCall::any || failing->second.call == call)) {
      return logged(failing->second.errnoValue);
    }
  }
  return 0;
}

// Adds the error to the newest log entry, so it must be called before another call passes through
// failure(). It hands the error back for the caller to return.
int FakePlatform::logged(int error) {
  callLog_.back() += " = " + std::string(std::strerror(error));
  return error;
}

FakePlatform::Handle* FakePlatform::handle(int number) {
  auto found = handles_.find(number);
  return found == handles_.end() ? nullptr : &found->second;
}

// ---- Platform: files

int FakePlatform::openFile(const std::string& hostPath, OpenMode mode, int& handleNumber) {
  std::string path = normalised(hostPath);
  if (int error = failure(FakeCall::open, "open", path)) {
    return error;
  }
  const Node* named = node(path);
  if (named != nullptr && !named->linkTarget.empty()) {
    // O_NOFOLLOW refuses the link; O_CREAT|O_EXCL finds the name taken; the rest follow it.
    if (mode == OpenMode::readPlain || mode == OpenMode::ownFile || mode == OpenMode::appendPlain) {
      return logged(ELOOP);
    }
    if (mode == OpenMode::createExclusive) {
      return logged(EEXIST);
    }
    path = followed(path);
  }
  Node* file = node(path);
  if (file == nullptr) {
    if (int error = parentError(path)) {
      return logged(error);
    }
    if (mode == OpenMode::read || mode == OpenMode::readPlain ||
        mode == OpenMode::readPlainFollowing || mode == OpenMode::appendPlain) {
      return logged(ENOENT);
    }
    file = &create(path, false);
    if (mode == OpenMode::ownFile) {
      file->permissions = 0600;
    }
  } else if (mode == OpenMode::createExclusive) {
    return logged(EEXIST);
  } else if (file->isDirectory) {
    return logged(EISDIR);
  } else if (file->isFifo) {
    if (mode == OpenMode::readPlain || mode == OpenMode::readPlainFollowing ||
        mode == OpenMode::ownFile || mode == OpenMode::appendPlain) {
      return logged(ENXIO);
    }
    throw std::logic_error("FakePlatform: opening the FIFO " + path + " would block for ever");
  } else if (mode == OpenMode::writeTruncate) {
    file->bytes->clear();
    touch(*file);
  }
  Handle opened;
  opened.path = path;
  opened.bytes = file->bytes;
  opened.readable = mode == OpenMode::read || mode == OpenMode::readPlain ||
                    mode == OpenMode::readPlainFollowing || mode == OpenMode::readWriteCreate ||
                    mode == OpenMode::ownFile;
  opened.writable =
      mode != OpenMode::read && mode != OpenMode::readPlain && mode != OpenMode::readPlainFollowing;
  opened.appends = mode == OpenMode::appendPlain;
  handleNumber = nextHandle_++;
  handles_[handleNumber] = opened;
  return 0;
}

// Reaching the end of the file is a success with got at 0, also after a seek beyond it. With 10
// bytes, position 8 and count 4, got is 2. On an error got is left alone.
int FakePlatform::readFile(int number, char* buffer, std::size_t count, std::size_t& got) {
  Handle* open = handle(number);
  if (int error = failure(FakeCall::read, "read", open ? open->path : "?")) {
    return error;
  }
  if (open == nullptr || !open->readable) {
    return logged(EBADF);
  }
  const std::string& bytes = *open->bytes;
  got = open->position >= bytes.size()
            ? 0
            : std::min<std::size_t>(count, bytes.size() - static_cast<std::size_t>(open->position));
  if (got > 0) {
    std::memcpy(buffer, bytes.data() + open->position, got);
  }
  open->position += got;
  return 0;
}

int FakePlatform::writeFile(int number, const char* bytes, std::size_t count) {
  Handle* open = handle(number);
  if (int error = failure(FakeCall::write, "write", open ? open->path : "?")) {
    return error;
  }
  if (open == nullptr || !open->writable) {
    return logged(EBADF);
  }
  std::string& data = *open->bytes;
  if (open->appends) {
    open->position = data.size();
  }
  std::size_t at = static_cast<std::size_t>(open->position);
  if (data.size() < at + count) {
    data.resize(at + count, '\0');
  }
  data.replace(at, count, bytes, count);
  open->position += count;
  if (Node* file = node(open->path); file != nullptr && file->bytes == open->bytes) {
    touch(*file);
  }
  return 0;
}

int FakePlatform::seekFile(int number, std::uint64_t offset) {
  Handle* open = handle(number);
  if (int error = failure(FakeCall::seek, "seek", open ? open->path : "?")) {
    return error;
  }
  if (open == nullptr) {
    return logged(EBADF);
  }
  open->position = offset;
  return 0;
}

FakePlatform::Node* FakePlatform::fileOf(const Handle& open) {
  if (Node* file = node(open.path); file != nullptr && file->bytes == open.bytes) {
    return file;
  }
  for (auto& [path, file] : nodes_) {
    if (file.bytes == open.bytes) {
      return &file;
    }
  }
  return nullptr;
}

void FakePlatform::setFileOwner(const std::string& hostPath, std::uint32_t owner,
                                std::uint32_t group, std::uint32_t permissions) {
  Node& file = nodes_.at(normalised(hostPath));
  file.owner = owner;
  file.group = group;
  file.permissions = permissions;
}

// As the kernel has it: only root gives a file away; its owner may change the group.
int FakePlatform::changeOwner(int number, std::uint32_t owner, std::uint32_t group) {
  Handle* open = handle(number);
  if (int error = failure(FakeCall::owner, "fchown", open ? open->path : "?")) {
    return error;
  }
  Node* file = open == nullptr ? nullptr : fileOf(*open);
  if (file == nullptr) {
    return logged(EBADF);
  }
  const bool givenAway = owner != kSameOwner && owner != file->owner;
  if (!superUser_ && (givenAway || file->owner != processOwner_)) {
    return logged(EPERM);
  }
  file->owner = owner == kSameOwner ? file->owner : owner;
  file->group = group == kSameOwner ? file->group : group;
  return 0;
}

int FakePlatform::changeMode(int number, std::uint32_t permissions) {
  Handle* open = handle(number);
  if (int error = failure(FakeCall::owner, "fchmod", open ? open->path : "?")) {
    return error;
  }
  Node* file = open == nullptr ? nullptr : fileOf(*open);
  if (file == nullptr) {
    return logged(EBADF);
  }
  if (!superUser_ && file->owner != processOwner_) {
    return logged(EPERM);
  }
  file->permissions = permissions & 07777;
  return 0;
}

// A greater length extends the file with zeros. The position of the handle does not move.
int FakePlatform::truncateFile(int number, std::uint64_t length) {
  Handle* open = handle(number);
  if (int error = failure(FakeCall::truncate, "truncate", open ? open->path : "?")) {
    return error;
  }
  if (open == nullptr || !open->writable) {
    return logged(open == nullptr ? EBADF : EINVAL);
  }
  open->bytes->resize(static_cast<std::size_t>(length), '\0');
  if (Node* file = node(open->path); file != nullptr && file->bytes == open->bytes) {
    touch(*file);
  }
  return 0;
}

int FakePlatform::closeFile(int number) {
  Handle* open = handle(number);
  // Copied before the handle is erased, because the log entry still needs it. Erasing the handle
  // also gives up a lock taken through it.
  std::string path = open ? open->path : "?";
  handles_.erase(number);  // released even when the close fails
  if (int error = failure(FakeCall::close, "close", path)) {
    return error;
  }
  return open == nullptr ? logged(EBADF) : 0;
}

// There is nothing to flush; the call exists to be counted and logged, and as a point where an
// error or death can be injected.
int FakePlatform::syncFile(int number) {
  Handle* open = handle(number);
  if (int error = failure(FakeCall::sync, "fsync", open ? open->path : "?")) {
    return error;
  }
  return open == nullptr ? logged(EBADF) : 0;
}

int FakePlatform::syncDirectory(const std::string& hostDir) {
  std::string path = normalised(hostDir);
  if (int error = failure(FakeCall::sync, "fsync", path)) {
    return error;
  }
  const Node* dir = node(path);
  return dir == nullptr ? logged(ENOENT) : !dir->isDirectory ? logged(ENOTDIR) : 0;
}

int FakePlatform::syncFileSystem(const std::string& hostPath) {
  std::string path = normalised(hostPath);
  if (int error = failure(FakeCall::sync, "syncfs", path)) {
    return error;
  }
  return node(path) == nullptr ? logged(ENOENT) : 0;
}

int FakePlatform::lockFile(const std::string& hostPath, int /*waitSeconds*/, int& number) {
  std::string path = normalised(hostPath);
  if (int error = failure(FakeCall::lock, "lock", path)) {
    return error;
  }
  bool held = foreignLocks_.count(path) != 0;
  for (const auto& [unused, open] : handles_) {
    held = held || (open.locks && open.path == path);
  }
  if (held) {
    return logged(EWOULDBLOCK);
  }
  if (node(path) == nullptr) {
    if (int error = parentError(path)) {
      return logged(error);
    }
    create(path, false);
  }
  const Node* file = node(path);
  if (file->isDirectory) {
    return logged(EISDIR);
  }
  if (!file->linkTarget.empty()) {
    return logged(ELOOP);
  }
  if (file->isFifo) {
    return logged(ENXIO);
  }
  number = nextHandle_++;
  handles_[number] = Handle{path, file->bytes, 0, true, true, true};
  return 0;
}

void FakePlatform::setProcessRunning(int pid, bool running) {
  if (running) {
    processes_[pid] = FakeProcess::netbaler;
  } else {
    processes_.erase(pid);
  }
}

int FakePlatform::unlinkFile(const std::string& hostPath) {
  std::string path = normalised(hostPath);
  if (int error = failure(FakeCall::unlink, "unlink", path)) {
    return error;
  }
  const Node* file = node(path);
  if (file == nullptr) {
    // A file standing where a directory is needed must give ENOTDIR, so the way to the path is
    // checked before settling for ENOENT.
    int error = parentError(path);
    return logged(error != 0 ? error : ENOENT);
  }
  if (file->isDirectory) {
    return logged(EISDIR);
  }
  detach(path);
  return 0;
}

int FakePlatform::renameNoReplace(const std::string& from, const std::string& to) {
  std::string source = normalised(from);
  std::string target = normalised(to);
  if (int error = failure(FakeCall::rename, "rename", source, target)) {
    return error;
  }
  // A taken target matters only when there is something to move; with the source missing, move()
  // reports that instead.
  if (node(source) != nullptr && node(target) != nullptr) {
    return logged(EEXIST);
  }
  int error = move(source, target);
  return error != 0 ? logged(error) : 0;
}

int FakePlatform::linkFile(const std::string& from, const std::string& to) {
  std::string source = normalised(from);
  std::string target = normalised(to);
  if (int error = failure(FakeCall::link, "link", source, target)) {
    return error;
  }
  const Node* linked = node(source);
  if (linked == nullptr) {
    int error = parentError(source);
    return logged(error != 0 ? error : ENOENT);
  }
  if (linked->isDirectory) {
    return logged(EPERM);
  }
  if (int error = parentError(target)) {
    return logged(error);
  }
  if (node(target) != nullptr) {
    return logged(EEXIST);
  }
  Node shared = *linked;
  Node& created = create(target, false);
  created = shared;
  return 0;
}

int FakePlatform::createUnnamedFile(const std::string& hostDir, int& handleNumber) {
  std::string directory = normalised(hostDir);
  if (int error = failure(FakeCall::open, "unnamed", directory)) {
    return error;
  }
  const Node* parent = node(directory);
  if (parent == nullptr) {
    return logged(ENOENT);
  }
  if (!parent->isDirectory) {
    return logged(ENOTDIR);
  }
  Handle opened;
  opened.path = directory == "/" ? "/" : directory + "/";  // names nothing in the tree
  opened.bytes = std::make_shared<std::string>();
  opened.writable = true;
  handleNumber = nextHandle_++;
  handles_[handleNumber] = opened;
  return 0;
}

int FakePlatform::nameUnnamedFile(int number, const std::string& hostPath) {
  Handle* open = handle(number);
  std::string target = normalised(hostPath);
  if (int error = failure(FakeCall::link, "name", open ? open->path : "?", target)) {
    return error;
  }
  if (open == nullptr || open->path.back() != '/') {
    return logged(EBADF);
  }
  if (int error = parentError(target)) {
    return logged(error);
  }
  if (parentOf(target) + (parentOf(target) == "/" ? "" : "/") != open->path) {
    return logged(EXDEV);
  }
  if (node(target) != nullptr) {
    return logged(EEXIST);
  }
  Node& created = create(target, false);
  created.bytes = open->bytes;
  open->path = target;
  return 0;
}

int FakePlatform::renameReplace(const std::string& from, const std::string& to) {
  std::string source = normalised(from);
  std::string target = normalised(to);
  // Counts as FakeCall::rename like the other form, so a failure set for renames hits both; only
  // the word in the log differs.
  if (int error = failure(FakeCall::rename, "replace", source, target)) {
    return error;
  }
  int error = move(source, target);
  return error != 0 ? logged(error) : 0;
}

// Returns the bare error and leaves logging to its callers. All checks come before the first
// change, so a refused move leaves the tree untouched.
int FakePlatform::move(const std::string& source, const std::string& target) {
  const Node* moving = node(source);
  const Node* replaced = node(target);
  if (moving == nullptr) {
    int error = parentError(source);
    return error != 0 ? error : ENOENT;
  }
  if (int error = parentError(target)) {
    return error;
  }
  if (source == target) {
    return 0;
  }
  if (replaced != nullptr) {
    if (replaced->isDirectory && !moving->isDirectory) {
      return EISDIR;
    }
    if (!replaced->isDirectory && moving->isDirectory) {
      return ENOTDIR;
    }
    if (replaced->isDirectory && !replaced->children.empty()) {
      return ENOTEMPTY;
    }
    // Only a file or an empty directory gets this far, so detach leaves no nodes without a parent.
    detach(target);
  }
  // The node and, for a directory, everything below it take the new name.
  std::vector<std::pair<std::string, Node>> moved;
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    // The slash in the prefix keeps neighbours out: moving /run/a to /run/b takes /run/a/x to
    // /run/b/x but leaves /run/ab alone. The nodes wait in a vector so that the loop does not meet
    // them again under their new names.
    if (it->first == source || it->first.rfind(source + "/", 0) == 0) {
      moved.emplace_back(target + it->first.substr(source.size()), std::move(it->second));
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
  Node& oldParent = nodes_.at(parentOf(source));
  oldParent.children.erase(
      std::find(oldParent.children.begin(), oldParent.children.end(), leafOf(source)));
  touch(oldParent);
  Node& newParent = nodes_.at(parentOf(target));
  newParent.children.push_back(leafOf(target));
  touch(newParent);
  for (auto& [path, movedNode] : moved) {
    nodes_[path] = std::move(movedNode);
  }
  // Handles on the moved file follow it, so later writes touch the right node and a lock counts
  // under the new name.
  for (auto& [number, open] : handles_) {
    if (open.path == source) {
      open.path = target;
    }
  }
  return 0;
}

int FakePlatform::statPath(const std::string& hostPath, PathInfo& info) {
  std::string path = normalised(hostPath);
  if (int error = failure(FakeCall::stat, "stat", path)) {
    return error;
  }
  const Node* found = node(path);
  if (found == nullptr) {
    int error = parentError(path);
    return logged(error != 0 ? error : ENOENT);
  }
  info = PathInfo();
  info.type = typeOf(*found);
  if (info.type == EntryType::symlink) {
    found = node(followed(path));
    if (found == nullptr) {
      return 0;  // a link to nothing
    }
  }
  info.isRegular = typeOf(*found) == EntryType::regular;
  info.isDirectory = found->isDirectory;
  // A directory grows by blocks with its names, as on ext4, where 8.3 names take about 32
  // bytes each.
  info.size =
      found->isDirectory ? 4096 * (1 + found->children.size() * 32 / 4096) : found->bytes->size();
  info.device = kFakeDevice;
  info.inode = found->inode;
  info.permissions = found->permissions;
  info.owner = found->owner;
  info.group = found->group;
  info.mtimeNs = found->mtimeNs;
  info.modified = found->modified;
  info.links = namesOf(found->bytes);
  return 0;
}

int FakePlatform::openToRead(const std::string& hostPath, OpenMode mode, int& handleNumber,
                             PathInfo& info) {
  if (mode != OpenMode::read && mode != OpenMode::readPlain &&
      mode != OpenMode::readPlainFollowing) {
    if (int error = failure(FakeCall::open, "open", normalised(hostPath))) {
      return error;
    }
    return logged(EINVAL);
  }
  if (int error = openFile(hostPath, mode, handleNumber)) {
    return error;
  }
  describeOpen(*handle(handleNumber), info);
  return 0;
}

int FakePlatform::statFile(int number, PathInfo& info) {
  Handle* open = handle(number);
  if (int error = failure(FakeCall::stat, "fstat", open ? open->path : "?")) {
    return error;
  }
  if (open == nullptr) {
    return logged(EBADF);
  }
  describeOpen(*open, info);
  return 0;
}

std::uint64_t FakePlatform::namesOf(const std::shared_ptr<std::string>& bytes) const {
  if (bytes == nullptr) {
    return 1;  // a directory
  }
  // Every name of a file shares its bytes, and so does every handle open on it.
  long names = bytes.use_count();
  for (const auto& [unused, open] : handles_) {
    names -= open.bytes == bytes ? 1 : 0;
  }
  return static_cast<std::uint64_t>(names > 0 ? names : 0);
}

void FakePlatform::describeOpen(const Handle& open, PathInfo& info) {
  info = PathInfo();
  info.isRegular = true;
  info.size = open.bytes->size();
  info.device = kFakeDevice;
  // The file itself, wherever it was renamed to; one unlinked since keeps the defaults.
  const Node* file = fileOf(open);
  if (file != nullptr) {
    info.inode = file->inode;
    info.permissions = file->permissions;
    info.owner = file->owner;
    info.group = file->group;
    info.mtimeNs = file->mtimeNs;
    info.modified = file->modified;
    info.links = namesOf(open.bytes);
  } else {
    info.permissions = 0644;
    info.owner = processOwner_;
    info.group = processGroup_;
  }
}

int FakePlatform::listDirectory(const std::string& hostDir, std::vector<DirEntry>& entries) {
  entries.clear();
  std::string path = followed(normalised(hostDir));
  if (int error = failure(FakeCall::list, "list", path)) {
    return error;
  }
  // Counted under the path after links are followed, and also when the listing then fails because
  // no directory is there. An injected failure is not counted.
  ++listings_[path];
  const Node* directory = node(path);
  if (directory == nullptr) {
    int error = parentError(path);
    return logged(error != 0 ? error : ENOENT);
  }
  if (!directory->isDirectory) {
    return logged(ENOTDIR);
  }
  for (const std::string& name : directory->children) {
    const std::string childPath = path == "/" ? "/" + name : path + "/" + name;
    const Node& child = nodes_.at(childPath);
    // entry.type tells of the name itself, the two flags of what a link leads to; both flags are
    // false for a link to nothing.
    const Node* target = child.linkTarget.empty() ? &child : node(followed(childPath));
    DirEntry entry;
    entry.name = name;
    entry.type = typeOf(child);
    entry.isRegular = target != nullptr && typeOf(*target) == EntryType::regular;
    entry.isDirectory = target != nullptr && target->isDirectory;
    entries.push_back(entry);
  }
  return 0;
}

int FakePlatform::directoryStamp(const std::string& hostDir, DirectoryStamp& stamp) {
  std::string path = followed(normalised(hostDir));
  if (int error = failure(FakeCall::stamp, "stamp", path)) {
    return error;
  }
  const Node* directory = node(path);
  if (directory == nullptr) {
    int error = parentError(path);
    return logged(error != 0 ? error : ENOENT);
  }
  if (!directory->isDirectory) {
    return logged(ENOTDIR);
  }
  stamp.mtimeNs = directory->mtimeNs;
  stamp.inode = directory->inode;
  // Must stay equal to the size statPath gives. The division is whole: 127 names give 4096, and
  // 128 names give 8192.
  stamp.size = 4096 * (1 + directory->children.size() * 32 / 4096);  // grows as ext4's does
  return 0;
}

// Does not follow a link at the end of the path, so ask with the directory's real path.
int FakePlatform::listingsOf(const std::string& hostDir) const {
  auto found = listings_.find(normalised(hostDir));
  return found == listings_.end() ? 0 : found->second;
}

bool FakePlatform::isExecutable(const std::string& hostPath) {
  return programs_.count(normalised(hostPath)) != 0 && hasFile(hostPath);
}

// ---- Platform: programs and environment

ProgramOutcome FakePlatform::runProgram(const std::string& program,
                                        const std::vector<std::string>& argv) {
  // Recorded before anything can fail, so runs_ also holds the attempts that did not start.
  runs_.push_back({program, argv});
  ProgramOutcome outcome;
  if (int error = failure(FakeCall::spawn, "spawn", normalised(program))) {
    outcome.startErrno = error;
    return outcome;
  }
  auto found = programs_.find(normalised(program));
  if (found == programs_.end() || !hasFile(program)) {
    // As execve: a name that is there but no program of ours (a plain file, a directory)
    // may not be executed.
    outcome.startErrno = node(followed(normalised(program))) != nullptr ? EACCES : ENOENT;
    return outcome;
  }
  outcome.started = true;
  Program run = found->second;  // the program may replace itself
  int status = run(*this, argv);
  // A negative status stands for death by a signal: -9 gives signal 9. Zero and above is the exit
  // code.
  if (status < 0) {
    outcome.signalled = true;
    outcome.signal = -status;
  } else {
    outcome.exitCode = status;
  }
  return outcome;
}

// An unset variable and an empty one both give an empty string; isSet, which may be null, tells
// them apart.
std::string FakePlatform::environment(const char* name, bool* isSet) {
  auto found = environment_.find(name);
  if (isSet != nullptr) {
    *isSet = found != environment_.end();
  }
  return found != environment_.end() ? found->second : std::string();
}

// Reads five words from the command line in argv[2] and moves the packet into the archive by plain
// appending, so tests can find a packet's bytes inside it. A missing archive reads as empty and is
// made by the first packet. With no packet it returns 2 and changes nothing. It uses the test
// helpers, so its steps are neither counted nor made to fail.
int appendingArchiver(FakePlatform& fake, const std::vector<std::string>& argv) {
  std::istringstream words(argv.at(2));
  std::string program, option, move, archive, packet;
  words >> program >> option >> move >> archive >> packet;
  if (!fake.hasFile(packet)) {
    return 2;
  }
  fake.addFile(archive, fake.fileBytes(archive) + fake.fileBytes(packet));
  fake.removeFile(packet);
  return 0;
}

int bundledArchiver(FakePlatform& fake, const std::vector<std::string>& argv) {
  std::istringstream words(argv.at(2));
  std::string program, word;
  std::vector<std::string> args;
  words >> program;
  while (words >> word) {
    args.push_back(word);
  }
  if (program == "BALEZIP") {
    return runBalezipCommand(fake, parseBalezipCommand(args));
  }
  return runArchiverCommand(fake, "pkpak", parsePkpakCommand(args));
}

}  // namespace netbaler::test
