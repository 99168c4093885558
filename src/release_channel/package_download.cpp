#include "release_channel/package_download.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include "platform/file.hpp"
#include "release_channel/http_get.hpp"
#include "support/background_sha256.hpp"
#include "support/sha256.hpp"
#include "system_support/progress_line.hpp"

namespace vantorix::release_channel {
namespace {

// Large enough that the write calls cost nothing beside the transfer, small enough to stay
// in the core's cache while it is hashed.
constexpr std::size_t write_buffer_size = std::size_t{256} << 10;

void print_progress_line(const ReleaseArtifact& artifact) {
  char size[64];
  std::snprintf(size, sizeof size, "%.1f", static_cast<double>(artifact.size) / 1048576.0);
  std::cout << "Downloading " << artifact.filename << " (" << size << " MiB)..." << std::endl;
}

// Streams the body into the destination through a fixed write buffer and stops reading
// one byte past the advertised size, so memory stays flat and the file never grows past
// size + 1 bytes whatever the server sends. Every byte written is hashed on its way out,
// on another thread while the next buffer fills, so the file needs no second pass.
class PackageFile final : public ResponseReader {
 public:
  PackageFile(const std::filesystem::path& destination, std::uint64_t size, Sha256 sha, ProgressLine& progress)
      : destination_(destination),
        size_(size),
        limit_(size == std::numeric_limits<std::uint64_t>::max() ? size : size + 1),
        progress_(progress),
        sha_(std::move(sha)) {}

  Status on_head(const ResponseHead& head) override {
    if (is_rejected_status(head.status)) {
      return fail(status_error(head.status).context("server rejected game package request"));
    }
    if (head.content_length.has_value() && *head.content_length != size_) {
      return fail("server package size does not match manifest");
    }
    VTX_ASSIGN_OR_RETURN_CONTEXT(file_, platform::File::create_truncate(destination_), "create package download");
    return {};
  }

  Result<bool> on_body(std::string_view bytes) override {
    const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), limit_ - received_));
    for (std::size_t offset = 0; offset < taken;) {
      const std::size_t piece = std::min(taken - offset, write_buffer_size - buffered_);
      std::copy_n(bytes.data() + offset, piece, buffers_[filling_].get() + buffered_);
      buffered_ += piece;
      offset += piece;
      if (buffered_ == write_buffer_size) VTX_TRY_CONTEXT(write_buffer(), "download game package");
    }
    received_ += taken;
    progress_.advance(taken);
    return received_ < limit_;  // one byte past the size settles the size check
  }

  // Writes what the buffer still holds and closes the file.
  Status flush_and_close() {
    if (!file_.has_value()) return {};  // no response head was accepted, nothing was written
    VTX_TRY(write_buffer());
    std::optional<platform::File> file = std::move(file_);
    file_.reset();
    return file->close();
  }

  std::uint64_t received() const { return received_; }
  // The SHA-256 of everything written; the state is spent afterwards.
  Result<std::string> digest() { return sha_.finish(); }

 private:
  // Hands the filled buffer to the hash, writes it, and fills the other one next: the hash
  // has finished with that one once update returns.
  Status write_buffer() {
    const auto pending = std::as_bytes(std::span(buffers_[filling_].get(), buffered_));
    sha_.update(pending);
    // write_all repeats interrupted and short writes.
    VTX_TRY(file_->write_all(pending));
    filling_ = 1 - filling_;
    buffered_ = 0;
    return {};
  }

  const std::filesystem::path& destination_;
  std::uint64_t size_;
  std::uint64_t limit_;
  ProgressLine& progress_;
  std::optional<platform::File> file_;
  std::unique_ptr<char[]> buffers_[2] = {std::make_unique_for_overwrite<char[]>(write_buffer_size),
                                         std::make_unique_for_overwrite<char[]>(write_buffer_size)};
  std::size_t filling_ = 0;
  std::size_t buffered_ = 0;
  std::uint64_t received_ = 0;
  BackgroundSha256 sha_;  // declared last: done with a buffer before the buffers go
};

}  // namespace

Status download_package(const ReleaseClient& client, const Url& url, const ReleaseArtifact& artifact,
                        const std::filesystem::path& destination, ProgressSink* sink) {
  print_progress_line(artifact);

  ProgressLine progress = ProgressLine::on_standard_error("Downloading", artifact.size, sink);
  VTX_ASSIGN_OR_RETURN(Sha256 sha, Sha256::create());
  PackageFile package(destination, artifact.size, std::move(sha), progress);
  auto done = perform_get(client.limits(), url, package);
  progress.finish();
  if (!done.has_value()) {
    GetFailure failure = std::move(done).error();
    switch (failure.stage) {
      case GetFailure::Stage::request:
        return fail(std::move(failure.error).context("request game package"));
      case GetFailure::Stage::body:
        return fail(std::move(failure.error).context("download game package"));
      case GetFailure::Stage::reader:
        return fail(std::move(failure.error));
    }
  }
  // The connection is closed by now; only the file is still open.
  VTX_TRY_CONTEXT(package.flush_and_close(), "flush package download");

  if (package.received() != artifact.size) return fail("downloaded package size does not match manifest");
  VTX_ASSIGN_OR_RETURN(const std::string digest, package.digest());
  if (digest != artifact.sha256) return fail("downloaded package SHA-256 does not match manifest");
  return {};
}

}  // namespace vantorix::release_channel
