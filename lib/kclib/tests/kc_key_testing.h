// Key files for tests: a random one, or one whose pieces derive the given working keys.
#pragma once

#include <cstdint>
#include <string>

#include "kclib/kcs_aes.h"

namespace kclibtest {

// Points VELOTREK_KEY_FILE at a key file in a fresh folder for the object's life.
class TestKeys {
public:
    // A key file of random pieces.
    TestKeys();
    ~TestKeys();
    // Rewrites the file with pieces that derive these keys (any may be null: zero pieces).
    void Derive(const uint8_t* image_key, const uint8_t* image_iv, const uint8_t* list_key, const uint8_t* list_iv,
                const uint8_t* sign_key64);
    // Writes raw bytes as the key file (mode 0600).
    void WriteRaw(const std::string& bytes);
    const std::string& path() const { return m_path; }

private:
    std::string m_dir;
    std::string m_path;
};

} // namespace kclibtest
