#pragma once
// Deployment settings: the game server's base URL and the two store pages. Each has a built-in
// default; a "deployment.json" in the data folder overrides it, and --server overrides the server
// (and is remembered there for the next start).
#include <filesystem>
#include <string>

namespace pellix {

struct Deployment {
  std::string serverUrl = "http://127.0.0.1:8080/";
  std::string storeUrl = "https://pellix.game/app";
  std::string developerUrl = "https://pellix.game/developer";
  // A private certificate authority (PEM file) that the game server's certificate is checked against;
  // empty: the system's. Key "server_ca", option --server-ca.
  std::string serverCa;

  static Deployment& current();
  // Reads the file (a missing or broken one leaves the defaults, logged); a non-empty server
  // argument replaces the server URL and is written back.
  void load(const std::filesystem::path& dataDir, const std::string& serverArgument,
            const std::string& caArgument = "");
};

// A base URL always ends in "/" so endpoint paths can be appended.
std::string withTrailingSlash(std::string url);

// The server address as the game uses it: one given without a scheme is https, except on loopback
// (127.0.0.0/8, localhost, ::1), where a local server speaks plain http.
std::string withScheme(std::string url);
// Whether the address names this machine.
bool isLoopbackUrl(const std::string& url);

}  // namespace pellix
