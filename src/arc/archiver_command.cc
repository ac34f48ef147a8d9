#include "arc/archiver_command.h"

#include "text/ascii.h"

namespace netbaler {

namespace {

// The option has to be given in upper case, as only the argument is folded: "-oct" matches "-OCT".
// Comparing the lengths first keeps "-mx" from passing for "-M".
bool isOption(const std::string& arg, const char* option) {
  if (arg.size() != std::char_traits<char>::length(option)) {
    return false;
  }
  for (std::size_t i = 0; i < arg.size(); ++i) {
    char c = ascii::upper(arg[i]);
    if (c != option[i]) {
      return false;
    }
  }
  return true;
}

/// Turns the names left after the options into the command.
ArchiverCommand finish(ArchiverCommand command, const std::vector<std::string>& names, bool list) {
  // A return that sets only the problem leaves the action at usageError, its default. A move
  // option given along with -v has no effect.
  if (list) {
    if (names.size() != 1) {
      command.problem = "-v takes exactly one archive";
      return command;
    }
    command.action = ArchiverCommand::Action::list;
    command.update.archive = names[0];
    return command;
  }
  if (names.size() < 2) {
    command.problem = names.empty() ? "no archive named" : "no file to add";
    return command;
  }
  command.action = ArchiverCommand::Action::add;
  command.update.archive = names[0];
  command.update.files.assign(names.begin() + 1, names.end());
  return command;
}

std::string helpText(const std::string& program) {
  // Any program name but pkpak gets the text for arca.
  bool pkpak = program == "pkpak";
  std::string usage =
      pkpak ? "Usage: pkpak [-OCT] [-m] ARCHIVE FILE...\n" : "Usage: arca ARCHIVE FILE... [/D]\n";
  return usage + "       " + program + " -v ARCHIVE\n" +
         "Adds each FILE to the ARC archive ARCHIVE, creating it when it does not exist and\n"
         "replacing a member of the same name. Paths may be given in DOS spelling\n"
         "(C:\\MAIL\\OUT\\0000FFFC.TU1) or as host paths.\n" +
         (pkpak ? "  -m      move: remove each FILE once the archive holding it is on the disk\n"
                  "  -OCT    accepted and ignored\n"
                : "  /D      move: remove each FILE once the archive holding it is on the disk\n") +
         "  -v      list the members of ARCHIVE\n"
         "  --help  show this text\n";
}

}  // namespace

namespace {

// The options both archivers share; `moveOption` is the one that removes the files ("-M"
// for pkpak, "/D" for arca) and `ignoredOption` one taken for compatibility, if any.
ArchiverCommand parseCommand(const std::vector<std::string>& args, const char* moveOption,
                             const char* ignoredOption) {
  ArchiverCommand command;
  std::vector<std::string> names;
  bool list = false;
  for (const std::string& arg : args) {
    // Compared exactly, so --HELP is an unknown option. Arguments are taken from left to right:
    // --help wins over what follows it, but an unknown option before it has already ended the
    // parse.
    if (arg == "--help") {
      command.action = ArchiverCommand::Action::help;
      return command;
    }
    if (isOption(arg, moveOption)) {
      command.update.move = true;
    } else if (isOption(arg, "-V")) {
      list = true;
    } else if (ignoredOption != nullptr && isOption(arg, ignoredOption)) {
      // An option of the archiver this one stands in for; it changes nothing here.
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short to get here and counts as a name. A file whose name starts with
      // "-" has to be given with a path, such as ./-x.
      command.problem = "unknown option " + arg;
      return command;
    } else {
      // For arca any other word starting with "/" is a host path.
      names.push_back(arg);
    }
  }
  return finish(command, names, list);
}

}  // namespace

ArchiverCommand parsePkpakCommand(const std::vector<std::string>& args) {
  return parseCommand(args, "-M", "-OCT");
}

ArchiverCommand parseArcaCommand(const std::vector<std::string>& args) {
  // Without an ignored option "-oct" is an unknown option to arca, and so is "-m".
  return parseCommand(args, "/D", nullptr);
}

std::string interpreterCommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) {
      line += ' ';
    }
    line += word.find(' ') == std::string::npos ? word : '"' + word + '"';
  }
  return line;
}

std::vector<std::string> interpreterWords(std::string_view commandLine) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = commandLine.find_first_not_of(' ', at)) != std::string_view::npos) {
    std::string word;
    // A word ends at a blank outside quotes; quotes may open and close anywhere in it.
    bool quoted = false;
    for (; at < commandLine.size() && (quoted || commandLine[at] != ' '); ++at) {
      if (commandLine[at] == '"') {
        quoted = !quoted;
      } else {
        word += commandLine[at];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

int runArchiverCommand(Platform& platform, const std::string& program,
                       const ArchiverCommand& command) {
  ArcFailure failure;
  switch (command.action) {
    case ArchiverCommand::Action::help:
      platform.writeStdout(helpText(program));
      return 0;
    case ArchiverCommand::Action::usageError:
      platform.writeStderr(program + ": " + command.problem + " (try " + program + " --help)\n");
      return 2;
    case ArchiverCommand::Action::list: {
      std::string listing;
      if (!listArchive(platform, command.update.archive, listing, failure)) {
        break;
      }
      platform.writeStdout(listing);
      return 0;
    }
    case ArchiverCommand::Action::add:
      if (!updateArchive(platform, command.update, failure)) {
        break;
      }
      return 0;
  }
  // Reached only when listArchive or updateArchive failed and filled in the failure; the other
  // outcomes have returned above.
  platform.writeStderr(failureLine(program, failure));
  return 1;
}

}  // namespace netbaler
