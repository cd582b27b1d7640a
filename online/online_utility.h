#pragma once
// The game server's address and the URLs of its endpoints. Every value is percent-encoded as a
// query component, so no name or chat text can end its value early or add a key.
#include <string>

namespace pellix {

class OnlineUtility {
 public:
  // Base URL ending in "/"; every endpoint path is appended to it.
  static std::string mainURL;
  static constexpr int kMarket = 3;
  static constexpr int kVersionCode = 4;
  // The device identifier, set where the account code obtains it. Every match-making, match and
  // invitation request carries it as the player's credential, so none of those URLs may be logged.
  static std::string deviceID;

  // Match-making.
  static std::string FirstRequest(const std::string& user);
  static std::string WaitForConnect(const std::string& user);
  static std::string ConnectToFriend(const std::string& user, const std::string& otherUser);
  static std::string CancelRequest(const std::string& user);
  // The match.
  static std::string FirstReport(const std::string& user, const std::string& gameId, const std::string& board);
  static std::string Report(const std::string& user, const std::string& gameId, const std::string& board,
                            const std::string& message);
  // The claim carries the player's board, which the server checks.
  static std::string ClaimWin(const std::string& user, const std::string& gameId, const std::string& board);
  static std::string CancelGame(const std::string& user, const std::string& gameId);
  static std::string ShowRequest(const std::string& user);
  static std::string AnswerRequest(const std::string& user, const std::string& answer, const std::string& requestId);
  // Accounts, profile, leaderboard.
  static std::string Profile(const std::string& user);
  static std::string Register(const std::string& user, const std::string& deviceId, int market);
  static std::string Login(const std::string& user, const std::string& deviceId, int versionCode, int coins,
                           int maxLevel, int market);
  // The rename carries the device identifier so that the server can refuse a rename from another device.
  static std::string UpdateProfile(const std::string& user, const std::string& newUser, int avatar,
                                   const std::string& deviceId);
  // Moving the account to another device: a code made for this device's account, and a code typed on the
  // new device. Both carry secrets (the identifier, the code), so neither URL may be logged.
  static std::string MakeTransferCode(const std::string& user, const std::string& deviceId);
  static std::string UseTransferCode(const std::string& user, const std::string& code, const std::string& deviceId);
  static std::string LeaderBoard(const std::string& boardType, const std::string& user);
  static std::string TestGame(const std::string& playerName);
};

}  // namespace pellix
