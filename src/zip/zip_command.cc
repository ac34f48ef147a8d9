#include "zip/zip_command.h"

#include "text/ascii.h"

namespace netbaler {

namespace {

constexpr const char* kProgram = "balezip";

constexpr const char* kHelp =
    "Usage: balezip [-m] ARCHIVE FILE...\n"
    "       balezip -v ARCHIVE\n"
    "Adds each FILE to the ZIP archive ARCHIVE (deflated), creating it when it does not\n"
    "exist. A member of the same name is never replaced: a FILE with the same bytes counts\n"
    "as added, one with other bytes is refused. Paths may be given in DOS spelling\n"
    "(C:\\MAIL\\OUT\\0000FFFC.TU1) or as host paths.\n"
    "  -m      move: remove each FILE once the archive holding it is on the disk\n"
    "  -v      list the members of ARCHIVE\n"
    "  --help  show this text\n";

}  // namespace

ZipCommand parseBalezipCommand(const std::vector<std::string>& args) {
  ZipCommand command;
  std::vector<std::string> names;
  bool list = false;
  for (const std::string& arg : args) {
    if (arg == "--help") {
      command.action = ZipCommand::Action::help;
      return command;
    }
    if (ascii::equalsIgnoringCase(arg, "-m")) {
      command.update.move = true;
    } else if (ascii::equalsIgnoringCase(arg, "-v")) {
      list = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      command.problem = "unknown option " + arg;
      return command;
    } else {
      names.push_back(arg);
    }
  }
  if (list) {
    if (names.size() != 1) {
      command.problem = "-v takes exactly one archive";
      return command;
    }
    command.action = ZipCommand::Action::list;
    command.update.archive = names[0];
    return command;
  }
  if (names.size() < 2) {
    command.problem = names.empty() ? "no archive named" : "no file to add";
    return command;
  }
  command.action = ZipCommand::Action::add;
  command.update.archive = names[0];
  command.update.files.assign(names.begin() + 1, names.end());
  return command;
}

int runBalezipCommand(Platform& platform, const ZipCommand& command) {
  ZipFailure failure;
  switch (command.action) {
    case ZipCommand::Action::help:
      platform.writeStdout(kHelp);
      return 0;
    case ZipCommand::Action::usageError:
      platform.writeStderr(std::string(kProgram) + ": " + command.problem + " (try " + kProgram +
                           " --help)\n");
      return 2;
    case ZipCommand::Action::list: {
      std::string listing;
      if (!listZip(platform, command.update.archive, listing, failure)) {
        break;
      }
      platform.writeStdout(listing);
      return 0;
    }
    case ZipCommand::Action::add:
      if (!updateZip(platform, command.update, failure)) {
        break;
      }
      return 0;
  }
  platform.writeStderr(failureLine(kProgram, failure));
  return 1;
}

}  // namespace netbaler
