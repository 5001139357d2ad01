/*
 * Wraps one C stream and turns incomplete transfers into exceptions. WriteString and ReadString
 * build a length-prefixed text format on top of it, and the object owns the stream until Close or
 * destruction.
 */
#include "ui/raw_file.h"

CRawFile::~CRawFile() { Close(); }

bool CRawFile::Open(const char* path, const char* mode) {
    Close();
    if (path == nullptr || mode == nullptr) {
        return false;
    }
    m_pFile = std::fopen(path, mode);
    if (m_pFile == nullptr) {
        return false;
    }
    // The path is stored only on success, so a failed Open leaves the object closed with an empty
    // path.
    m_path = path;
    return true;
}

void CRawFile::Close() {
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    m_path.clear();
}

bool CRawFile::IsEof() const { return m_pFile == nullptr || std::feof(m_pFile) != 0; }

void CRawFile::Write(const void* data, size_t size) {
    // The block counts as one item, so a partial transfer returns 0 and throws; a size of 0 does
    // the same.
    if (m_pFile == nullptr || std::fwrite(data, size, 1, m_pFile) != 1) {
        throw FileException(FileException::kShortMove);
    }
}

void CRawFile::Read(void* data, size_t size) {
    if (m_pFile == nullptr || std::fread(data, size, 1, m_pFile) != 1) {
        throw FileException(FileException::kShortMove);
    }
}

void CRawFile::WriteString(const char* text) {
    // "abc" gives length 4 and the bytes 4, 0, 0, 0 before the text. An empty text gives 1, which
    // keeps it distinct from null, written as 0.
    const size_t length = text != nullptr ? std::char_traits<char>::length(text) + 1 : 0;
    if (length > UINT32_MAX) {
        throw FileException(FileException::kShortMove);
    }
    const uint32_t n = static_cast<uint32_t>(length);
    const unsigned char prefix[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    Write(prefix, sizeof prefix);
    if (n != 0) {
        Write(text, n);
    }
}

uint32_t CRawFile::ReadString(char* buffer, size_t capacity) {
    if (buffer != nullptr && capacity > 0) {
        buffer[0] = '\0';
    }
    if (m_pFile == nullptr) {
        throw FileException(FileException::kShortMove);
    }
    if (std::feof(m_pFile)) {
        throw FileException(FileException::kEndOfFile);
    }
    unsigned char prefix[4];
    // Reading single bytes tells a clean end (0 bytes) from a cut-off prefix (1 to 3).
    const size_t got = std::fread(prefix, 1, sizeof prefix, m_pFile);
    if (got == 0 && std::feof(m_pFile)) {
        throw FileException(FileException::kEndOfFile);
    }
    if (got != sizeof prefix) {
        throw FileException(FileException::kShortMove);
    }
    const uint32_t length = uint32_t(prefix[0]) | uint32_t(prefix[1]) << 8 | uint32_t(prefix[2]) << 16 |
                            uint32_t(prefix[3]) << 24;
    if (length == 0) {
        if (std::feof(m_pFile)) {
            throw FileException(FileException::kEndOfFile);
        }
        return 0;
    }
    // The length includes the zero, so "abc" fits a capacity of exactly 4.
    if (buffer == nullptr || length > capacity) {
        throw FileException(FileException::kShortMove);
    }
    if (std::fread(buffer, length, 1, m_pFile) != 1 || buffer[length - 1] != '\0') {
        // A failed read may have left part of the text behind, so the buffer is emptied again.
        buffer[0] = '\0';
        throw FileException(FileException::kShortMove);
    }
    return length;
}
