// platform/crypto: the ciphers and digests the platform library needs.
//
// Contract
// - AES-128 in CBC mode without padding. Lengths are whole 16-byte blocks (anything else
//   fails); the output has the length of the input and may be the input itself. The caller's
//   16-byte IV is updated to the last cipher block of each call, so calls that pass the same IV
//   buffer continue one chain.
// - HMAC-SHA1 with a key of any length; the digest has 20 bytes.
// - Digests are compared with ConstantTimeEqual only. Cleanse wipes memory in a way the compiler
//   keeps; every key, IV and key piece copy is cleansed before its storage is released.
// - A failure hook (tests only) makes the named step fail as the library failing would; it is
//   consulted at each step and answers true to make that call fail.
// - Objects belong to one thread at a time; the free functions are thread safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

constexpr size_t kAesKeyLength = 16;
constexpr size_t kAesBlockLength = 16;
constexpr size_t kSha1DigestLength = 20;

struct AesCbc;
// Null when the key cannot be set up.
AesCbc* AesCbcCreate(const uint8_t* key16);
// False on a length that is not a multiple of 16, a null pointer or a library failure.
bool AesCbcEncrypt(AesCbc* aes, uint8_t* iv16, const void* input, size_t length, void* output);
bool AesCbcDecrypt(AesCbc* aes, uint8_t* iv16, const void* input, size_t length, void* output);
// Cleanses the key; null does nothing.
void AesCbcDestroy(AesCbc* aes);

struct HmacSha1;
HmacSha1* HmacSha1Create(const void* key, size_t key_length);
bool HmacSha1Update(HmacSha1* hmac, const void* data, size_t length);
// Writes the 20-byte digest; the object may then only be destroyed.
bool HmacSha1Finish(HmacSha1* hmac, uint8_t* digest20);
void HmacSha1Destroy(HmacSha1* hmac);

bool ConstantTimeEqual(const void* a, const void* b, size_t length);
void Cleanse(void* data, size_t length);
// Bytes from the system's cryptographic generator; false when it fails.
bool RandomBytes(void* data, size_t length);

enum class CryptoStep { kAesCreate, kAesCrypt, kHmacCreate, kHmacUpdate, kHmacFinish, kRandom };
using CryptoFailHook = bool (*)(CryptoStep step);
// Null removes the hook. Not thread safe against running crypto calls; set it in a test.
void SetCryptoFailHook(CryptoFailHook hook);

}  // namespace plat
