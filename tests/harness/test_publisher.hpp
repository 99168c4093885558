#pragma once

#include <filesystem>
#include <string>

namespace vantorix::testing {

// The test publisher key pair of tests/fixtures, whose public half the test build trusts
// for updater executables.
std::filesystem::path test_publisher_private_key_path();
std::string test_publisher_seed_hex();
std::string test_publisher_public_key_hex();
// The second publisher key the test build trusts; nothing is signed with it by default.
std::string test_second_publisher_seed_hex();

// Copies `executable` to `destination` without its signature (the appended trailers, or on
// Windows the Authenticode certificate table): an unsigned updater.
void copy_without_signature(const std::filesystem::path& executable, const std::filesystem::path& destination);

}  // namespace vantorix::testing
