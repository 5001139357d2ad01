/*
 * Gives a test its own key file and points the environment at it. The constructor writes random
 * pieces; Derive replaces them with pieces laid out to yield chosen keys, and WriteRaw stores
 * whatever bytes it gets. The variable belongs to the whole process, so two of these objects must
 * not live at once.
 */
#include "kc_key_testing.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace kclibtest {

namespace {

// Places 16 output bytes into piece A so that, with zero pieces B and C, the derivation at
// `offset` gives them back.
void Place(uint8_t* piece, uint32_t piece_size, uint32_t offset, const uint8_t* bytes, uint32_t count) {
    if (bytes == nullptr)
        return;
    // Wraps round the piece: with offset 20 in a 32-byte piece, byte 12 lands at index 0.
    for (uint32_t i = 0; i < count; ++i)
        piece[(i + offset) % piece_size] = bytes[i];
}

} // namespace

TestKeys::TestKeys() {
    char pattern[] = "/tmp/kclib_keys_XXXXXX";
    const char* dir = mkdtemp(pattern);
    EXPECT_NE(dir, nullptr);
    m_dir = dir ? dir : "/tmp";
    m_path = m_dir + "/platform.keys";
    EXPECT_EQ(kcsKeyWriteNewFile(m_path.c_str()), 0);
    setenv("VELOTREK_KEY_FILE", m_path.c_str(), 1);
}

TestKeys::~TestKeys() {
    unsetenv("VELOTREK_KEY_FILE");
    // The error code overload keeps the destructor from throwing.
    std::error_code error;
    std::filesystem::remove_all(m_dir, error);
}

void TestKeys::Derive(const uint8_t* image_key, const uint8_t* image_iv, const uint8_t* list_key,
                      const uint8_t* list_iv, const uint8_t* sign_key64) {
    KcsKeyPieces pieces;
    std::memset(&pieces, 0, sizeof pieces);
    // Key and vector share one 32-byte piece, so their two 16-byte ranges must not overlap.
    Place(pieces.image[0], 32, KCS_KEY_AES_KEY_OFFSETS[0], image_key, 16);
    Place(pieces.image[0], 32, KCS_KEY_AES_IV_OFFSETS[0], image_iv, 16);
    Place(pieces.list[0], 32, KCS_KEY_AES_KEY_OFFSETS[0], list_key, 16);
    Place(pieces.list[0], 32, KCS_KEY_AES_IV_OFFSETS[0], list_iv, 16);
    Place(pieces.sign[0], 64, KCS_KEY_HMAC_OFFSETS[0], sign_key64, 64);
    WriteRaw(std::string(reinterpret_cast<const char*>(&pieces), sizeof pieces));
}

void TestKeys::WriteRaw(const std::string& bytes) {
    const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
}

} // namespace kclibtest
