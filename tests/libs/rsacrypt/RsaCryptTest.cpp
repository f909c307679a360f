// The signature check with keys and signatures made by the openssl command.

#include "RingTestSupport.h"
#include "RsaCrypt.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace ringtest;

TEST(VerifySignature, GoodSignaturesPassAndEveryOtherFails)
{
    const KeyPair& keys = keyPair();
    const std::string message = "2d0000000a1b2c3d signed message";
    const std::vector<char> signature = peerSign(keys.privateKey, message);
    ASSERT_EQ(signature.size(), 64u) << "RSA-512";
    EXPECT_NO_THROW(verifySignature(signature, message, keys.publicKey));

    std::string changed = message;
    changed[5] = char(changed[5] ^ 1);
    EXPECT_EQ(failure([&] { verifySignature(signature, changed, keys.publicKey); }), "Could not verify signature.");

    std::vector<char> damaged = signature;
    damaged[10] = char(damaged[10] ^ 0x40);
    EXPECT_EQ(failure([&] { verifySignature(damaged, message, keys.publicKey); }), "Could not verify signature.");

    // An empty message is signed and checked like any other.
    EXPECT_NO_THROW(verifySignature(peerSign(keys.privateKey, ""), "", keys.publicKey));
}

TEST(VerifySignature, KeysThatCannotCheck)
{
    const KeyPair& keys = keyPair();
    const std::string message = "message";
    const std::vector<char> signature = peerSign(keys.privateKey, message);

    EXPECT_EQ(failure([&] { verifySignature(signature, message, keys.publicKey + ".missing"); }),
              "Could not open public license key.");

    const std::string notPem = keys.publicKey + ".txt";
    std::ofstream(notPem) << "-----BEGIN PUBLIC KEY-----\nnot base64\n-----END PUBLIC KEY-----\n";
    EXPECT_EQ(failure([&] { verifySignature(signature, message, notPem); }), "Could not read public license key.");
    // The private key file holds no public key block.
    EXPECT_EQ(failure([&] { verifySignature(signature, message, keys.privateKey); }),
              "Could not read public license key.");

    // A larger key with its own, longer signature checks; with the short signature it is refused
    // before any check.
    const KeyPair wide = makeKeyPair("wide", 1024);
    const std::vector<char> longSignature = peerSign(wide.privateKey, message);
    EXPECT_NO_THROW(verifySignature(longSignature, message, wide.publicKey));
    EXPECT_EQ(failure([&] { verifySignature(signature, message, wide.publicKey); }),
              "Public license key does not fit a signature of 64 bytes.");
    EXPECT_EQ(failure([&] { verifySignature({}, message, keys.publicKey); }),
              "Public license key does not fit a signature of 0 bytes.");
}
