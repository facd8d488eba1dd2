// Command line of memopack-sample.
#ifndef MEMOPACK_TOOLS_SAMPLE_CLI_H_
#define MEMOPACK_TOOLS_SAMPLE_CLI_H_

#include <string>
#include <vector>

#include "sample_db.h"

namespace memopack::sample {

struct SampleCommand {
  SampleOptions options;
  std::string directory;  // created when missing
  bool quiet = false;     // no summary line
  bool help = false;      // print kSampleUsage and write nothing
};

extern const char kSampleUsage[];

// Parses the arguments after the program name. False, with a message in `error`, for an unknown
// option, a missing or malformed value, a value out of range, or no directory (unless --help).
bool ParseSampleArguments(const std::vector<std::string>& args, SampleCommand& command,
                          std::string& error);

}  // namespace memopack::sample

#endif  // MEMOPACK_TOOLS_SAMPLE_CLI_H_
