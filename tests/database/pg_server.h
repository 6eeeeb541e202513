// A private PostgreSQL server for the tests: made in a temporary folder with initdb, listening
// on a free loopback port (its socket folder inside the temporary folder), stopped and removed
// at the end of the test program. The server refuses to run as root, so a test program run
// as root runs it as the unprivileged user "nobody".
//
// Connections over TCP need the password of the user "cw"; each test takes a database of its
// own.
#pragma once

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
  static constexpr const char* kPassword = "s3cret-Catalogue";
  static constexpr const char* kUser = "cw";

 private:
  PrivateServer() = default;
  bool start(std::string& why);
  // Runs a server program as the server's user; its exit status, output into `out`.
  int run(const std::string& command, std::string* out = nullptr) const;

  std::string folder_;
  std::string as_user_;  // "runuser -u nobody -- " when run as root
  int port_ = 0;
  int databases_ = 0;
  bool started_ = false;
  bool durable_ = false;
};

// A port on the loopback interface that nothing listens on.
int free_loopback_port();

}  // namespace cw::test
