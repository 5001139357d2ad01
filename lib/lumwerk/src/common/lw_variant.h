// LwVariant: one 32-bit value tagged with a type, a text and an optional byte block. Every
// value reads as any type (converted on the fly); the text form is made on demand and kept.
//
// Not thread safe: a variant belongs to the thread that owns it. The block lives on the data
// heap and is owned by the variant; the text follows LwString's sharing rules.
#pragma once

#include "common/lw_string.h"

#include <cstdint>

// Type numbers.
enum LwVariantType : int32_t {
    LW_VARIANT_SINT = 0,
    LW_VARIANT_UINT = 1,
    LW_VARIANT_FLOAT = 2,
    LW_VARIANT_STRING = 3, // the text is the value
    LW_VARIANT_BUF = 4,    // the value is the block's size
    LW_VARIANT_FIXED = 5,  // signed 20.12 fixed point
};

class LwVariant : public LwkBase {
public:
    LwVariant(); // SINT 0
    explicit LwVariant(int32_t value);
    explicit LwVariant(uint32_t value);
    explicit LwVariant(float value);
    // STRING; null gives the empty text.
    explicit LwVariant(const char* text);
    explicit LwVariant(const LwString& text);
    // The type given; every type but STRING takes its value from the text.
    LwVariant(const char* text, LwVariantType type);
    LwVariant(const LwString& text, LwVariantType type);
    // BUF with a copy of size bytes.
    LwVariant(const void* bytes, uint32_t size);
    // The other's type, value and text (shared); a block is copied into a block of its own.
    LwVariant(const LwVariant& other);
    ~LwVariant() override;

    LwVariant& operator=(const LwVariant& other);

    int32_t GetInt() const;
    uint32_t GetUInt() const;
    float GetFloat() const;
    // 20.12 fixed point, rounded half away from zero from FLOAT and STRING.
    int32_t GetFixed() const;
    // The value AND (1 << (bit AND 31)): the bit itself, not 0 or 1.
    int32_t TestBit(int bit) const;
    // The text, made from the value first when empty; never null.
    const char* GetString() const;
    const LwString& GetStringObject() const;
    // The text's length for STRING, else 0.
    int GetStringLength() const;
    int32_t GetType() const { return m_type; }
    uint32_t GetRaw() const { return m_value; }
    // Null without a block (also when its allocation failed).
    void* GetBuffer() const { return m_block; }
    // The value for BUF, else 0.
    uint32_t GetBufferSize() const;

    // Numeric setters clear the text; a block stays until the destructor, SetBuffer, an
    // assignment from a variant without a block or a conversion to BUF.
    void SetInt(int32_t value);
    void SetUInt(uint32_t value);
    void SetFloat(float value);
    void SetFixed(int32_t value);
    // UINT (value AND keep) OR bits.
    void SetBits(uint32_t keep, uint32_t bits);
    // STRING; the value stays.
    void SetString(const char* text);
    void SetString(const char* text, int length);
    void SetStringObject(const LwString& text);
    // The type given and the text; the value converted from it unless the type is STRING.
    void SetFromText(const char* text, int32_t type);
    // BUF with a fresh copy of size bytes (the bytes may be this variant's own block); when the
    // block cannot be allocated it stays null with the size recorded.
    void SetBuffer(const void* bytes, uint32_t size);
    // Leave type or value alone.
    void SetRaw(uint32_t bits) { m_value = bits; }
    void SetType(int32_t type) { m_type = type; }
    // Takes the other's value in the other's type (not its text for numeric types).
    void SetValue(const LwVariant& other);

    // Makes the text form when the text is empty.
    void UpdateText() const;

private:
    void ConvertFromText();
    void ClearText() { m_text.Clear(); }
    void CopyBlockFrom(const LwVariant& other);
    void FreeBlock();

    int32_t m_type;
    uint32_t m_value;
    mutable LwString m_text; // the cached text form is made by const readers
    void* m_block;
    uint32_t m_blockSize; // bytes of the block, whatever the value says now
};

// Type number of a name ("SINT" ... "FIXED", case-sensitive); -1 when none matches.
int32_t LwkVariantTypeFromName(const char* name);
// Name of a type number; null outside 0 to 5.
const char* LwkVariantTypeName(int32_t type);
// Name of the variant's type; null for a null variant.
const char* LwkVariantTypeNameOf(const LwVariant* variant);
