// A COMSPEC for the benchmark that runs the archivers as outside programs: given
// "/C" and a command line ("PKPAK -OCT -m ARCHIVE PACKET"), it replaces itself with the
// program of the first word, in lower case, from the directory BENCH_ARCHIVER_DIR names,
// with the other words as its arguments. Words are split at blanks; a word in double quotes
// (a path that holds a blank) is one word, without its quotes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const char* directory = std::getenv("BENCH_ARCHIVER_DIR");
  if (argc != 3 || directory == nullptr) {
    std::fprintf(stderr, "usage: BENCH_ARCHIVER_DIR=DIR comspec_exec /C \"COMMAND LINE\"\n");
    return 2;
  }
  std::vector<std::string> words;
  const std::string line = argv[2];
  for (std::size_t at = 0; (at = line.find_first_not_of(' ', at)) != std::string::npos;) {
    std::string word;
    for (bool quoted = false; at < line.size() && (quoted || line[at] != ' '); ++at) {
      if (line[at] == '"') {
        quoted = !quoted;
      } else {
        word += line[at];
      }
    }
    words.push_back(word);
  }
  if (words.empty()) {
    return 2;
  }
  for (char& c : words[0]) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  std::string program = std::string(directory) + "/" + words[0];
  std::vector<char*> args;
  for (std::string& word : words) {
    args.push_back(word.data());
  }
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
  std::perror(program.c_str());
  return 127;
}
