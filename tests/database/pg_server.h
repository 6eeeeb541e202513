// A private PostgreSQL server for the tests, made with initdb in a temporary folder and removed
// at the end of the test program. It refuses to run as root, so a test program run as root runs
// it as the unprivileged user "nobody".
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace cw::test {

class PrivateServer {
 public:
  // The server of this test program, started on first use. Null after `why` says why it
  // cannot run here (no server programs, no unprivileged user, it did not start). The tests'
  // server skips flushing to disk; a `durable` one (the first call decides) flushes every
  // commit as a studio's server would, for benchmarks.
  static PrivateServer* get(std::string& why, bool durable = false);

  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  // postgresql://cw:PASSWORD@127.0.0.1:PORT/DB of a new, empty database; empty after `why`
  // says why it could not be made.
  std::string new_database(std::string& why);
  int port() const { return port_; }
  // The shell command that stops the server at once, as a crash or a lost network would (no
  // client is told); start_again starts it on the same port, false after `why` says why.
  std::string stop_command() const;
  bool start_again(std::string& why);
  static constexpr const char* kPassword = "s3cret-Catalogue";
  static constexpr const char* kUser = "cw";

 private:
  PrivateServer() = default;
  bool start(std::string& why);
  // Runs a server program as the server's user; its exit status, output into `out`.
  int run(const std::string& command, std::string* out = nullptr) const;

  std::string folder_;
  // Starts the server on port_ with the test settings; its exit status, output into `out`.
  int pg_ctl_start(std::string& out) const;

  std::string as_user_;  // "runuser -u nobody -- " when run as root
  int port_ = 0;
  int databases_ = 0;
  bool started_ = false;
  bool durable_ = false;
};

// Where a catalogue test keeps its catalogue: the embedded file or a private server.
enum class Store { kFile, kServer };

inline std::string store_name(const ::testing::TestParamInfo<Store>& info) {
  return info.param == Store::kFile ? "File" : "Server";
}

// A port on the loopback interface that nothing listens on.
int free_loopback_port();

}  // namespace cw::test
