/*
 * Drives a release host running as a child process, with which it shares a scratch directory.
 * Served files go below "root", the responses set by a test are written to "rules.json", and the
 * requests are read back from "requests.log". The responses_ list is the master copy: each change
 * to it rewrites the whole rules file, so the running host needs no restart. The constructor
 * writes an empty rule set before it starts the host.
 */
#include "harness/release_host.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>

#include "harness/linux_tools.hpp"
#include "harness/scratch_dir.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/whole_files.hpp"
#include "support/hex.hpp"

namespace vantorix::testing {
namespace {

std::string to_hex(std::string_view bytes) { return hex_lower(std::as_bytes(std::span(bytes))); }

// Gives the file name stem shared by the certificate and its key, so `other_name` selects
// "other-name.pem" and "other-name.key".
std::string certificate_name(HostCertificate certificate) {
  switch (certificate) {
    case HostCertificate::localhost:
      return "localhost";
    case HostCertificate::other_name:
      return "other-name";
    case HostCertificate::untrusted_localhost:
      return "untrusted-localhost";
  }
  throw std::logic_error("unknown certificate");
}

}  // namespace

std::filesystem::path test_pki_dir() { return platform::path_from_utf8(VANTORIX_TEST_PKI_DIR); }

// The four-iterator std::equal also compares lengths, so "Content" does not match "Content-Type".
// The casts matter because std::tolower is undefined for negative char values.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  const auto same = [&](const std::string& candidate) {
    return std::equal(candidate.begin(), candidate.end(), name.begin(), name.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                  std::tolower(static_cast<unsigned char>(b)); });
  };
  for (const auto& [header_name, value] : headers) {
    if (same(header_name)) return value;
  }
  return std::nullopt;
}

ReleaseHost::ReleaseHost() : ReleaseHost(Options{}) {}

ReleaseHost::ReleaseHost(Options options) : options_(options), work_(make_scratch_dir()) {
  std::filesystem::create_directories(work_.path() / "root");
  write_rules();

  const std::filesystem::path pki = test_pki_dir();
  const std::string certificate = certificate_name(options_.certificate);
  // The host is a Linux program: it gets the paths under which Linux programs find the files.
  const auto text = [](const std::filesystem::path& path) { return linux_path(path); };
  std::vector<std::string> arguments = {
      "--root", text(work_.path() / "root"),
      "--rules", text(work_.path() / "rules.json"),
      "--log", text(work_.path() / "requests.log"),
      "--deadline", std::to_string(options_.deadline.count()),
  };
  if (options_.port.has_value()) arguments.insert(arguments.end(), {"--port", std::to_string(*options_.port)});
  if (options_.plain_http) {
    arguments.push_back("--plain-http");
  } else {
    arguments.insert(arguments.end(), {"--cert", text(pki / (certificate + ".pem")), "--key",
                                       text(pki / (certificate + ".key"))});
  }
  process_ = std::make_unique<HostProcess>(arguments);
  // The port is taken from the process, because without a requested one it is not known until the
  // host runs.
  port_ = process_->port();
}

// process_ is declared after work_ and so is released first, while the directory the host uses
// still exists.
ReleaseHost::~ReleaseHost() = default;

std::string ReleaseHost::base_url() const {
  // HTTPS uses the name "localhost" because the client checks it against the certificate; plain
  // HTTP has no such check and uses the address.
  return (options_.plain_http ? "http://127.0.0.1:" : "https://localhost:") + std::to_string(port_);
}

std::string ReleaseHost::url(std::string_view target) const { return base_url() + std::string(target); }

std::filesystem::path ReleaseHost::file_path(std::string_view path) const {
  // relative_path() drops the leading slash. Joining an absolute path would discard the scratch
  // root, whereas "/downloads/latest.json" now lands in "root/downloads/latest.json".
  const std::filesystem::path file = work_.path() / "root" / std::filesystem::path(path).relative_path();
  std::filesystem::create_directories(file.parent_path());
  return file;
}

void ReleaseHost::write_file(std::string_view path, std::string_view bytes) const {
  if (!platform::write_file(file_path(path), bytes).has_value()) throw std::runtime_error("cannot write served file");
}

// A target has at most one entry, so setting it again replaces the old response. The serial still
// grows, from 1 to 2 for instance, so that even an identical response counts as newly set and its
// `times` can start afresh. clear_responses() leaves the counter alone, so serials are not
// repeated.
void ReleaseHost::set_response(std::string_view target, const HostResponse& response) {
  std::erase_if(responses_, [&](const SetResponse& entry) { return entry.target == target; });
  responses_.push_back({std::string(target), response, ++last_serial_});
  write_rules();
}

void ReleaseHost::clear_responses() {
  responses_.clear();
  write_rules();
}

void ReleaseHost::write_rules() const {
  nlohmann::json rules = nlohmann::json::object();
  for (const auto& [target, response, serial] : responses_) {
    nlohmann::json rule = {{"status", response.status},
                           {"serial", serial},
                           {"delay_seconds", response.delay.count()},
                           {"stall_seconds", response.stall.count()},
                           {"stall_after_bytes", response.stall_after_bytes}};
    // Hex keeps arbitrary bytes intact, since JSON strings must be valid UTF-8 and dump() throws
    // on others. The body "ab" becomes "6162".
    if (response.body.has_value()) rule["body_hex"] = to_hex(*response.body);
    // The key has three states: null for no header at all, a number for a chosen length, and
    // absent when neither was asked for. Omission wins if both are set.
    if (response.omit_content_length) {
      rule["content_length"] = nullptr;
    } else if (response.content_length.has_value()) {
      rule["content_length"] = *response.content_length;
    }
    if (response.reset_after_bytes.has_value()) rule["reset_after_bytes"] = *response.reset_after_bytes;
    if (response.times.has_value()) rule["times"] = *response.times;
    rule["headers"] = nlohmann::json::object();
    for (const auto& [name, value] : response.headers) rule["headers"][name] = value;
    rules[target] = rule;
  }
  // The host reads the rules for every request: replace them in one step.
  const std::filesystem::path path = work_.path() / "rules.json";
  const std::filesystem::path temporary = work_.path() / "rules.json.new";
  // The rename runs only after the full text is written, so a reader finds either the old rules or
  // the new ones, never a part.
  if (!platform::write_file(temporary, rules.dump()).has_value() ||
      !platform::rename_replace(temporary, path).has_value()) {
    throw std::runtime_error("cannot write release host rules");
  }
}

// Each line of the log is one JSON object; a malformed line or a missing key throws. Headers are
// kept as a list of pairs, which preserves their order and any repeated names. With no log to
// open, the result is empty.
std::vector<RecordedRequest> ReleaseHost::requests() const {
  std::vector<RecordedRequest> requests;
  std::ifstream log(work_.path() / "requests.log");
  for (std::string line; std::getline(log, line);) {
    const nlohmann::json entry = nlohmann::json::parse(line);
    RecordedRequest request;
    request.method = entry.at("method").get<std::string>();
    request.target = entry.at("target").get<std::string>();
    for (const auto& header : entry.at("headers")) {
      request.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

std::vector<RecordedRequest> ReleaseHost::requests_for(std::string_view target) const {
  std::vector<RecordedRequest> matching = requests();
  // The comparison includes the query, so asking for "/a" leaves out a request for "/a?x=1".
  std::erase_if(matching, [&](const RecordedRequest& request) { return request.target != target; });
  return matching;
}

}  // namespace vantorix::testing
