// A file over the C library's buffered streams whose reads and writes throw FileException on
// failure, with length-prefixed texts (a 32-bit little-endian length that counts the closing
// zero, then the text). Nothing in the game uses it yet. Not thread safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class FileException {
public:
    enum : int32_t {
        kEndOfFile = 0,  // the end was reached where data was expected
        kShortMove = 1,  // fewer bytes moved than asked, or a text that does not fit or end
    };
    explicit FileException(int32_t code) : m_code(code) {}
    int32_t GetCode() const { return m_code; }

private:
    int32_t m_code;
};

class CRawFile {
public:
    CRawFile() = default;
    ~CRawFile();
    CRawFile(const CRawFile&) = delete;
    CRawFile& operator=(const CRawFile&) = delete;

    // Opens `path` with the stream mode `mode` ("rb", "wb" ...); false when it cannot be opened.
    // An open file is closed first.
    bool Open(const char* path, const char* mode);
    void Close();
    bool IsOpen() const { return m_pFile != nullptr; }
    const std::string& GetPath() const { return m_path; }
    // The stream's end-of-file indicator (set by a read that reached the end); true when closed.
    bool IsEof() const;

    // One block of `size` bytes; throws kShortMove unless the whole block moved.
    void Write(const void* data, size_t size);
    void Read(void* data, size_t size);
    // The length (text length + 1) and the text with its zero; a null text writes the length 0.
    void WriteString(const char* text);
    // Reads a text written by WriteString into `buffer` (always terminated when capacity > 0) and
    // answers its length with the zero, 0 for a null text. Throws kEndOfFile when the file ends
    // before the length, kShortMove for a partial length, a length above `capacity`, a short
    // text or a text whose last byte is not 0.
    uint32_t ReadString(char* buffer, size_t capacity);

private:
    std::FILE* m_pFile = nullptr;
    std::string m_path;
};
