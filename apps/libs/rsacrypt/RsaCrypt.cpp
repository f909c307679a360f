#include "RsaCrypt.h"

#include "Log.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

// Every object is owned by its pointer from the moment it exists, so each error path below
// frees what was made before it.
void verifySignature(const std::vector<char>& signature, const std::string& message,
                     const std::string& publicKeyPemPath)
{
    const std::unique_ptr<BIO, BioFree> file(BIO_new_file(publicKeyPemPath.c_str(), "r"));
    if (!file)
        RAISE_ERROR("Could not open public license key.");

    const std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PUBKEY(file.get(), nullptr, nullptr, nullptr));
    if (!key)
        RAISE_ERROR("Could not read public license key.");
    // An RSA signature is exactly as long as the key's modulus. The rings carry 64-byte
    // signatures, so their key is RSA-512: far too weak to stand against a forger today, but
    // it is what the chips in the field were signed with. Any other kind or size of key is
    // refused rather than letting a mismatched key decide.
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA || EVP_PKEY_get_size(key.get()) != int(signature.size()))
        RAISE_ERROR("Public license key does not fit a signature of %zu bytes.", signature.size());

    const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha1(), nullptr, key.get()) < 1)
        RAISE_ERROR("Could not create verify context");
    if (EVP_DigestUpdate(context.get(), message.data(), message.size()) < 1)
        RAISE_ERROR("Could not add message.");
    if (EVP_DigestVerifyFinal(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                              signature.size())
        < 1)
        RAISE_ERROR("Could not verify signature.");
}
