#pragma once

// The transaction file that hands a staged candidate to the self-update helper.

#include <filesystem>

#include "records/self_update_transaction.hpp"
#include "support/error.hpp"

namespace vantorix::self_update {

// Writes `transaction` as the transaction file of `directory`, under the temporary name
// ".self-update-transaction-PID.tmp" first and renamed into place, so the helper never
// reads half of it; both the file and the rename reach the disk before it returns.
Status write_self_update_transaction(const std::filesystem::path& directory, const SelfUpdateTransaction& transaction);

}  // namespace vantorix::self_update
