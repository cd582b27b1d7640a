#pragma once
// A self-signed certificate for one IP address, made by the openssl program: its own CA.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace pellix::testing {

// Writes NAME.pem and NAME.key into dir; false when openssl failed.
inline bool makeCertificate(const std::filesystem::path& dir, const std::string& name, const std::string& address) {
  const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=" +
                          address + " -addext subjectAltName=IP:" + address + " -keyout " +
                          (dir / (name + ".key")).string() + " -out " + (dir / (name + ".pem")).string() +
                          " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace pellix::testing
