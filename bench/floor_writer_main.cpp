// bench-floor-writer ROOT COUNT BYTES LANES: the least that writing a tree of COUNT files
// sharing BYTES can cost on this file system, as the yardstick of the installation's time
// against its file count. It lays the files out as the scaling benchmark's packages do
// (data/pack-NNN/asset-NNNNN.bin, 100 files to a directory) and fills the directories on
// LANES threads, one directory at a time each: create the directory, then for each file
// openat, one write, start its writeback, close; at the end one syncfs of the file system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t files_per_directory = 100;

struct Plan {
  std::string data;  // ROOT/data
  std::size_t count;
  std::size_t file_size;
};

bool fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "bench-floor-writer: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  return false;
}

bool write_directory(const Plan& plan, std::size_t directory_index, const std::vector<char>& bytes) {
  char name[32];
  std::snprintf(name, sizeof name, "pack-%03zu", directory_index);
  const std::string path = plan.data + "/" + name;
  if (mkdir(path.c_str(), 0755) != 0) return fail("mkdir", path);
  const int directory = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return fail("open", path);
  const std::size_t first = directory_index * files_per_directory;
  const std::size_t end = std::min(plan.count, first + files_per_directory);
  bool written = true;
  for (std::size_t index = first; written && index < end; ++index) {
    std::snprintf(name, sizeof name, "asset-%05zu.bin", index);
    const int file = openat(directory, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) {
      written = fail("create", path + "/" + name);
      break;
    }
    if (write(file, bytes.data(), plan.file_size) != static_cast<ssize_t>(plan.file_size)) {
      written = fail("write", path + "/" + name);
    }
    sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
    close(file);
  }
  close(directory);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench-floor-writer ROOT COUNT BYTES LANES\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::size_t count = std::strtoull(argv[2], nullptr, 10);
  const std::size_t bytes = std::strtoull(argv[3], nullptr, 10);
  const std::size_t lanes = std::strtoull(argv[4], nullptr, 10);
  if (count == 0 || lanes == 0) {
    std::fprintf(stderr, "bench-floor-writer: COUNT and LANES must be positive\n");
    return 2;
  }
  const Plan plan{root + "/data", count, bytes / count};
  if (mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) {
    fail("mkdir", root);
    return 1;
  }
  if (mkdir(plan.data.c_str(), 0755) != 0) {
    fail("mkdir", plan.data);
    return 1;
  }

  // Incompressible bytes, so that no layer below could make the writes cheaper than a
  // package's data.
  std::vector<char> data(plan.file_size);
  std::mt19937_64 random(count);
  for (char& byte : data) byte = static_cast<char>(random());

  const std::size_t directories = (count + files_per_directory - 1) / files_per_directory;
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> failed = false;
  std::vector<std::thread> threads;
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    threads.emplace_back([&] {
      for (std::size_t index; (index = next++) < directories;) {
        if (!write_directory(plan, index, data)) failed = true;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  if (failed) return 1;

  const int handle = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0 || syncfs(handle) != 0) {
    fail("syncfs", root);
    return 1;
  }
  close(handle);
  std::printf("%zu\n", count);
  return 0;
}
