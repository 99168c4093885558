#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorix::testing {

// Builds ZIP archives for tests, entry by entry in the order they are added:
//
//   ZipBuilder().directory("Game/").file("Game/vantorix.exe", "MZ", 0755).write(path);
//
// Ordinary entries are written by libzip (Deflate unless `stored()`, Unix modes, symbolic
// links, any name bytes). The faults that libzip will not write (a NUL in a name, a wrong
// CRC-32, the encryption flag, another compression method, the language-encoding flag on a
// name of our choosing, a declared size that the data does not have) are patched into the written bytes afterwards, in the local header
// and the central directory alike, so the archive still passes libzip's consistency checks
// and the fault shows only where it is meant to. The modifiers act on the entry added last.
// Failures throw std::runtime_error, which fails the calling test.
class ZipBuilder {
 public:
  // A regular file; `mode` holds the Unix permission bits.
  ZipBuilder& file(std::string name, std::string content, std::uint32_t mode = 0644);
  // A regular file of `size` zero bytes, streamed to libzip and never held in memory.
  ZipBuilder& zeros(std::string name, std::uint64_t size);
  // A directory entry; give the name with its trailing "/" (or "\").
  ZipBuilder& directory(std::string name, std::uint32_t mode = 0755);
  // A symbolic-link entry: Unix type "link", the target text as its data.
  ZipBuilder& symlink(std::string name, std::string target);

  // Stores these name bytes, of the same length as the name, in place of the name.
  ZipBuilder& stored_name(std::string bytes);
  ZipBuilder& stored();
  // Sets the language-encoding flag, which declares the name to be UTF-8. Without it the
  // name bytes are stored unflagged, whatever they are.
  ZipBuilder& utf8_flag();
  ZipBuilder& corrupt_crc();
  ZipBuilder& encrypted_flag();
  ZipBuilder& compression_method(std::uint16_t method);
  // Declares this uncompressed size in place of the data's own.
  ZipBuilder& declared_size(std::uint32_t size);
  // An extra field of `size` bytes (at most 65,531) in the local header alone, as some
  // writers keep fields there that the central directory leaves out.
  ZipBuilder& local_extra_field(std::uint16_t size);

  void write(const std::filesystem::path& path) const;

 private:
  struct Entry {
    std::string name{};
    std::string content{};
    std::string stored_name{};  // empty: the name
    std::uint64_t zero_bytes = 0;
    std::uint32_t unix_mode = 0;  // type and permission bits
    bool stored = false;
    bool utf8_flag = false;
    bool corrupt_crc = false;
    bool encrypted_flag = false;
    int compression_method = -1;  // -1: as written
    std::optional<std::uint32_t> declared_size{};
    std::uint16_t local_extra_size = 0;
  };
  Entry& last();
  void patch(const std::filesystem::path& path) const;

  std::vector<Entry> entries_;
};

}  // namespace vantorix::testing
