// A PostgreSQL server of the test's own, in a temporary folder on a free loopback port, started on first
// use and stopped when the test program ends. Run as root, it runs as the system's postgres user (or
// nobody), since PostgreSQL refuses root.
#pragma once

#include <string>

namespace pellix::server::testing {

class PostgresInstance {
 public:
  // The one instance of this test program; started on the first call.
  static PostgresInstance& shared();
  ~PostgresInstance();

  // False when PostgreSQL's server programs are not installed or it could not start; `why` says which.
  bool available() const { return port_ != 0; }
  const std::string& why() const { return why_; }
  // A new, empty database: its connection URI.
  std::string fresh_database();

 private:
  PostgresInstance();
  std::string bin_;
  std::string dir_;
  std::string user_;  // empty when not run as root
  std::string why_;
  int port_ = 0;
  int databases_ = 0;
};

}  // namespace pellix::server::testing
