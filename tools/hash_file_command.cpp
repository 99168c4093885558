/*
 * Prints the digest of one file by passing hash_file to run_digest_command.
 */
#include "digest_command.hpp"
#include "records/tree_digest.hpp"

namespace vantorix::tools {

int hash_file_command(Arguments arguments) {
  return run_digest_command(arguments, "hash-file FILE", "hash file", hash_file);
}

}  // namespace vantorix::tools
