// bench-extract-package PACKAGE STAGING_DIR: extracts PACKAGE below STAGING_DIR exactly as an
// installation does and prints the payload directory.
#include <iostream>

#include "installation/extract_package.hpp"
#include "platform/clock.hpp"

int main(int argc, char** argv) {
  vantorix::platform::settle_local_time_zone();
  if (argc != 3) {
    std::cerr << "usage: bench-extract-package PACKAGE STAGING_DIR\n";
    return 2;
  }
  const auto payload = vantorix::installation::extract_package(argv[1], argv[2]);
  if (!payload.has_value()) {
    std::cerr << payload.error().to_string() << "\n";
    return 1;
  }
  std::cout << payload->string() << "\n";
  return 0;
}
