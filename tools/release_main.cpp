/*
 * Runs the vantorix-release command line from one table of commands. main sets up the time zone
 * and the standard streams, collects the arguments as strings, answers the general help and
 * version requests itself, and then looks up the first argument in the table. The matching entry
 * supplies either its help text or the function that gets the remaining arguments, and that
 * function's result becomes the exit status. Usage text goes to standard output with status 0 when
 * it was asked for, and to standard error with status 2 when the command is absent or unknown.
 */
#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "release_channel/build_description.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/processes.hpp"

namespace {

// The text members are views, so the characters they point to must last as long as the table does;
// string literals do.
struct Command {
  std::string_view name;
  // Must begin with the command's own name, since the printing code puts only the program name or
  // an indent before it.
  std::string_view usage;
  std::string_view description;  // for "COMMAND --help"
  // Gets the arguments after the command name; what it returns becomes the exit status of the
  // process.
  int (*run)(vantorix::tools::Arguments);
};

// One line per command.
const std::vector<Command> commands = {
    {"keygen", "keygen [--kind release|publisher] --out-private FILE --out-public FILE",
     "Makes a key pair: a release key signs manifests, a publisher key signs updater executables. Prints the\n"
     "public key and its id; neither file is ever overwritten.",
     vantorix::tools::keygen_command},
    {"package", vantorix::tools::package_command_usage,
     "Writes the ZIP package of a game folder, after checking that the updater finds the game executable\n"
     "(vantorix.exe, or the --electron-executable path) in it and reading the package back as the updater does.",
     vantorix::tools::package_command},
    {"chunk", vantorix::tools::chunk_command_usage,
     "Cuts a game folder into a chunk store shared by every release (each chunk once, zstd-compressed, under\n"
     "its SHA-256; existing chunks are compared, never replaced) and writes the release's chunk index.",
     vantorix::tools::chunk_command},
    {"make-manifest", "make-manifest --release NAME --sequence N [--updater-version V] [--expires-in DAYS] [--url-base URL] --out FILE --package ZIP [--platform P] [--electron-executable PATH] [--chunk-index INDEX --chunk-store URL] ... [--chunked INDEX --chunk-store URL [--platform P]] ... [--updater FILE [--platform P]] ... [--release-host HOST] [--web-root DIR] [--now TIME] [--publisher-key HEX[,HEX...]]",
     "Writes latest.json for the packages, once the release passes every check a player's updater makes:\n"
     "the manifest rules, the windows-x64 package and its layout, the URLs under the release host's policy,\n"
     "a sequence above the one published in --web-root, a future expiry and the updater executable.\n"
     "--chunk-index names the chunk index of the package before it (the package must hold the index's tree);\n"
     "--chunked makes the index itself the artifact. Either needs the --chunk-store URL chunks are served from.",
     vantorix::tools::make_manifest_command},
    {"publish",
     "publish --web-root DIR --key RELEASE-KEY-FILE --release NAME (--game DIR | --package ZIP) "
     "[--chunk-index INDEX --chunk-store DIR] [--sequence N] "
     "[--electron-executable PATH] [--updater FILE --updater-version V] [--expires-in DAYS] [--release-host HOST] "
     "[--now TIME] [--publisher-key HEX[,HEX...]] [--json]",
     "Publishes a release into the web root of the release host, laid out as the host serves it: the package\n"
     "(and the updater) under names of their own, then downloads/latest.json.sig, then downloads/latest.json,\n"
     "each through a temporary name. The sequence defaults to one above the published one. Nothing is written\n"
     "unless the release passes every check of make-manifest. --json prints the summary as one JSON object.\n"
     "--chunk-index and --chunk-store (the index and store that chunk wrote) add the release's chunks to\n"
     "downloads/chunks/, shared by every release, and its index beside the package; without --game and\n"
     "--package the index is the release's artifact. A chunk already served is kept, never replaced.",
     vantorix::tools::publish_command},
    {"refresh-expiry",
     "refresh-expiry --web-root DIR --key RELEASE-KEY-FILE --expires-in DAYS [--release-host HOST] [--now TIME]",
     "Signs the published manifest again with an expiry DAYS from now; the packages stay as they are.",
     vantorix::tools::refresh_expiry_command},
    {"validate-manifest", "validate-manifest FILE [--public-key HEX[,HEX...]] [--release-host HOST] [--web-root DIR] [--now TIME]",
     "Checks a manifest as make-manifest does (without its packages) and prints its release, sequence, chosen\n"
     "package and expiry; with --public-key also its signature FILE.sig.",
     vantorix::tools::validate_manifest_command},
    {"sign", "sign --key PRIVATE-KEY-FILE FILE",
     "Writes FILE.sig, the detached signature of FILE by a release private key.", vantorix::tools::sign_command},
    {"verify", "verify --public-key HEX[,HEX...] [--now TIME] FILE",
     "Checks FILE.sig as the updater checks the manifest's signature and names the key that made it; a release\n"
     "manifest that has expired by --now (default: this machine's clock) is refused.",
     vantorix::tools::verify_command},
    {"sign-executable", "sign-executable --key PRIVATE-KEY-FILE FILE",
     "Appends the signature of a publisher private key to an executable, replacing one that is there.",
     vantorix::tools::sign_executable_command},
    {"verify-executable", "verify-executable --public-key HEX[,HEX...] FILE",
     "Checks an executable's appended signature as the updater does.", vantorix::tools::verify_executable_command},
    {"download", "download --size BYTES --sha256 HEX URL FILE",
     "Fetches a published package with the updater's own client, bounds and checks.",
     vantorix::tools::download_command},
    {"tree-digest", "tree-digest DIR", "Prints the tree digest of a directory.", vantorix::tools::tree_digest_command},
    {"hash-file", "hash-file FILE", "Prints the SHA-256 of a file.", vantorix::tools::hash_file_command},
};

// Returns 2 so that a caller reporting a bad command line can return the call directly. main drops
// that value when the help was asked for and returns 0 instead.
int print_usage(std::ostream& out) {
  out << "usage: vantorix-release COMMAND [ARGUMENTS]\n       vantorix-release --version\n\ncommands (COMMAND --help "
         "describes one):\n";
  for (const Command& command : commands) out << "  " << command.usage << "\n";
  return 2;
}

// Searches the whole list without knowing which arguments are option values, so "sign --key K
// --help" asks for help, and so does a file name that is exactly "-h". An empty list gives false,
// and the command then runs.
bool asks_for_help(vantorix::tools::Arguments arguments) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& argument) { return argument == "--help" || argument == "-h"; });
}

}  // namespace

int main(int argc, char** argv) {
  vantorix::platform::settle_local_time_zone();
  // Done before the first output, because the help and version texts below already go through
  // these streams.
  vantorix::platform::use_binary_standard_streams();
  // Owns the strings for the whole run: the arguments handed to a command are a view of this
  // vector, so it has to outlive the command.
  const std::vector<std::string> arguments = vantorix::platform::command_line_arguments(argc, argv);
  // Tested first, because the lines that follow read arguments[0].
  if (arguments.empty()) return print_usage(std::cerr);
  if (arguments[0] == "--help" || arguments[0] == "-h") {
    print_usage(std::cout);
    return 0;
  }
  // Only the bare word counts: "--version extra" goes on to the table, matches nothing there and
  // ends as an unknown command with status 2.
  if (arguments[0] == "--version" && arguments.size() == 1) {
    std::cout << vantorix::build_description("vantorix-release");
    return 0;
  }
  for (const Command& command : commands) {
    // Names must match in full, and the first match wins, so a second entry with the same name
    // would not be reached.
    if (command.name != arguments[0]) continue;
    // Drops the command name: for "hash-file a.zip" the command gets just "a.zip", and with
    // nothing after the name the view is empty.
    const vantorix::tools::Arguments rest = vantorix::tools::Arguments(arguments).subspan(1);
    // Answered before the command runs, so a help request has none of the command's effects, even
    // when the other arguments are complete.
    if (asks_for_help(rest)) {
      std::cout << "usage: vantorix-release " << command.usage << "\n\n" << command.description << "\n";
      return 0;
    }
    return command.run(rest);
  }
  // Reached only when no entry matched, since a match returns from inside the loop.
  std::cerr << "vantorix-release: unknown command: " << arguments[0] << "\n";
  return print_usage(std::cerr);
}
