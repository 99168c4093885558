#pragma once

// What the system under test can show, found out at run time, so that a test that needs
// it is skipped with the reason printed rather than passed silently.

#include <filesystem>
#include <string>

namespace vantorix::testing {

// Files carry POSIX permission bits (an execute bit, a creation mask).
bool files_carry_permission_bits();
// Symbolic links can be made and are seen as links (Wine reports success and makes none).
bool links_can_be_made();

inline constexpr const char* no_linux_tools =
    "a program under Wine cannot start and drive this machine's Linux tools (strace)";
inline constexpr const char* kills_made_from_outside =
    "under Wine these kills are made from this machine's side, by the Linux-side CTest tests wine_kill.*";
inline constexpr const char* no_directory_flush =
    "Windows has no directory flush to trace; the kill at the receipt's flush (wine_kill.*) shows that it comes "
    "before the receipt's rename";
inline constexpr const char* no_close_delimited_https =
    "Wine's Schannel does not take the release host's close_notify as the end of a body without a length";

// File names may be any bytes but "/" and NUL, not only UTF-8 text.
bool names_hold_any_bytes();

inline constexpr const char* no_byte_names = "file names on this system are UTF-16 text, never stray bytes";
inline constexpr const char* no_pseudo_terminals =
    "no pseudo-terminal on this system: a console window cannot be read back byte for byte";
inline constexpr const char* no_permission_bits = "files carry no POSIX permission bits on this system";
inline constexpr const char* no_links =
    "symbolic links cannot be made here (Wine's CreateSymbolicLinkW reports success and creates nothing)";
inline constexpr const char* no_named_pipes = "the file system of this system holds no named pipes";
inline constexpr const char* no_file_size_limit = "this system has no per-process file size limit";

// The system's own text for opening `path` when it does not exist, e.g. "No such file or
// directory" or "The system cannot find the file specified.".
std::string missing_file_text(const std::filesystem::path& path);

// The system's own text for a failure of the same call that the code under test makes,
// made here directly: error texts differ between systems (and between Windows and Wine).
template <class Outcome>
std::string failure_text(const Outcome& outcome) {
  return outcome.has_value() ? "(the call succeeded)" : outcome.error().to_string();
}

// The system's own text for reading the directory `path` as a file, e.g. "Is a directory".
std::string directory_read_text(const std::filesystem::path& path);

}  // namespace vantorix::testing
