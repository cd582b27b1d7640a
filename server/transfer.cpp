/*
 * Makes transfer codes, checks typed ones and recognises the device an account has left. A code
 * goes from make() or learn() into the live map, check() measures tries against it, and moved()
 * ends it once the store has moved the account. Nothing here writes to the store: the caller
 * passes on the rows that make() and check() fill in.
 */
#include "server/transfer.h"

#include "server/request_context.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <string>

namespace pellix::server {

namespace {

// Uniform over 0 .. 10^kDigits - 1: 32-bit draws above the last whole multiple are drawn again.
std::string random_code() {
  constexpr std::uint64_t kRange = 1'000'000'000;
  // 2^32 / 10^9 is 4, so the limit is 4,000,000,000; keeping the draws above it would make codes
  // up to 294967295 likelier than the rest.
  constexpr std::uint64_t kLimit = (std::uint64_t{1} << 32) / kRange * kRange;
  std::uint64_t v = 0;
  do {
    v = std::stoull(random_hex(4), nullptr, 16);  // 32 bits from OpenSSL's generator
  } while (v >= kLimit);
  std::string code = std::to_string(v % kRange);
  // The remainder has at most 9 digits, so the subtraction cannot wrap; 1234 becomes "000001234".
  return std::string(static_cast<std::size_t>(TransferBook::kDigits) - code.size(), '0') + code;
}

}  // namespace

namespace secret {

std::string salted_sha256(const std::string& salt, const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, salt.data(), salt.size());
  EVP_DigestUpdate(ctx, "\n", 1);
  EVP_DigestUpdate(ctx, text.data(), text.size());
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  return to_hex(md, len);
}

bool same(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp reads the same length from both, so the sizes must match first.
  return !a.empty() && a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace secret

using secret::salted_sha256;

void TransferBook::load(const Transfers& t) {
  std::lock_guard lock(mu_);
  for (const TransferCode& c : t.codes) codes_[c.account_id] = Live{c, 0};
  for (const MovedDevice& m : t.moved) moved_[m.account_id] = m;
}

std::string TransferBook::make(std::int64_t id, std::int64_t now, std::int64_t valid_seconds, TransferCode& row) {
  const std::string code = random_code();
  row.account_id = id;
  row.salt = random_hex(16);
  row.hash = salted_sha256(row.salt, code);
  row.expires_at = now + valid_seconds;
  std::lock_guard lock(mu_);
  codes_[id] = Live{row, 0};
  return code;
}

void TransferBook::learn(std::int64_t id, const std::optional<TransferCode>& stored) {
  std::lock_guard lock(mu_);
  auto it = codes_.find(id);
  if (!stored) {
    if (it != codes_.end()) codes_.erase(it);
    return;
  }
  // The same code keeps its count of wrong tries.
  if (it != codes_.end() && it->second.row.hash == stored->hash) return;
  codes_[id] = Live{*stored, 0};
}

TransferBook::Check TransferBook::check(std::int64_t id, const std::string& code, std::int64_t now, std::string& hash,
                                        TransferCode& drop) {
  std::lock_guard lock(mu_);
  auto it = codes_.find(id);
  if (it == codes_.end()) return Check::Wrong;
  Live& live = it->second;
  // The expiry second itself is too late: a code made at 1000 for 600 seconds works up to 1599.
  if (now >= live.row.expires_at) {
    codes_.erase(it);
    drop = TransferCode{id, "", "", 0};
    return Check::Dropped;
  }
  const std::string h = salted_sha256(live.row.salt, code);
  // A right code stays live here, because the store may still refuse the move.
  if (secret::same(h, live.row.hash)) {
    hash = h;
    return Check::Right;
  }
  // With 5 tries, four wrong codes return Wrong and the fifth drops the code.
  if (++live.wrong < kWrongTries) return Check::Wrong;
  codes_.erase(it);
  drop = TransferCode{id, "", "", 0};
  return Check::Dropped;
}

void TransferBook::moved(const MovedDevice& from) {
  std::lock_guard lock(mu_);
  codes_.erase(from.account_id);
  moved_[from.account_id] = from;
}

bool TransferBook::moved_from(std::int64_t id, const std::string& device) {
  std::lock_guard lock(mu_);
  auto it = moved_.find(id);
  // The typed device is hashed with the old device's own salt; an account that never moved gives
  // false.
  return it != moved_.end() && secret::same(salted_sha256(it->second.device_salt, device), it->second.device_hash);
}

}  // namespace pellix::server
