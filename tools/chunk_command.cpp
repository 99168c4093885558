// chunk: turns a payload directory into chunks in a chunk store and the index of the tree.
//
//   vantorix-release chunk DIR --store STORE --out INDEX [--executable PATH]
//       [--min BYTES] [--average BYTES] [--max BYTES] [--level N] [--jobs N]
//
// The store is shared by every release: only the chunks it lacks are added, and a chunk
// file already there is checked, never replaced. The index is written once every chunk is
// stored and flushed. Prints what make-manifest and a release engineer need, one
// "key value" line each.

#include <charconv>
#include <iostream>
#include <optional>
#include <thread>

#include "chunk_payload.hpp"
#include "commands.hpp"
#include "platform/processes.hpp"
#include "platform/whole_files.hpp"
#include "support/sha256.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::tools {
namespace {

struct ChunkSpec {
  platform::Path payload;
  platform::Path store;
  platform::Path out;
  ChunkingOptions options;
};

Result<std::uint32_t> parse_count(const std::string& option, const std::string& text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return fail(option + " needs a whole number");
  return value;
}

Result<ChunkSpec> parse_arguments(Arguments arguments) {
  ChunkSpec spec;
  spec.options.sizes = default_chunk_sizes;
  spec.options.level = default_chunk_level;
  spec.options.executable = "vantorix.exe";
  spec.options.lanes = std::max(1u, std::thread::hardware_concurrency());
  bool sizes_given = false;
  std::optional<std::uint32_t> min, max;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (!option.starts_with("--")) {
      if (!spec.payload.empty()) return fail("unexpected argument: " + option);
      spec.payload = platform::path_from_utf8(option);
      continue;
    }
    if (i + 1 >= arguments.size()) return fail(option + " requires a value");
    const std::string& value = arguments[++i];
    if (option == "--store") {
      spec.store = platform::path_from_utf8(value);
    } else if (option == "--out") {
      spec.out = platform::path_from_utf8(value);
    } else if (option == "--executable") {
      spec.options.executable = value;
    } else if (option == "--average") {
      VTX_ASSIGN_OR_RETURN(spec.options.sizes.average, parse_count(option, value));
      sizes_given = true;
    } else if (option == "--min") {
      VTX_ASSIGN_OR_RETURN(min, parse_count(option, value));
    } else if (option == "--max") {
      VTX_ASSIGN_OR_RETURN(max, parse_count(option, value));
    } else if (option == "--level") {
      VTX_ASSIGN_OR_RETURN(const std::uint32_t level, parse_count(option, value));
      spec.options.level = static_cast<int>(std::min<std::uint32_t>(level, 1000));
    } else if (option == "--jobs") {
      VTX_ASSIGN_OR_RETURN(const std::uint32_t jobs, parse_count(option, value));
      if (jobs < 1) return fail("--jobs needs at least 1");
      spec.options.lanes = jobs;
    } else {
      return fail("unexpected argument: " + option);
    }
  }
  if (spec.payload.empty() || spec.store.empty() || spec.out.empty()) return fail("DIR, --store and --out are required");
  // An average alone keeps the usual proportions: a quarter of it at least, four times at most.
  if (sizes_given) {
    spec.options.sizes.min = spec.options.sizes.average / 4;
    spec.options.sizes.max = spec.options.sizes.average * 4;
  }
  if (min) spec.options.sizes.min = *min;
  if (max) spec.options.sizes.max = *max;
  if (spec.options.level < 1 || spec.options.level > 19) return fail("--level needs a zstd level from 1 to 19");
  return spec;
}

Status run(const ChunkSpec& spec) {
  VTX_ASSIGN_OR_RETURN(const ChunkedPayload chunked, chunk_payload(spec.payload, spec.store, spec.options));
  const std::string bytes = package_reading::write_chunk_index(chunked.index);
  VTX_ASSIGN_OR_RETURN(const std::string index_sha256, sha256_of(std::as_bytes(std::span(bytes))));
  platform::Path temporary = spec.out;
  temporary += platform::path_from_utf8(".tmp-" + std::to_string(platform::process_id()));
  VTX_TRY_CONTEXT(platform::write_file_atomically(spec.out, bytes, {.temporary = temporary}),
                  "write chunk index " + display_path(spec.out));
  std::cout << "index_size " << bytes.size() << "\n"
            << "index_sha256 " << index_sha256 << "\n"
            << "tree_sha256 " << chunked.index.tree_sha256 << "\n"
            << "files " << chunked.index.files.size() << "\n"
            << "chunks " << chunked.index.chunks.size() << "\n"
            << "new_chunks " << chunked.new_chunks << "\n"
            << "new_chunk_bytes " << chunked.new_compressed_bytes << "\n";
  return {};
}

}  // namespace

int chunk_command(Arguments arguments) {
  const Result<ChunkSpec> spec = parse_arguments(arguments);
  if (!spec.has_value()) {
    std::cerr << "vantorix-release: " << spec.error().to_string() << "\nusage: vantorix-release " << chunk_command_usage
              << "\n";
    return 2;
  }
  const Status done = run(*spec);
  if (!done.has_value()) {
    Error error = done.error();
    std::cerr << "vantorix-release: " << std::move(error).context("chunk " + display_path(spec->payload)).to_string()
              << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vantorix::tools
