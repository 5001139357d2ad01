/*
 * Implements the ciphers and digests on OpenSSL's EVP interface. An AES object holds nothing but
 * the key: each call that has data builds its own cipher context, and the state of the chain lives
 * in the caller's IV buffer. An HMAC object instead keeps a running library context from creation
 * through the updates to the finish. What a create function returns belongs to the caller until
 * the matching destroy call. The test hook is asked ahead of the library work, so a forced failure
 * leaves outputs and IV untouched.
 */
#include "platform/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstring>

namespace plat {

namespace {

CryptoFailHook g_hook = nullptr;

// Callers put this last among their checks, so the hook is asked only about calls whose arguments
// are acceptable. It is also asked for lengths of zero.
bool Fails(CryptoStep step) {
    return g_hook != nullptr && g_hook(step);
}

} // namespace

struct AesCbc {
    uint8_t key[kAesKeyLength];
};

// Owns both library objects; they are freed together in HmacSha1Destroy.
struct HmacSha1 {
    EVP_MAC* mac;
    EVP_MAC_CTX* context;
};

namespace {

bool Crypt(AesCbc* aes, uint8_t* iv16, const void* input, size_t length, void* output, bool encrypt) {
    if (aes == nullptr || iv16 == nullptr || (length != 0 && (input == nullptr || output == nullptr)))
        return false;
    // EVP_CipherUpdate takes its length as an int, and 0x7FFFFFF0 (2147483632) is the largest
    // multiple of 16 that fits one.
    if (length % kAesBlockLength != 0 || length > 0x7FFFFFF0u)
        return false;
    if (Fails(CryptoStep::kAesCrypt))
        return false;
    // From here on the length is at least 16, which the pointer arithmetic on the last block
    // relies on. An empty run succeeds and leaves the IV as it was.
    if (length == 0)
        return true;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr)
        return false;
    // With padding left on, enciphering would add a block and deciphering would hold back and
    // check the last one, so the output would not match the input in length.
    bool ok = EVP_CipherInit_ex(context, EVP_aes_128_cbc(), nullptr, aes->key, iv16, encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(context, 0) == 1;
    // The next IV is the last cipher block: of the input when deciphering (kept before an
    // in-place run overwrites it), of the output when enciphering.
    uint8_t last[kAesBlockLength];
    // For 32 bytes this keeps input bytes 16 to 31.
    if (!encrypt)
        std::memcpy(last, static_cast<const uint8_t*>(input) + length - kAesBlockLength, kAesBlockLength);
    int written = 0;
    ok = ok && EVP_CipherUpdate(context, static_cast<uint8_t*>(output), &written,
                                static_cast<const uint8_t*>(input), static_cast<int>(length)) == 1;
    int tail = 0;
    // Whole blocks without padding all come out of the update, so the final step must add nothing;
    // another count is treated as a failure.
    ok = ok && static_cast<size_t>(written) == length &&
         EVP_CipherFinal_ex(context, static_cast<uint8_t*>(output) + written, &tail) == 1 && tail == 0;
    EVP_CIPHER_CTX_free(context);
    // The IV moves on only after success, so a failed call leaves the chain where it was, though
    // the output may already have been written.
    if (ok) {
        if (encrypt)
            std::memcpy(iv16, static_cast<const uint8_t*>(output) + length - kAesBlockLength, kAesBlockLength);
        else
            std::memcpy(iv16, last, kAesBlockLength);
    }
    OPENSSL_cleanse(last, sizeof last);
    return ok;
}

} // namespace

AesCbc* AesCbcCreate(const uint8_t* key16) {
    if (key16 == nullptr || Fails(CryptoStep::kAesCreate))
        return nullptr;
    AesCbc* aes = new AesCbc;
    std::memcpy(aes->key, key16, kAesKeyLength);
    return aes;
}

bool AesCbcEncrypt(AesCbc* aes, uint8_t* iv16, const void* input, size_t length, void* output) {
    return Crypt(aes, iv16, input, length, output, true);
}

bool AesCbcDecrypt(AesCbc* aes, uint8_t* iv16, const void* input, size_t length, void* output) {
    return Crypt(aes, iv16, input, length, output, false);
}

void AesCbcDestroy(AesCbc* aes) {
    if (aes == nullptr)
        return;
    OPENSSL_cleanse(aes->key, sizeof aes->key);
    delete aes;
}

HmacSha1* HmacSha1Create(const void* key, size_t key_length) {
    if ((key == nullptr && key_length != 0) || Fails(CryptoStep::kHmacCreate))
        return nullptr;
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac == nullptr)
        return nullptr;
    EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    // A null key tells EVP_MAC_init that no key is being given, so an empty key is passed as a
    // valid pointer with length 0.
    static const uint8_t kEmpty[1] = {0};
    if (context == nullptr ||
        EVP_MAC_init(context, key_length ? static_cast<const uint8_t*>(key) : kEmpty, key_length, params) != 1) {
        // Both free functions accept null, so this one path serves a failed context as well as a
        // failed init.
        EVP_MAC_CTX_free(context);
        EVP_MAC_free(mac);
        return nullptr;
    }
    return new HmacSha1{mac, context};
}

bool HmacSha1Update(HmacSha1* hmac, const void* data, size_t length) {
    if (hmac == nullptr || (data == nullptr && length != 0) || Fails(CryptoStep::kHmacUpdate))
        return false;
    // An empty piece does not change the digest and is not passed on, so null data is fine with
    // length 0.
    return length == 0 || EVP_MAC_update(hmac->context, static_cast<const uint8_t*>(data), length) == 1;
}

bool HmacSha1Finish(HmacSha1* hmac, uint8_t* digest20) {
    if (hmac == nullptr || digest20 == nullptr || Fails(CryptoStep::kHmacFinish))
        return false;
    size_t written = 0;
    return EVP_MAC_final(hmac->context, digest20, &written, kSha1DigestLength) == 1 &&
           written == kSha1DigestLength;
}

void HmacSha1Destroy(HmacSha1* hmac) {
    if (hmac == nullptr)
        return;
    EVP_MAC_CTX_free(hmac->context);
    EVP_MAC_free(hmac->mac);
    delete hmac;
}

bool ConstantTimeEqual(const void* a, const void* b, size_t length) {
    // The time taken does not depend on where the bytes differ, which a plain memcmp would give
    // away.
    return CRYPTO_memcmp(a, b, length) == 0;
}

void Cleanse(void* data, size_t length) {
    if (data != nullptr)
        OPENSSL_cleanse(data, length);
}

bool RandomBytes(void* data, size_t length) {
    // Null is refused here even for a length of 0, unlike in HmacSha1Update.
    if (data == nullptr || Fails(CryptoStep::kRandom))
        return false;
    return length == 0 || RAND_bytes(static_cast<uint8_t*>(data), static_cast<int>(length)) == 1;
}

void SetCryptoFailHook(CryptoFailHook hook) {
    g_hook = hook;
}

}  // namespace plat
