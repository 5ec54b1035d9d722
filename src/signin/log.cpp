#include "signin/log.h"

#include <cstdio>
#include <string>

namespace brenk::shell {

void signin_log(std::string_view message) {
  std::string line = "[brenk-signin] ";
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace brenk::shell
