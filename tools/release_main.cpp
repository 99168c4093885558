#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/processes.hpp"

namespace {

struct Command {
  std::string_view name;
  std::string_view usage;
  int (*run)(vantorix::tools::Arguments);
};

// One line per command.
const std::vector<Command> commands = {
    {"make-manifest", "make-manifest --release NAME [--sequence N] [--updater-version V] [--expires-in DAYS] [--url-base URL] --out FILE --package ZIP [--platform P] [--electron-executable PATH] ... [--updater FILE [--platform P]] ...", vantorix::tools::make_manifest_command},
    {"tree-digest", "tree-digest DIR", vantorix::tools::tree_digest_command},
    {"hash-file", "hash-file FILE", vantorix::tools::hash_file_command},
    {"keygen", "keygen --out-private FILE --out-public FILE", vantorix::tools::keygen_command},
    {"sign", "sign --key PRIVATE-KEY-FILE FILE", vantorix::tools::sign_command},
    {"verify", "verify --public-key HEX[,HEX...] FILE", vantorix::tools::verify_command},
    {"sign-executable", "sign-executable --key PRIVATE-KEY-FILE FILE", vantorix::tools::sign_executable_command},
    {"verify-executable", "verify-executable --public-key HEX[,HEX...] FILE", vantorix::tools::verify_executable_command},
    {"download", "download --size BYTES --sha256 HEX URL FILE", vantorix::tools::download_command},
    {"validate-manifest", "validate-manifest FILE", vantorix::tools::validate_manifest_command},
    {"package", vantorix::tools::package_command_usage, vantorix::tools::package_command},
    {"chunk", vantorix::tools::chunk_command_usage, vantorix::tools::chunk_command},
};

int print_usage(std::ostream& out) {
  out << "usage: vantorix-release COMMAND [ARGUMENTS]\n\ncommands:\n";
  for (const Command& command : commands) out << "  " << command.usage << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  vantorix::platform::settle_local_time_zone();
  vantorix::platform::use_binary_standard_streams();
  const std::vector<std::string> arguments = vantorix::platform::command_line_arguments(argc, argv);
  if (arguments.empty()) return print_usage(std::cerr);
  if (arguments[0] == "--help" || arguments[0] == "-h") {
    print_usage(std::cout);
    return 0;
  }
  for (const Command& command : commands) {
    if (command.name == arguments[0]) return command.run(vantorix::tools::Arguments(arguments).subspan(1));
  }
  std::cerr << "vantorix-release: unknown command: " << arguments[0] << "\n";
  return print_usage(std::cerr);
}
