/*
 * Checks AES-CBC encryption and the derivation of keys from a key file. The cipher tests
 * initialize a context, install a key, then crypt with a caller-owned IV buffer that each call
 * advances, which lets one message be split over several calls. The key tests first spoil the key
 * file in various ways, then probe the mixing functions directly with one nonzero input byte at a
 * time. Error results are compared exactly, so a changed code fails here.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "kc_key_testing.h"
#include "kclib/kcs_aes.h"
#include "platform/crypto.h"

namespace {

// Takes two digits at a time, so "2b7e" gives 0x2b and 0x7e; a trailing odd digit is dropped.
std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

const char* kKey = "2b7e151628aed2a6abf7158809cf4f3c";
const char* kIv = "000102030405060708090a0b0c0d0e0f";
const char* kPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char* kCipher =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";

// Finalizes when the scope ends, also when a failed ASSERT returns early. One test finalizes by
// hand as well, so a second finalize has to be harmless.
struct Context {
    KcsAesContext c{};
    ~Context() { kcsAesFinalize(&c); }
};

TEST(KcsAes, KnownAnswersThroughKeysDerivedFromTheKeyFile) {
    kclibtest::TestKeys keys;
    const auto key = Hex(kKey), iv = Hex(kIv);
    // The list pair is the image pair swapped, so a getter that returned the wrong pair, or mixed
    // up key and IV, would fail the comparisons below.
    keys.Derive(key.data(), iv.data(), iv.data(), key.data(), nullptr);
    uint8_t image_key[16], image_iv[16], list_key[16], list_iv[16];
    ASSERT_EQ(kcsKeyGetImageKey(image_key, image_iv), 0);
    ASSERT_EQ(kcsKeyGetListKey(list_key, list_iv), 0);
    EXPECT_EQ(std::vector<uint8_t>(image_key, image_key + 16), key);
    EXPECT_EQ(std::vector<uint8_t>(image_iv, image_iv + 16), iv);
    EXPECT_EQ(std::vector<uint8_t>(list_key, list_key + 16), iv);
    EXPECT_EQ(std::vector<uint8_t>(list_iv, list_iv + 16), key);

    Context ctx;
    ASSERT_EQ(kcsAesInitialize(&ctx.c), 0);
    ASSERT_EQ(kcsAesSetKey(&ctx.c, image_key, 16), 0);
    const auto plain = Hex(kPlain), cipher = Hex(kCipher);
    // Two calls of 32 bytes over one IV buffer equal one call over the whole.
    std::vector<uint8_t> out(64);
    uint8_t chain[16];
    std::memcpy(chain, image_iv, 16);
    uint32_t written = 0;
    ASSERT_EQ(kcsAesEncryptCbc(&ctx.c, chain, 16, plain.data(), 32, out.data(), 32, &written), 0);
    EXPECT_EQ(written, 32u);
    // The first call left chain ready for the next block, so this one continues the message
    // without resetting it.
    ASSERT_EQ(kcsAesEncryptCbc(&ctx.c, chain, 16, plain.data() + 32, 32, out.data() + 32, 32, &written), 0);
    EXPECT_EQ(out, cipher);
    // Decryption has to start from the original IV, since chain has moved on.
    std::memcpy(chain, image_iv, 16);
    std::vector<uint8_t> back(64);
    ASSERT_EQ(kcsAesDecryptCbc(&ctx.c, chain, 16, out.data(), 64, back.data(), 64, &written), 0);
    EXPECT_EQ(back, plain);
}

TEST(KcsAes, ChainOfTwo64ByteCallsEqualsOne128ByteCall) {
    uint8_t key[16], iv[16], data[128];
    for (int i = 0; i < 16; ++i)
        key[i] = uint8_t(i * 7), iv[i] = uint8_t(255 - i);
    // 31 is odd, so all 128 bytes differ modulo 256 and a swapped or repeated block would show.
    for (int i = 0; i < 128; ++i)
        data[i] = uint8_t(i * 31 + 1);
    Context ctx;
    ASSERT_EQ(kcsAesInitialize(&ctx.c), 0);
    ASSERT_EQ(kcsAesSetKey(&ctx.c, key, 16), 0);
    uint8_t one[128], two[128], chain[16];
    uint32_t written = 0;
    std::memcpy(chain, iv, 16);
    ASSERT_EQ(kcsAesEncryptCbc(&ctx.c, chain, 16, data, 128, one, 128, &written), 0);
    std::memcpy(chain, iv, 16);
    ASSERT_EQ(kcsAesEncryptCbc(&ctx.c, chain, 16, data, 64, two, 64, &written), 0);
    ASSERT_EQ(kcsAesEncryptCbc(&ctx.c, chain, 16, data + 64, 64, two + 64, 64, &written), 0);
    EXPECT_EQ(std::memcmp(one, two, 128), 0);
}

// Returns true for the steps that are to fail, here both creating the AES key and crypting.
bool FailKeyCreation(plat::CryptoStep step) {
    return step == plat::CryptoStep::kAesCreate || step == plat::CryptoStep::kAesCrypt;
}

TEST(KcsAes, ContextStatesAndErrors) {
    uint8_t key[32] = {1, 2, 3}, iv[16] = {}, in[16] = {}, out[16] = {};
    uint32_t written = 0;
    KcsAesContext zero{};
    EXPECT_EQ(kcsAesFinalize(&zero), 0);
    EXPECT_EQ(kcsAesInitialize(nullptr), -3);
    // A zeroed context can be finalized but not given a key: -4 marks a context not ready for the
    // call, -3 a bad argument.
    EXPECT_EQ(kcsAesSetKey(&zero, key, 16), -4);

    Context ctx;
    ASSERT_EQ(kcsAesInitialize(&ctx.c), 0);
    EXPECT_EQ(kcsAesEncryptCbc(&ctx.c, iv, 16, in, 16, out, 16, &written), -4);
    ASSERT_EQ(kcsAesSetKey(&ctx.c, key, 16), 0);
    uint8_t first[16];
    ASSERT_EQ(kcsAesEncryptCbc(&ctx.c, iv, 16, in, 16, first, 16, &written), 0);
    // A 24- or 32-byte key is refused and the installed one stays.
    EXPECT_EQ(kcsAesSetKey(&ctx.c, key + 1, 24), -6);
    EXPECT_EQ(kcsAesSetKey(&ctx.c, key + 1, 32), -6);
    // The earlier call advanced iv, so it is zeroed again to make the two outputs comparable.
    std::memset(iv, 0, 16);
    ASSERT_EQ(kcsAesEncryptCbc(&ctx.c, iv, 16, in, 16, out, 16, &written), 0);
    EXPECT_EQ(std::memcmp(first, out, 16), 0);
    // A short IV or output buffer is a bad argument (-3), while 15 input bytes, not a whole number
    // of 16-byte blocks, give -1.
    EXPECT_EQ(kcsAesEncryptCbc(&ctx.c, iv, 8, in, 16, out, 16, &written), -3);
    EXPECT_EQ(kcsAesEncryptCbc(&ctx.c, iv, 16, in, 16, out, 8, &written), -3);
    EXPECT_EQ(kcsAesEncryptCbc(&ctx.c, iv, 16, in, 15, out, 16, &written), -1);

    plat::SetCryptoFailHook(FailKeyCreation);
    EXPECT_EQ(kcsAesSetKey(&ctx.c, key, 16), -1);
    plat::SetCryptoFailHook(nullptr);
    // The failed installation leaves no key.
    EXPECT_EQ(kcsAesEncryptCbc(&ctx.c, iv, 16, in, 16, out, 16, &written), -4);
    EXPECT_EQ(kcsAesFinalize(&ctx.c), 0);
    EXPECT_EQ(kcsAesEncryptCbc(&ctx.c, iv, 16, in, 16, out, 16, &written), -4);
}

TEST(KcsKey, UnusableKeyFilesFailEveryDerivation) {
    kclibtest::TestKeys keys;
    uint8_t key[16], iv[16], sign[64];
    ASSERT_EQ(kcsKeyGetImageKey(key, iv), 0);
    struct Case {
        const char* what;
        std::string bytes;
        mode_t mode;
    };
    // The accepted file has exactly 384 bytes and is closed to group and others, so the lengths
    // sit one byte either side and the modes add a single read bit each.
    const Case cases[] = {
        {"short", std::string(383, 'k'), 0600},
        {"long", std::string(385, 'k'), 0600},
        {"empty", std::string(), 0600},
        {"open to the group", std::string(384, 'k'), 0640},
        {"open to all", std::string(384, 'k'), 0604},
    };
    for (const Case& c : cases) {
        keys.WriteRaw(c.bytes);
        chmod(keys.path().c_str(), c.mode);
        EXPECT_EQ(kcsKeyGetImageKey(key, iv), -1) << c.what;
        EXPECT_EQ(kcsKeyGetListKey(key, iv), -1) << c.what;
        EXPECT_EQ(kcsKeyGetSignKey(sign), -1) << c.what;
    }
    setenv("VELOTREK_KEY_FILE", (keys.path() + ".missing").c_str(), 1);
    EXPECT_EQ(kcsKeyGetImageKey(key, iv), -1);
    // Restores contents, path and mode; success here shows that the earlier failures came from the
    // file and did not stick.
    keys.WriteRaw(std::string(384, 'k'));
    setenv("VELOTREK_KEY_FILE", keys.path().c_str(), 1);
    chmod(keys.path().c_str(), 0600);
    EXPECT_EQ(kcsKeyGetSignKey(sign), 0);
}

TEST(KcsKey, EachOutputByteDrawsOnOneByteOfEachPiece) {
    uint8_t a[64] = {}, b[64] = {}, c[64] = {}, key[16], iv[16], hmac[64];
    EXPECT_EQ(kcsKeyMakeAesKey(nullptr, b, c, key, iv), -3);
    EXPECT_EQ(kcsKeyMakeHmacKey(a, b, c, nullptr), -3);
    for (uint8_t* piece : {a, b, c}) {
        // Over all positions of one piece, every key and IV byte is reached exactly once, and
        // key and IV share no position (the whole piece is used).
        int aes_hits[32] = {}, hmac_hits[64] = {};
        for (int position = 0; position < 64; ++position) {
            // The other input bytes are zero, so an output byte that turns nonzero depends on this
            // position.
            piece[position] = 0xFF;
            // The AES derivation is probed at positions 0 to 31 only: 16 key bytes and 16 IV bytes
            // make 32 targets, one for each position.
            if (position < 32) {
                ASSERT_EQ(kcsKeyMakeAesKey(a, b, c, key, iv), 0);
                int reached = 0;
                for (int i = 0; i < 16; ++i) {
                    aes_hits[i] += key[i] != 0;
                    aes_hits[16 + i] += iv[i] != 0;
                    reached += (key[i] != 0) + (iv[i] != 0);
                }
                EXPECT_EQ(reached, 1) << position;
            }
            ASSERT_EQ(kcsKeyMakeHmacKey(a, b, c, hmac), 0);
            for (int i = 0; i < 64; ++i)
                hmac_hits[i] += hmac[i] != 0;
            // Cleared again so that the next position is tested alone.
            piece[position] = 0;
        }
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(aes_hits[i], 1) << i;
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(hmac_hits[i], 1) << i;
    }
}

} // namespace
