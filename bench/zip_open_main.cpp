// bench-zip-open PACKAGE: opens PACKAGE with libzip alone, as a bare zip_open does, and
// prints its entry count: the reader's own memory for the archive's directory, which the
// installation's peak memory is compared with.
#include <zip.h>

#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bench-zip-open PACKAGE\n";
    return 2;
  }
  int error = 0;
  zip_t* archive = zip_open(argv[1], ZIP_RDONLY, &error);
  if (archive == nullptr) {
    std::cerr << "zip_open failed with libzip error " << error << "\n";
    return 1;
  }
  std::cout << zip_get_num_entries(archive, 0) << "\n";
  zip_discard(archive);
  return 0;
}
