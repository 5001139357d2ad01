/*
 * Checks the crypto wrappers against known answers and then under forced failures. The hex vectors
 * are turned into bytes, run through AES-CBC whole and in pieces to show that the IV buffer
 * carries the chain, and HMAC digests are built from two updates. The last test installs the
 * process-wide failure hook and has to remove it again before it ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crypto.h"

namespace {

// Takes the digits in pairs, so "2b7e" gives 0x2b and 0x7e; a single digit left at the end is
// dropped. Writing the bound as i + 1 keeps an empty string from wrapping the unsigned size.
std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// CBC-AES128 known answers (the four-block example of the block-cipher modes recommendation).
const char* kKey = "2b7e151628aed2a6abf7158809cf4f3c";
const char* kIv = "000102030405060708090a0b0c0d0e0f";
const char* kPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char* kCipher =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";

TEST(PlatformCrypto, AesCbcKnownAnswersInOneRunAndInPieces) {
    const auto key = Hex(kKey), plain = Hex(kPlain), cipher = Hex(kCipher);
    plat::AesCbc* aes = plat::AesCbcCreate(key.data());
    ASSERT_NE(aes, nullptr);
    // The 64-byte message goes through in one, four and two calls. The piece sizes divide 64, so
    // no call reads past the end.
    for (size_t piece : {64u, 16u, 32u}) {
        // The calls change the IV, so every run starts from a fresh copy; a reused one would
        // continue the previous chain.
        auto iv = Hex(kIv);
        std::vector<uint8_t> out(plain.size());
        for (size_t at = 0; at < plain.size(); at += piece)
            ASSERT_TRUE(plat::AesCbcEncrypt(aes, iv.data(), plain.data() + at, piece, out.data() + at));
        EXPECT_EQ(out, cipher) << "pieces of " << piece;
        EXPECT_EQ(iv, std::vector<uint8_t>(cipher.end() - 16, cipher.end()));
        iv = Hex(kIv);
        std::vector<uint8_t> back = out;  // in place
        for (size_t at = 0; at < back.size(); at += piece)
            ASSERT_TRUE(plat::AesCbcDecrypt(aes, iv.data(), back.data() + at, piece, back.data() + at));
        EXPECT_EQ(back, plain);
        // Deciphering also leaves the last cipher block in the IV, although the in-place run has
        // overwritten that block with plain text by then.
        EXPECT_EQ(iv, std::vector<uint8_t>(cipher.end() - 16, cipher.end()));
    }
    auto iv = Hex(kIv);
    std::vector<uint8_t> out(32);
    // 15 is not a whole block. The check after the two refusals shows that the IV did not move.
    EXPECT_FALSE(plat::AesCbcEncrypt(aes, iv.data(), plain.data(), 15, out.data()));
    EXPECT_FALSE(plat::AesCbcEncrypt(aes, nullptr, plain.data(), 16, out.data()));
    EXPECT_EQ(iv, Hex(kIv));
    plat::AesCbcDestroy(aes);
}

TEST(PlatformCrypto, HmacSha1KnownAnswers) {
    struct Case {
        std::vector<uint8_t> key;
        std::string data;
        const char* digest;
    };
    // SHA-1 works on blocks of 64 bytes: the keys of 20 and 4 bytes are used as they are, while
    // those of 80 bytes are hashed first, so both ways of preparing a key are covered.
    const Case cases[] = {
        {std::vector<uint8_t>(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {{'J', 'e', 'f', 'e'}, "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::vector<uint8_t>(20, 0xaa), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {std::vector<uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::vector<uint8_t>(80, 0xaa),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const Case& c : cases) {
        plat::HmacSha1* hmac = plat::HmacSha1Create(c.key.data(), c.key.size());
        ASSERT_NE(hmac, nullptr);
        // Fed in two parts: the digest is that of the whole.
        const size_t half = c.data.size() / 2;
        ASSERT_TRUE(plat::HmacSha1Update(hmac, c.data.data(), half));
        // The second part takes what the halving leaves over: 73 bytes are fed as 36 and 37.
        ASSERT_TRUE(plat::HmacSha1Update(hmac, c.data.data() + half, c.data.size() - half));
        uint8_t digest[20];
        ASSERT_TRUE(plat::HmacSha1Finish(hmac, digest));
        EXPECT_TRUE(plat::ConstantTimeEqual(digest, Hex(c.digest).data(), 20)) << c.digest;
        plat::HmacSha1Destroy(hmac);
    }
}

// The hook is a plain function pointer and cannot capture anything, so its switch has to be a
// global.
bool g_fail_random = false;
bool FailHook(plat::CryptoStep step) {
    return step == plat::CryptoStep::kAesCrypt || (g_fail_random && step == plat::CryptoStep::kRandom);
}

TEST(PlatformCrypto, FailureHookAndRandomBytes) {
    uint8_t a[32] = {}, b[32] = {};
    ASSERT_TRUE(plat::RandomBytes(a, sizeof a));
    ASSERT_TRUE(plat::RandomBytes(b, sizeof b));
    // Two draws of 32 random bytes are equal with a chance of 1 in 2^256, so a match means that
    // the generator is not delivering.
    EXPECT_FALSE(plat::ConstantTimeEqual(a, b, sizeof a));
    const auto key = Hex(kKey);
    plat::AesCbc* aes = plat::AesCbcCreate(key.data());
    plat::SetCryptoFailHook(FailHook);
    g_fail_random = true;
    uint8_t iv[16] = {};
    // EXPECT rather than ASSERT while the hook is set: an ASSERT would leave the test before the
    // hook is removed, and later tests would then fail as well.
    EXPECT_FALSE(plat::AesCbcEncrypt(aes, iv, a, 16, b));
    EXPECT_FALSE(plat::RandomBytes(a, sizeof a));
    plat::SetCryptoFailHook(nullptr);
    g_fail_random = false;
    // The same call with the same object now succeeds, so the forced failure left nothing behind
    // in it.
    EXPECT_TRUE(plat::AesCbcEncrypt(aes, iv, a, 16, b));
    plat::AesCbcDestroy(aes);
    plat::Cleanse(a, sizeof a);
    EXPECT_TRUE(plat::ConstantTimeEqual(a, std::vector<uint8_t>(32, 0).data(), 32));
}

} // namespace
