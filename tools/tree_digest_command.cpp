/*
 * Hands the arguments, a usage line and a directory hasher to run_digest_command, whose result it
 * returns.
 */
#include "digest_command.hpp"
#include "records/tree_digest.hpp"

namespace vantorix::tools {

int tree_digest_command(Arguments arguments) {
  return run_digest_command(arguments, "tree-digest DIR", "hash tree",
                            [](const std::filesystem::path& root) { return hash_tree(root); });
}

}  // namespace vantorix::tools
