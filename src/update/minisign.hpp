#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pocavel::update::minisign {

// Verifies `message` against a minisign signature with an Ed25519 public key. Both the legacy
// algorithm ("Ed": the message is signed itself) and the prehashed one ("ED": its BLAKE2b-512
// digest is signed) are accepted, and the trusted comment's global signature must verify too.
//
// `public_key`: the key line of a minisign public key file, the whole file, or that file in base64.
// `signature`: the text of a .minisig file, or that text in base64.
Result<void> verify(std::string_view message, std::string_view signature, std::string_view public_key);

}  // namespace pocavel::update::minisign
