// Starts the command lines of a file one after the other, each time waiting for it: the
// loops of archiver calls the mail benchmark times.
//
//   spawn_loop LIST
//       LIST holds one command line per line, its words separated by blanks, the first an
//       absolute path. Standard input is /dev/null. Stops at the first command that does
//       not exit with status 0. A line "RENAME FROM TO" renames FROM to TO instead (the
//       loop of a packet put in place before each call).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(argc == 2 ? stdout : stderr, "usage: spawn_loop LIST\n");
    return argc == 2 ? 0 : 2;
  }
  std::ifstream list(argv[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
      words.push_back(word);
    }
    if (words.empty()) {
      continue;
    }
    if (words[0] == "RENAME" && words.size() == 3) {
      if (std::rename(words[1].c_str(), words[2].c_str()) != 0) {
        std::fprintf(stderr, "spawn_loop: rename %s: %s\n", words[1].c_str(), std::strerror(errno));
        return 1;
      }
      continue;
    }
    std::vector<char*> args;
    for (std::string& word : words) {
      args.push_back(word.data());
    }
    args.push_back(nullptr);
    pid_t child;
    int status = 0;
    if (posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ) != 0 ||
        waitpid(child, &status, 0) < 0 || status != 0) {
      std::fprintf(stderr, "spawn_loop: failed: %s\n", line.c_str());
      return 1;
    }
  }
  return 0;
}
