#pragma once

// The test program's side of the broker that runs Linux programs for it
// (linux_side_broker.py, started by a CTest fixture on this machine's Linux side): requests
// and answers are files in the broker's spool directory.

#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace vantorix::testing::linux_side {

// A request name no other test process uses: Wine reuses process ids from one test
// process to the next, and a previous request's files may still be in the spool.
std::string new_request_name(const std::string& kind);

// The spool file `name` + `suffix` (".port", ".exit", ...).
std::filesystem::path spool_file(const std::string& name, const std::string& suffix);

// Writes the file `name` + `suffix` under a temporary name renamed into place, so that the
// broker never reads half of it.
void write_spool_file(const std::string& name, const std::string& suffix, const std::string& text);

void send_request(const std::string& name, const nlohmann::json& request);

// Waits until the spool holds `name` + `answer` and returns its bytes. Throws the broker's
// reason when it answers with `name`.failed instead, and throws when neither appears
// within `timeout`.
std::string wait_for_answer(const std::string& name, const std::string& answer, std::chrono::seconds timeout);

}  // namespace vantorix::testing::linux_side
