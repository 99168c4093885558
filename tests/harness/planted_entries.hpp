#pragma once

// What a writer may find at its temporary name: left by an earlier process with the same
// id, or planted by another user of a shared directory. Each names something in a
// directory of victims, which the writer must remove the entry itself instead of writing
// through it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorix::testing {

enum class Planted { stale_file, second_name_of_a_file, link_to_a_file, link_to_nothing, link_to_a_directory };

inline const std::vector<Planted> every_planted_entry = {Planted::stale_file, Planted::second_name_of_a_file,
                                                         Planted::link_to_a_file, Planted::link_to_nothing,
                                                         Planted::link_to_a_directory};

std::string describe(Planted planted);

// A file, a directory holding a file, and a name that nothing has, inside `victims`.
void make_victims(const std::filesystem::path& victims);

// Puts `planted` at `temporary`, naming what make_victims made. None once planted; the
// reason when this system cannot make it (links under Wine).
std::optional<std::string> plant(Planted planted, const std::filesystem::path& temporary,
                                 const std::filesystem::path& victims);

// Adds a test failure for every victim that is not exactly as make_victims left it.
void expect_victims_untouched(const std::filesystem::path& victims, const std::string& case_name);

// Adds a test failure unless the entry at `path` is a regular file, not a link.
void expect_regular_file(const std::filesystem::path& path, const std::string& case_name);

}  // namespace vantorix::testing
