/*
 * Runs nginx as a child process under `timeout`, keeping its configuration, logs and temporary
 * files in one scratch directory. The constructor chooses a port, writes the configuration, spawns
 * the child and then polls the port until a connection succeeds. Requests are read back later by
 * parsing the access log, in the format that the configuration sets. Running owns the process id,
 * so the child is also ended when the constructor throws after the spawn.
 */
#include "harness/nginx_host.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "harness/loopback_socket.hpp"
#include "harness/release_host.hpp"
#include "harness/scratch_dir.hpp"
#include "platform/whole_files.hpp"

extern char** environ;

namespace vantorix::testing {
namespace {

// A server left behind by a test process that died stops by itself.
constexpr const char* server_deadline_seconds = "600";

// The system picks the port during the bind; the socket is closed again so that nginx can bind the
// same number.
std::uint16_t free_port() {
  std::uint16_t port = 0;
  const loopback::Socket socket = loopback::bind_any_port(port);
  if (socket < 0) throw std::runtime_error("no free port for nginx");
  loopback::close_socket(socket);
  return port;
}

// With `daemon off` and `master_process off` nginx stays the direct child of `timeout`, which
// passes SIGTERM on to it. The field order of `log_format` must match the order in which served()
// extracts the fields.
std::string configuration(const std::filesystem::path& work, const std::filesystem::path& web_root,
                          std::uint16_t port, NginxHost::Protocols protocols) {
  const std::string dir = work.string();
  const std::filesystem::path pki = test_pki_dir();
  std::ostringstream text;
  text << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
       << "pid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log;\nevents {}\nhttp {\n"
       << "  log_format served '$server_protocol $connection $status $request_uri';\n"
       << "  access_log " << dir << "/access.log served;\n";
  // Without these lines nginx would use its built-in locations, which an ordinary user may be
  // unable to write.
  for (const char* temporary : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    text << "  " << temporary << "_temp_path " << dir << "/" << temporary << ";\n";
  }
  text << "  server {\n    listen 127.0.0.1:" << port << " ssl"
       << (protocols == NginxHost::Protocols::http2_and_http1 ? " http2" : "") << ";\n"
       << "    ssl_certificate " << (pki / "localhost.pem").string() << ";\n"
       << "    ssl_certificate_key " << (pki / "localhost.key").string() << ";\n"
       << "    root " << web_root.string() << ";\n  }\n}\n";
  return text.str();
}

}  // namespace

struct NginxHost::Running {
  pid_t process = -1;

  ~Running() {
    // kill() with 0 or a negative number would signal a whole group of processes, not one child.
    if (process <= 0) return;
    ::kill(process, SIGTERM);
    int status = 0;
    while (::waitpid(process, &status, 0) < 0 && errno == EINTR) {
    }
  }
};

NginxHost::NginxHost(const std::filesystem::path& web_root, Protocols protocols)
    : work_(make_scratch_dir()), running_(std::make_unique<Running>()) {
  port_ = free_port();
  const std::filesystem::path config = work_.path() / "nginx.conf";
  if (!platform::write_file(config, configuration(work_.path(), web_root, port_, protocols)).has_value()) {
    throw std::runtime_error("cannot write the nginx configuration");
  }
  // `-e` sends errors to this log even before the configuration is read, so the early-exit message
  // below can quote them.
  std::vector<std::string> words = {"timeout", server_deadline_seconds, "nginx", "-p", work_.path().string(),
                                    "-e", (work_.path() / "error.log").string(), "-c", config.string()};
  std::vector<char*> argv;
  // The pointers lead into `words`, which must stay unchanged until the spawn returns.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (::posix_spawnp(&running_->process, "timeout", nullptr, nullptr, argv.data(), environ) != 0) {
    running_->process = -1;
    throw std::runtime_error("cannot start nginx");
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    if (const loopback::Socket probe = loopback::connect_to(port_); probe >= 0) {
      loopback::close_socket(probe);
      return;
    }
    int status = 0;
    if (::waitpid(running_->process, &status, WNOHANG) == running_->process) {
      // The child is already reaped and its id may be reused, so ~Running must not signal it.
      running_->process = -1;
      const auto log = platform::read_file(work_.path() / "error.log");
      throw std::runtime_error("nginx ended before it listened: " + (log.has_value() ? *log : std::string()));
    }
    if (std::chrono::steady_clock::now() > give_up) throw std::runtime_error("nginx did not listen in time");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Members go in reverse order of declaration: running_ stops nginx before work_ gives up the
// directory it writes to.
NginxHost::~NginxHost() = default;

std::string NginxHost::url(std::string_view target) const {
  return "https://localhost:" + std::to_string(port_) + std::string(target);
}

// A line such as "HTTP/2.0 3 200 /a" fills one entry; a log that cannot be opened gives an empty
// list.
std::vector<ServedRequest> NginxHost::served() const {
  std::vector<ServedRequest> requests;
  std::ifstream log(work_.path() / "access.log");
  ServedRequest request;
  while (log >> request.protocol >> request.connection >> request.status >> request.target) requests.push_back(request);
  return requests;
}

}  // namespace vantorix::testing
