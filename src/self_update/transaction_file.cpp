#include "self_update/transaction_file.hpp"

#include <string>

#include "platform/processes.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::self_update {

Status write_self_update_transaction(const std::filesystem::path& directory, const SelfUpdateTransaction& transaction) {
  const std::filesystem::path temporary =
      directory / (".self-update-transaction-" + std::to_string(platform::process_id()) + ".tmp");
  VTX_ASSIGN_OR_RETURN(const std::string bytes, serialise_self_update_transaction(transaction));
  return platform::write_file_atomically(directory / self_update_transaction_file_name, bytes,
                                         {.temporary = temporary,
                                          .write_context = "write updater self-update transaction",
                                          .rename_context = "activate updater self-update transaction",
                                          .flush_directory_context = "flush updater self-update transaction directory"});
}

}  // namespace vantorix::self_update
