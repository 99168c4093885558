#pragma once

// This machine's own Linux programs (the ZIP producers, xdotool, screenshots, strace),
// run for a test wherever the test program itself runs: directly on POSIX; from under Wine,
// which can start a Linux program but neither wait for it nor read its output, through the
// Linux-side broker that CTest starts.

#include <filesystem>
#include <string>
#include <vector>

#include "harness/child_process.hpp"

namespace vantorix::testing {

// Runs the Linux program `program` with `arguments`, taken as they are (paths among them
// as linux_path gives them), to completion: standard input on the null device, both output
// streams captured byte for byte. It sees this test's DISPLAY. Throws when it cannot be run.
ChildOutcome run_linux_tool(const std::string& program, const std::vector<std::string>& arguments);

// The path under which a Linux program finds the file at `path`: the same path on POSIX,
// the Wine prefix's file that a Windows path names under Wine.
std::string linux_path(const std::filesystem::path& path);

}  // namespace vantorix::testing
