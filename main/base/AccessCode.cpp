/*
 * Turns an access code into one line of text and checks a typed code against such a line. Digest
 * writes scheme, round count, salt and derived key separated by dollar signs; Matches has Split
 * take them apart and Derive compute the key again from the typed code. Rounds, salt and key
 * length are read back from the stored text, so changing those constants affects new digests while
 * old ones still match. Nothing is kept between calls.
 */
#include "base/AccessCode.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace BrellAccessCode {
namespace {

constexpr const char* kScheme = "pbkdf2-sha256";
constexpr int kRounds = 100000;
constexpr size_t kSaltBytes = 16;
constexpr size_t kDigestBytes = 32;

std::string Hex(const std::vector<unsigned char>& bytes) {
  std::string text;
  char pair[3];
  for (unsigned char b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

// Two characters make one byte: "0aff" gives 10 and 255. After a bad pair, bytes holds what was
// decoded so far, so use it only when the result is true.
bool FromHex(const std::string& text, std::vector<unsigned char>& bytes) {
  if (text.empty() || text.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = text.substr(i, 2);
    const long value = std::strtol(pair.c_str(), &end, 16);
    // strtol stops at the first character that is no hex digit; for "1g" end points at the g, not
    // at the terminator.
    if (*end != '\0') return false;
    bytes.push_back(static_cast<unsigned char>(value));
  }
  return true;
}

std::vector<unsigned char> Derive(const std::string& code, const std::vector<unsigned char>& salt, int rounds,
                                  size_t length) {
  std::vector<unsigned char> out(length);
  // A failed derivation is reported as an empty vector, which both callers detect by its size.
  if (PKCS5_PBKDF2_HMAC(code.data(), static_cast<int>(code.size()), salt.data(), static_cast<int>(salt.size()),
                        rounds, EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1)
    out.clear();
  return out;
}

// The four fields of a stored digest; false for anything else.
bool Split(const std::string& stored, int& rounds, std::vector<unsigned char>& salt,
           std::vector<unsigned char>& digest) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t end; (end = stored.find('$', start)) != std::string::npos; start = end + 1)
    fields.push_back(stored.substr(start, end - start));
  // The loop stores only fields that a dollar sign ends, so the last one is added here: three
  // separators give four fields.
  fields.push_back(stored.substr(start));
  if (fields.size() != 4 || fields[0] != kScheme) return false;
  char* end = nullptr;
  const long r = std::strtol(fields[1].c_str(), &end, 10);
  // The upper bound keeps the cast to int lossless and limits how long a stored value can make one
  // check run.
  if (fields[1].empty() || *end != '\0' || r < 1 || r > 10'000'000) return false;
  rounds = static_cast<int>(r);
  return FromHex(fields[2], salt) && FromHex(fields[3], digest);
}

}  // namespace

std::string Digest(const std::string& code) {
  std::vector<unsigned char> salt(kSaltBytes);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return {};
  const std::vector<unsigned char> digest = Derive(code, salt, kRounds, kDigestBytes);
  if (digest.empty()) return {};
  return std::string(kScheme) + "$" + std::to_string(kRounds) + "$" + Hex(salt) + "$" + Hex(digest);
}

bool Matches(const std::string& stored, const std::string& typed) {
  int rounds = 0;
  std::vector<unsigned char> salt, digest;
  if (!Split(stored, rounds, salt, digest)) return stored == typed;
  const std::vector<unsigned char> computed = Derive(typed, salt, rounds, digest.size());
  // The size test comes first because a failed Derive returns nothing, while FromHex has refused
  // an empty digest; a failure therefore cannot count as a match.
  return computed.size() == digest.size() && CRYPTO_memcmp(computed.data(), digest.data(), digest.size()) == 0;
}

}  // namespace BrellAccessCode
