#include "run/driver.h"

namespace netbaler {

int runNetbaler(Platform&, const std::string&) {
  return 0;
}

std::string commandTailOf(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) {
      tail += ' ';
    }
    tail += argv[i];
  }
  return tail;
}

}  // namespace netbaler
