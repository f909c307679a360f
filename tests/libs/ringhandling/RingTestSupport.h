#pragma once

// What the ring tests share: the independent ring-image peer (tests/peers/ringimage.py) with
// images and signed EEPROM contents built by it and our images decoded by it, the RSA key
// pairs of this test process, made with the openssl command and installed at the device's
// key paths under the test root, and the rings the tests start from.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class RingContent;

namespace ringtest {

// The peer's standard output; a failed run fails the test and gives an empty text.
std::string runPeer(const std::vector<std::string>& args);

// An image as the peer builds it from a recipe (see the peer's description).
std::string peerImage(const nlohmann::json& recipe);
// The peer's reading of image bytes.
nlohmann::json peerDecode(const std::string& bytes);
uint16_t peerToday();

// Signed EEPROM contents with the key pair of this run; options are the peer's switches.
std::string peerRingEeprom(uint64_t id, const nlohmann::json& recipe, const std::vector<std::string>& options = {});
std::string peerModemEeprom(uint64_t id, const std::vector<std::string>& lines,
                            const std::vector<std::string>& options = {});

struct KeyPair {
    std::string privateKey;
    std::string publicKey;
};
// The RSA-512 key pair of this process, made on first use.
const KeyPair& keyPair();
// A further key pair of the given size, in a folder of that name under the root.
KeyPair makeKeyPair(const std::string& name, int bits);
// A signature over message with a private key in PEM form.
std::vector<char> peerSign(const std::string& privateKey, const std::string& message);
// The public key at a fixed key path ("/etc/keys/...") under the root.
void installPublicKey(const std::string& fixedPath);

// What write puts out.
std::string bytesOf(const RingContent& ring);
// The 16-bit word at offset (little-endian).
uint16_t wordAt(const std::string& bytes, size_t offset);

// This process's log lines so far.
std::string clientLog();

// The text of what the action throws, without the source place of a raised error's log line;
// "(nothing thrown)" when it returns.
std::string failure(const std::function<void()>& action);

// A regular metric focus ring.
RingContent metricFocus(float metres);

} // namespace ringtest
