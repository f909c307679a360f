#pragma once

// Proves that accessory data was signed by the maker: an RSA signature (PKCS #1 v1.5 over
// SHA-1) checked with a public key from a PEM file. No state; every call reads the key anew.

#include <string>
#include <vector>

// Returns when the signature over message is good. Every failure (no key file, not a PEM
// public key, a key that does not fit the signature, a signature that does not match) is
// logged at Error and thrown as std::runtime_error. The path is taken as it is: callers join
// their fixed key paths with the root.
void verifySignature(const std::vector<char>& signature, const std::string& message,
                     const std::string& publicKeyPemPath);
