/*
 * Starts the child with the program first, then the option's own arguments, then args.
 */
#include "ServerProcess.h"

#include <regex>

namespace sonarix::testing {

ServerProcess::ServerProcess(std::vector<std::string> args, std::string program,
                             homenet::ProcessOptions options) {
  options.argv.insert(options.argv.begin(), std::move(program));
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  process_ = std::make_unique<homenet::HostProcess>(std::move(options));
}

// Reads a single line, so call it before other reads of the log; 0 means no line or a different
// one.
int ServerProcess::listeningPort() {
  const std::optional<std::string> line = nextLine();
  if (!line) return 0;
  std::smatch m;
  if (!std::regex_search(*line, m, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)"))) return 0;
  return std::stoi(m[1]);
}

}  // namespace sonarix::testing
