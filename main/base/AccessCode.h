#pragma once
// The access codes of the protected service pages as the settings store
// keeps them: a salted, slow digest of the code ("pbkdf2-sha256$<rounds>
// $<salt hex>$<digest hex>"), never the code itself. A typed code is
// checked against the digest by recomputing it; the comparison of the two
// digests takes the same time wherever they differ.
//
// Thread: any.
#include <string>

namespace BrellAccessCode {

// A new digest of code, with a fresh random salt; empty when no random
// salt could be drawn.
std::string Digest(const std::string& code);

// True when typed is the code the stored digest was made from. A stored
// value that is not a digest (written into the file by hand) is compared
// as the code itself, exactly.
bool Matches(const std::string& stored, const std::string& typed);

}  // namespace BrellAccessCode
