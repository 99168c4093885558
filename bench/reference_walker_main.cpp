// bench-reference-walker ROOT: the least a digest of every file below ROOT can do, as the
// yardstick of the up-to-date check: list the tree, then on two threads lstat, open, read,
// SHA-256 and close each regular file. Prints the number of files read.
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

void list(const std::string& directory, std::vector<std::string>& files) {
  DIR* handle = opendir(directory.c_str());
  if (handle == nullptr) return;
  while (const dirent* entry = readdir(handle)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = directory + "/" + name;
    if (entry->d_type == DT_DIR) {
      list(path, files);
    } else {
      files.push_back(path);
    }
  }
  closedir(handle);
}

void hash_files(const std::vector<std::string>& files, std::atomic<std::size_t>& next, std::atomic<std::size_t>& read) {
  std::vector<unsigned char> buffer(64 << 10);
  unsigned char digest[EVP_MAX_MD_SIZE];
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  for (std::size_t index; (index = next++) < files.size();) {
    struct stat metadata;
    if (lstat(files[index].c_str(), &metadata) != 0 || !S_ISREG(metadata.st_mode)) continue;
    const int file = open(files[index].c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) continue;
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    for (ssize_t got; (got = ::read(file, buffer.data(), buffer.size())) > 0;) {
      EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(got));
    }
    EVP_DigestFinal_ex(context, digest, nullptr);
    close(file);
    ++read;
  }
  EVP_MD_CTX_free(context);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench-reference-walker ROOT\n");
    return 2;
  }
  std::vector<std::string> files;
  list(argv[1], files);
  std::atomic<std::size_t> next = 0;
  std::atomic<std::size_t> read = 0;
  std::thread other([&] { hash_files(files, next, read); });
  hash_files(files, next, read);
  other.join();
  std::printf("%zu\n", read.load());
  return 0;
}
