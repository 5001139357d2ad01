// The attribute compiler: a tree of instances laid out against a template tree as binary
// structures, followed by their texts, embedded data and whole external files, with a
// "POF0" pointer-offset list of every reference and an "FILS" pack of the files referred to
// by index. Authoring-side; not thread safe. Failures collect Shift_JIS messages, one per
// line, in the error text.
#pragma once

#include "utility/atre/atr_tree.h"
#include "utility/atre/lwk_file_list.h"

#include <cstdint>
#include <vector>

// Messages of the compiler, Shift_JIS, each ending in a line feed.
extern const char ATR_MSG_NO_STRUCTURE[];  // nested structure missing: element, ATRC_NAME
extern const char ATR_MSG_NO_INSTANCE[];   // a file link without its attribute: the keyword
extern const char ATR_MSG_NO_ARRAY_NODE[]; // an array member's node missing: member name
extern const char ATR_MSG_NO_FILE[];       // a file that does not open or is empty: path
extern const char ATR_MSG_NO_FILE_NAME[];  // a file index member without "ATRC_FILE"
extern const char ATR_MSG_NO_KEYWORD[];    // a member definition without link, name or size
extern const char ATR_MSG_NO_MEMORY[];

// Byte order of compiled values (little-endian unless set).
void AtrSetOutputBigEndian(bool big);
bool AtrGetOutputBigEndian();

class AtrCompiler : public LwkBase {
public:
    AtrCompiler();
    ~AtrCompiler() override;
    AtrCompiler(const AtrCompiler&) = delete;
    AtrCompiler& operator=(const AtrCompiler&) = delete;

    // 1 and the image on success, 0 otherwise (GetError says why where it can). The
    // alignment is a power of two of at least 4. Nodes get their compiled address in the
    // image (null when not laid out).
    int Compile(AtrNode* instances, const AtrNode* templates, bool scramble, uint32_t alignment);
    const uint8_t* GetImage() const { return m_image; }
    uint32_t GetImageSize() const { return m_imageSize; }
    const LwString& GetError() const { return m_error; }
    LwkFileList* GetFileList() const { return m_files; }
    // 0 unchanged, 1 byte-swapped, 2 rotated right by 8 bits, 3 16-bit 1:5:5:5.
    void SetColorFormat(int mode) { m_colorFormat = mode; }
    void SetFixedBits(int bits) { m_fixedBits = bits; }
    uint32_t ConvertColor(uint32_t value) const;

private:
    enum Pass { kSize, kLayout, kLink };
    struct StringRecord {
        LwString text;
        uint32_t offset; // in the string area
    };
    struct FileRecord {
        LwString path;
        uint32_t size;   // rounded up to the alignment
        uint32_t offset; // in the files area; UINT32_MAX until placed
    };

    bool Walk(AtrNode* node, Pass pass);
    int Structure(AtrNode* instance, const AtrNode* templ, uint32_t at, Pass pass);
    int Member(AtrNode* instance, const AtrNode* def, uint32_t at, Pass pass);
    const AtrNode* FindTemplate(const char* name) const;
    bool Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int32_t AddString(const char* text);
    int32_t FileIndex(const char* path);
    bool ReadFile(FileRecord& file);
    void WriteInt(uint32_t at, uint32_t value, int size);
    bool Reference(uint32_t at, uint32_t target);
    uint32_t Address(const AtrNode* node) const;

    LwString m_error;
    const AtrNode* m_templates;
    std::vector<uint32_t> m_refs; // offsets of filled reference slots
    std::vector<StringRecord> m_strings;
    std::vector<FileRecord> m_fileRecords;
    LwkFileList* m_files; // owned
    uint8_t* m_image;     // owned
    std::vector<uint8_t> m_work;
    uint32_t m_cursor;
    uint32_t m_dataCursor;
    uint32_t m_imageSize;
    uint32_t m_stringBytes;
    uint32_t m_dataBytes;
    uint32_t m_fileBytes;
    uint32_t m_stringArea;
    uint32_t m_dataArea;
    uint32_t m_fileArea;
    int32_t m_colorFormat;
    uint32_t m_alignment;
    int32_t m_fixedBits;
    uint32_t m_fileSize; // of the last file index member of the structure being laid out
};

// Compiles with alignment 32 and writes the image to the expanded path, the tag (a
// four-character code, first character in the most significant byte; 0 keeps "ATRB") in
// front. The write's result, or 0 with the messages copied to `error`.
int AtrCompileFile(AtrNode* instances, const AtrNode* templates, const char* path, uint32_t tag,
                   LwString* error, bool scramble);
