#include "online/online_utility.h"

#include "platform/engine.h"
#include "platform/http.h"

namespace pellix {
namespace {

std::string q(const std::string& v) { return px::urlEncode(v); }

}  // namespace

OnlineUtility& OnlineUtility::of(px::Engine& engine) { return engine.local<OnlineUtility>(); }

std::string OnlineUtility::credential() const { return "&deviceid=" + q(deviceID); }

std::string OnlineUtility::FirstRequest(const std::string& user) const {
  return mainURL + "connect.php?username=" + q(user) + "&type=FirstRequest" + credential();
}
std::string OnlineUtility::WaitForConnect(const std::string& user) const {
  return mainURL + "connect.php?username=" + q(user) + "&type=WaitForConnect" + credential();
}
std::string OnlineUtility::ConnectToFriend(const std::string& user, const std::string& otherUser) const {
  return mainURL + "connect.php?username=" + q(user) + "&type=ConnectToFriend&otherusername=" + q(otherUser) +
         credential();
}
std::string OnlineUtility::CancelRequest(const std::string& user) const {
  return mainURL + "disconnect.php?username=" + q(user) + "&type=CancelRequest" + credential();
}
std::string OnlineUtility::FirstReport(const std::string& user, const std::string& gameId, const std::string& board) const {
  return mainURL + "game.php?username=" + q(user) + "&gameid=" + q(gameId) + "&type=ShowGame&tbl=" + q(board) +
         credential();
}
std::string OnlineUtility::Report(const std::string& user, const std::string& gameId, const std::string& board,
                                  const std::string& message) const {
  return mainURL + "game.php?username=" + q(user) + "&gameid=" + q(gameId) + "&type=ShowGame&tbl=" + q(board) +
         "&msg=" + q(message) + credential();
}
std::string OnlineUtility::ClaimWin(const std::string& user, const std::string& gameId, const std::string& board) const {
  return mainURL + "game.php?username=" + q(user) + "&gameid=" + q(gameId) + "&type=Win&tbl=" + q(board) +
         credential();
}
std::string OnlineUtility::CancelGame(const std::string& user, const std::string& gameId) const {
  return mainURL + "disconnect.php?username=" + q(user) + "&gameid=" + q(gameId) + "&type=CancelGame" + credential();
}
std::string OnlineUtility::ShowRequest(const std::string& user) const {
  return mainURL + "request.php?username=" + q(user) + "&type=ShowRequest" + credential();
}
std::string OnlineUtility::AnswerRequest(const std::string& user, const std::string& answer,
                                         const std::string& requestId) const {
  return mainURL + "request.php?username=" + q(user) + "&type=" + q(answer) + "&requestid=" + q(requestId) +
         credential();
}
std::string OnlineUtility::Profile(const std::string& user) const { return mainURL + "profile.php?username=" + q(user); }
std::string OnlineUtility::Register(const std::string& user, const std::string& deviceId, int market) const {
  return mainURL + "register.php?type=Register&username=" + q(user) + "&deviceid=" + q(deviceId) +
         "&market=" + std::to_string(market);
}
std::string OnlineUtility::Login(const std::string& user, const std::string& deviceId, int versionCode, int coins,
                                 int maxLevel, int market) const {
  // The coin key's piece is "& usercoin=" with a blank after the ampersand; it goes out as %20.
  return mainURL + "login.php?username=" + q(user) + "&deviceid=" + q(deviceId) +
         "&versioncode=" + std::to_string(versionCode) + "&%20usercoin=" + std::to_string(coins) +
         "&usermaxlevel=" + std::to_string(maxLevel) + "&market=" + std::to_string(market);
}
std::string OnlineUtility::UpdateProfile(const std::string& user, const std::string& newUser, int avatar,
                                         const std::string& deviceId) const {
  return mainURL + "register.php?type=Update&username=" + q(user) + "&newusername=" + q(newUser) +
         "&avatar=" + std::to_string(avatar) + "&deviceid=" + q(deviceId);
}
std::string OnlineUtility::MakeTransferCode(const std::string& user, const std::string& deviceId) const {
  return mainURL + "transfer.php?type=MakeCode&username=" + q(user) + "&deviceid=" + q(deviceId);
}
std::string OnlineUtility::UseTransferCode(const std::string& user, const std::string& code, const std::string& deviceId) const {
  return mainURL + "transfer.php?type=UseCode&username=" + q(user) + "&code=" + q(code) + "&deviceid=" + q(deviceId);
}
std::string OnlineUtility::LeaderBoard(const std::string& boardType, const std::string& user) const {
  return mainURL + "leaderboard.php?type=" + q(boardType) + "&username=" + q(user);
}
std::string OnlineUtility::TestGame(const std::string& playerName) const {
  if (playerName.empty()) return mainURL + "testgame.php";
  return mainURL + "testgame.php?playername=" + q(playerName);
}

}  // namespace pellix
