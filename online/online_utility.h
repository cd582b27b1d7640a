#pragma once
// The game server's address and the URLs of its endpoints. Every value is percent-encoded as a
// query component, so no name or chat text can end its value early or add a key.
#include <string>

namespace px {
class Engine;
}

namespace pellix {

class OnlineUtility {
 public:
  // The server and the credential of one engine's requests (two engines in a process each have
  // their own).
  static OnlineUtility& of(px::Engine& engine);

  // Base URL ending in "/"; every endpoint path is appended to it.
  std::string mainURL = "http://127.0.0.1:8080/";
  static constexpr int kMarket = 3;
  static constexpr int kVersionCode = 4;
  // The device identifier, set where the account code obtains it. Every match-making, match and
  // invitation request carries it as the player's credential, so none of those URLs may be logged.
  std::string deviceID;

  // Match-making.
  std::string FirstRequest(const std::string& user) const;
  std::string WaitForConnect(const std::string& user) const;
  std::string ConnectToFriend(const std::string& user, const std::string& otherUser) const;
  std::string CancelRequest(const std::string& user) const;
  // The match.
  std::string FirstReport(const std::string& user, const std::string& gameId, const std::string& board) const;
  std::string Report(const std::string& user, const std::string& gameId, const std::string& board,
                     const std::string& message) const;
  // The claim carries the player's board, which the server checks.
  std::string ClaimWin(const std::string& user, const std::string& gameId, const std::string& board) const;
  std::string CancelGame(const std::string& user, const std::string& gameId) const;
  std::string ShowRequest(const std::string& user) const;
  std::string AnswerRequest(const std::string& user, const std::string& answer, const std::string& requestId) const;
  // Accounts, profile, leaderboard.
  std::string Profile(const std::string& user) const;
  std::string Register(const std::string& user, const std::string& deviceId, int market) const;
  std::string Login(const std::string& user, const std::string& deviceId, int versionCode, int coins,
                    int maxLevel, int market) const;
  // The rename carries the device identifier so that the server can refuse a rename from another device.
  std::string UpdateProfile(const std::string& user, const std::string& newUser, int avatar,
                            const std::string& deviceId) const;
  // Moving the account to another device: a code made for this device's account, and a code typed on the
  // new device. Both carry secrets (the identifier, the code), so neither URL may be logged.
  std::string MakeTransferCode(const std::string& user, const std::string& deviceId) const;
  std::string UseTransferCode(const std::string& user, const std::string& code, const std::string& deviceId) const;
  std::string LeaderBoard(const std::string& boardType, const std::string& user) const;
  std::string TestGame(const std::string& playerName) const;

 private:
  std::string credential() const;
};

}  // namespace pellix
