/*
 * Turns an attribute tree into one binary image and back. An image is a header, a stream of node
 * and member records, a table of shared strings, the buffers and an end chunk, with the part
 * between header and end chunk optionally scrambled. Build walks the tree once, giving each
 * distinct string and each buffer an index as the records are written, and lays out both tables
 * behind the stream. Read checks the sizes, unscrambles the block in place, finds the tables and
 * rebuilds the tree record by record. Reader and writer must agree on record order, alignment and
 * version.
 */
#include "utility/atre/atr_image.h"

#include "common/lwk_chunk.h"
#include "common/lwk_math.h"
#include "utility/atre/atr_defs.h"

#include <cstring>
#include <vector>

namespace {

const char kNodeFlag[] = "ATR_NODE_FLAG";

// Substitution tables of the scramble: x -> (a x + b) mod 256 with odd a, one pair per table.
struct Tables {
    uint8_t forward[3][256];
    uint8_t inverse[3][256];
    Tables() {
        static const uint8_t a[3] = {167, 29, 113};
        static const uint8_t b[3] = {91, 203, 17};
        for (int t = 0; t < 3; ++t) {
            for (int x = 0; x < 256; ++x) {
                // An odd factor is invertible mod 256, so each y occurs once and the inverse table
                // has no gaps. In table 0, x = 2 gives 334 + 91 = 425, which is 169 mod 256, so
                // inverse[0][169] is 2.
                const uint8_t y = uint8_t(a[t] * x + b[t]);
                forward[t][x] = y;
                inverse[t][y] = uint8_t(x);
            }
        }
    }
};

const Tables& ScrambleTables() {
    static const Tables tables;
    return tables;
}

uint32_t Align(uint32_t n, uint32_t a) {
    return (n + a - 1) / a * a;
}

uint32_t Rounded4(uint32_t n) {
    return Align(n, 4);
}

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The largest width wins if several bits are set. Without any width bit the result is 0, and Value
// then reads nothing and gives 0.
int WidthOf(uint16_t control) {
    if (control & ATR_REC_WIDTH4) {
        return 4;
    }
    if (control & ATR_REC_WIDTH3) {
        return 3;
    }
    if (control & ATR_REC_WIDTH2) {
        return 2;
    }
    return (control & ATR_REC_WIDTH1) ? 1 : 0;
}

uint16_t WidthBits(int width) {
    switch (width) {
    case 1:
        return ATR_REC_WIDTH1;
    case 2:
        return ATR_REC_WIDTH2;
    case 3:
        return ATR_REC_WIDTH3;
    default:
        return ATR_REC_WIDTH4;
    }
}

uint16_t TypeBits(int32_t type) {
    switch (type) {
    case LW_VARIANT_SINT:
        return ATR_REC_SINT;
    case LW_VARIANT_UINT:
        return ATR_REC_UINT;
    case LW_VARIANT_FLOAT:
        return ATR_REC_FLOAT;
    case LW_VARIANT_STRING:
        return ATR_REC_STRING;
    case LW_VARIANT_BUF:
        return ATR_REC_BUF;
    default:
        return 0;
    }
}

} // namespace

// Smallest signed width that survives the sign extension in Source::Value. 200 needs 2 bytes,
// because a single byte 0xC8 would come back as -56.
int AtrValueWidth(int32_t value) {
    if (value >= -128 && value <= 127) {
        return 1;
    }
    if (value >= -32768 && value <= 32767) {
        return 2;
    }
    if (value >= -8388608 && value <= 8388607) {
        return 3;
    }
    return 4;
}

// The first pass adds the already changed previous byte, so each byte depends on the ones before
// it; the second substitutes by position mod 3. With key 5 the bytes 1, 2 become 1, 9 (2 + 1 + 1 +
// 5) and then 2, 208.
void AtrScramble(uint8_t* bytes, uint32_t count, uint8_t key) {
    const Tables& t = ScrambleTables();
    for (uint32_t i = 1; i < count; ++i) {
        bytes[i] = uint8_t(bytes[i] + bytes[i - 1] + i + key);
    }
    for (uint32_t i = 0; i < count; ++i) {
        bytes[i] = t.forward[i % 3][bytes[i]];
    }
}

// Undoes the passes in reverse order. The subtraction runs from the end down because byte i needs
// byte i - 1 while it still holds its summed value: 2, 208 with key 5 gives 1, 9 and then 1, 2.
void AtrDescramble(uint8_t* bytes, uint32_t count, uint8_t key) {
    const Tables& t = ScrambleTables();
    for (uint32_t i = 0; i < count; ++i) {
        bytes[i] = t.inverse[i % 3][bytes[i]];
    }
    for (uint32_t i = count; i-- > 1;) {
        bytes[i] = uint8_t(bytes[i] - bytes[i - 1] - i - key);
    }
}

// ---- converter --------------------------------------------------------------------------

struct AtrConverter::StringEntry : public LwkBase {
    LwString text;
    StringEntry* next = nullptr;
    int32_t index = 0;
};

struct AtrConverter::BufferEntry : public LwkBase {
    const void* data = nullptr; // the tree's BUF value, not owned
    BufferEntry* next = nullptr;
    uint32_t size = 0;
};

// The image being read, bounded by its size.
struct AtrConverter::Source {
    const uint8_t* base;
    uint32_t pos;
    uint32_t end; // of the node stream
    uint32_t strings;
    uint32_t stringsEnd;
    uint32_t stringCount;
    std::vector<uint32_t> buffers; // offsets of the buffer entries' size words
    // Compares the bytes left rather than a sum, so a huge n cannot wrap around. U16 and Value do
    // no check of their own; ask here first.
    bool Has(uint32_t n) const { return pos <= end && end - pos >= n; }
    uint16_t U16() {
        const uint16_t v = uint16_t(base[pos] | base[pos + 1] << 8);
        pos += 2;
        return v;
    }
    int32_t Value(int width) {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) {
            v |= uint32_t(base[pos + i]) << (8 * i);
        }
        pos += uint32_t(width);
        // Sign extension: with width 1, 0xC8 has bit 7 set and becomes 0xFFFFFFC8, or -56. Width 4
        // is left out, as a shift by 32 bits is undefined.
        if (width > 0 && width < 4 && (v >> (8 * width - 1)) & 1) {
            v |= ~0u << (8 * width);
        }
        return int32_t(v);
    }
    // The string of an index, or null when it lies outside the table.
    const char* String(int32_t index) const {
        if (index < 0 || uint32_t(index) >= stringCount) {
            return nullptr;
        }
        // The table is a count word, one offset word per string, then the texts, with offsets
        // counted from the table's start: the offset of string 2 is at byte 12. The sums are
        // 64-bit so that a bad index or offset cannot wrap past the checks.
        const uint64_t entry = uint64_t(strings) + 4 + 4 * uint64_t(uint32_t(index));
        if (entry + 4 > stringsEnd) {
            return nullptr;
        }
        const uint64_t at = uint64_t(strings) + ReadU32(base + entry);
        if (at >= stringsEnd) {
            return nullptr;
        }
        const void* zero = std::memchr(base + at, 0, size_t(stringsEnd - at));
        return zero ? reinterpret_cast<const char*>(base + at) : nullptr;
    }
};

struct AtrConverter::Sink {
    std::vector<uint8_t> bytes;
    void U16(uint16_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    void Value(int32_t v, int width) {
        for (int i = 0; i < width; ++i) {
            bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        }
    }
    // Counts from the start of the image, header included, just as Read aligns its offsets: 50
    // bytes grow to 52 for an alignment of 4.
    void Pad(uint32_t alignment) {
        while (bytes.size() % alignment) {
            bytes.push_back(0);
        }
    }
};

AtrConverter::AtrConverter()
    : m_image(nullptr), m_imageSize(0), m_stringCount(0), m_bufferCount(0), m_buckets(), m_buffers(nullptr),
      m_lastBuffer(nullptr) {
    SetTag(LWK_TAG('A', 'T', 'R', 'V'));
}

AtrConverter::~AtrConverter() {
    Reset();
    if (m_image) {
        LwkFreeData(m_image, __FILE__, __LINE__);
    }
}

void AtrConverter::Reset() {
    for (StringEntry*& head : m_buckets) {
        for (StringEntry* e = head; e;) {
            StringEntry* next = e->next;
            delete e;
            e = next;
        }
        head = nullptr;
    }
    for (BufferEntry* e = m_buffers; e;) {
        BufferEntry* next = e->next;
        delete e;
        e = next;
    }
    m_buffers = nullptr;
    m_lastBuffer = nullptr;
    m_stringCount = 0;
    m_bufferCount = 0;
}

// ---- reading ----------------------------------------------------------------------------

AtrNode* AtrConverter::Read(void* image, uint32_t size) {
    auto* bytes = static_cast<uint8_t*>(image);
    if (!bytes || size < 12 || LwkChunkGetTag(bytes) != ATR_IMAGE_TAG) {
        return nullptr;
    }
    if (ReadU32(bytes + 8) != ATR_IMAGE_HEADER_SIZE || size < ATR_IMAGE_HEADER_SIZE) {
        return nullptr; // a compiled structure image, or not a tree image at all
    }
    const uint32_t data_size = ReadU32(bytes + 4);
    if (data_size > size - ATR_IMAGE_HEADER_SIZE) {
        return nullptr;
    }
    if (ReadU32(bytes + 16) & 1) {
        AtrDescramble(bytes + ATR_IMAGE_HEADER_SIZE, data_size, uint8_t(ReadU32(bytes + 28)));
        // The mark is cleared with the unscrambling, so reading the same block again does not run
        // it twice.
        WriteU32(bytes + 16, ReadU32(bytes + 16) & ~1u);
    }
    const int32_t version = int32_t(ReadU32(bytes + 32));
    const uint32_t stream_size = ReadU32(bytes + 36);
    const uint32_t table_size = ReadU32(bytes + 40);
    const uint32_t end = ATR_IMAGE_HEADER_SIZE + data_size;
    if (stream_size > data_size) {
        return nullptr;
    }
    Source in;
    in.base = bytes;
    in.pos = ATR_IMAGE_HEADER_SIZE;
    in.end = ATR_IMAGE_HEADER_SIZE + stream_size;
    in.strings = in.end;
    // Later versions start the string table on a 4-byte boundary and carry buffer entries; for the
    // others no buffer is found, and ReadMember drops their BUF records.
    if (version > 61004) {
        in.strings = Align(in.strings, 4);
    }
    in.strings = in.strings < end ? in.strings : end;
    in.stringsEnd = table_size <= end - in.strings ? in.strings + table_size : end;
    in.stringCount = ReadU32(bytes + 44);
    m_stringCount = int32_t(in.stringCount);
    if (version > 61004) {
        // Entries are a size word and that many bytes, packed without gaps. The zero padding at
        // the end of the data reads as empty entries: 12 zero bytes add three. They come after the
        // real ones and so do not shift any index.
        uint32_t at = Align(in.stringsEnd, 4);
        while (at < end && end - at >= 4) {
            const uint32_t n = ReadU32(bytes + at);
            if (n > end - at - 4) {
                break;
            }
            in.buffers.push_back(at);
            at += 4 + n;
        }
    }
    ClearFlags(LWK_BASE_FAILED);
    AtrNode* top = new AtrNode(nullptr, nullptr);
    if (!top) {
        SetFailed();
        return nullptr;
    }
    const int consumed = ReadNode(in, top, 0);
    // After a read this is the number of stream bytes used, not the size of the image.
    m_imageSize = consumed > 0 ? consumed : 0;
    if (IsFailed() || top->IsFailed() || consumed <= 0) {
        if (top->IsFailed()) {
            SetFailed();
        }
        delete top;
        return nullptr;
    }
    AtrNode* root = top->DetachChildren();
    delete top;
    return root;
}

// Answers the bytes used, 0 when no node record starts here (the position is then unmoved), or -1
// on failure, which ends the whole read. The node is attached to its parent at once, so Read drops
// a half-read tree by deleting the top node.
int AtrConverter::ReadNode(Source& in, AtrNode* parent, int depth) {
    if (!in.Has(2)) {
        return 0;
    }
    const uint32_t start = in.pos;
    const uint16_t control = uint16_t(in.base[in.pos] | in.base[in.pos + 1] << 8);
    if (!(control & 1)) {
        return 0;
    }
    if (depth >= ATR_IMAGE_MAX_DEPTH) {
        SetFailed();
        return -1;
    }
    in.pos += 2;
    AtrNode* node = AtrCreateChild(parent, nullptr);
    if (!node) {
        SetFailed();
        return -1;
    }
    node->SetFlagWord(0); // an image's flag words come from its flag records alone
    const int width = WidthOf(control);
    if (in.Has(uint32_t(width))) {
        const char* name = in.String(in.Value(width));
        node->SetName(name ? name : "");
    } else {
        in.pos = in.end;
    }
    while (in.Has(2)) {
        const uint16_t member = uint16_t(in.base[in.pos] | in.base[in.pos + 1] << 8);
        const uint16_t kind = member & ATR_REC_KIND;
        if (kind == ATR_REC_NODE) {
            if (ReadNode(in, node, depth + 1) < 0) {
                return -1;
            }
        } else if (kind == ATR_REC_ATTRIBUTE || kind == ATR_REC_DATA) {
            in.pos += 2;
            ReadMember(in, node, member);
        } else {
            // An end record is used up here. An unknown kind is left in place, so the enclosing
            // nodes stop at it too; a stream that just ends closes its nodes without an error.
            if (kind == ATR_REC_END) {
                in.pos += 2;
            }
            break;
        }
    }
    return int(in.pos - start);
}

// Reads the fields in the order WriteValue writes them: name index for an attribute, then value.
// Both are taken before any decision, so a record that is then dropped still leaves the position
// at the next one.
void AtrConverter::ReadMember(Source& in, AtrNode* node, uint16_t control) {
    const bool attribute = (control & ATR_REC_KIND) == ATR_REC_ATTRIBUTE;
    const int width = WidthOf(control);
    if (!in.Has(uint32_t(width) + (attribute ? 4 : 0))) {
        in.pos = in.end; // a cut record ends the stream
        return;
    }
    const char* name = nullptr;
    if (attribute) {
        name = in.String(in.Value(4));
        name = name ? name : "";
    }
    const int32_t value = in.Value(width);
    if (attribute && std::strcmp(name, kNodeFlag) == 0) {
        node->SetFlagWord(uint32_t(value));
        return;
    }
    LwVariant v;
    switch (control & ATR_REC_TYPE) {
    case ATR_REC_SINT:
        v.SetInt(value);
        break;
    case ATR_REC_UINT:
        v.SetUInt(uint32_t(value));
        break;
    case ATR_REC_FLOAT: {
        float f;
        const uint32_t bits = uint32_t(value);
        std::memcpy(&f, &bits, 4);
        v.SetFloat(f);
        break;
    }
    case ATR_REC_STRING: {
        const char* text = in.String(value);
        v.SetString(text ? text : "");
        break;
    }
    case ATR_REC_BUF: {
        // A buffer index outside the list, or an empty buffer, drops the member without failing
        // the read.
        if (value < 0 || size_t(value) >= in.buffers.size()) {
            return;
        }
        const uint32_t at = in.buffers[size_t(value)];
        const uint32_t n = ReadU32(in.base + at);
        if (n == 0) {
            return;
        }
        v.SetBuffer(in.base + at + 4, n);
        if (!v.GetBuffer()) {
            SetFailed();
            return;
        }
        break;
    }
    default:
        return;
    }
    if (attribute) {
        if (!node->InsertAttribute(name, v, -1)) {
            SetFailed();
        }
    } else if (!node->AddDataCopy(v, -1)) {
        SetFailed();
    }
}

AtrNode* AtrConverter::ReadFile(const char* path) {
    uint32_t size = 0;
    uint8_t* block = AtrLoadWholeFile(AtrExpandPath(path).GetText(), &size);
    if (!block) {
        return nullptr;
    }
    AtrNode* root = Read(block, size);
    LwkFreeData(block, __FILE__, __LINE__);
    return root;
}

// ---- building ---------------------------------------------------------------------------

int32_t AtrConverter::Intern(const LwString& text) {
    const char* t = text.GetText();
    // For a one-character text the second byte is the terminator: "a" gives 97 & 63 = 33, and "ab"
    // gives (97 ^ 98) & 63 = 3. The empty text has no second byte to read.
    const int bucket = text.GetLength() == 0 ? 0 : (uint8_t(t[0]) ^ uint8_t(t[1])) & 63;
    StringEntry** link = &m_buckets[bucket];
    for (; *link; link = &(*link)->next) {
        if ((*link)->text == text) {
            return (*link)->index;
        }
    }
    StringEntry* e = new StringEntry();
    if (!e) {
        SetFailed();
        return 0;
    }
    e->text = text;
    e->index = m_stringCount++;
    *link = e;
    return e->index;
}

void AtrConverter::AddBuffer(const void* data, uint32_t size) {
    // Appended in order without looking for duplicates, because WriteValue takes the count before
    // the call as the buffer's index. Just the pointer is kept, so the tree must not change until
    // Build is done.
    BufferEntry* e = new BufferEntry();
    if (!e) {
        SetFailed();
        return;
    }
    e->data = data;
    e->size = size;
    (m_lastBuffer ? m_lastBuffer->next : m_buffers) = e;
    m_lastBuffer = e;
    m_bufferCount++;
}

void AtrConverter::WriteValue(Sink& out, uint16_t kind, const LwVariant& value, const char* name) {
    const uint16_t type = TypeBits(value.GetType());
    if (type == 0) {
        return; // FIXED values have no record
    }
    // Numbers go out as their raw 32 bits. The UINT 4294967295 becomes -1, takes one byte and is
    // sign-extended back to the same bits on reading.
    int32_t v = int32_t(value.GetRaw());
    if (type == ATR_REC_STRING) {
        v = Intern(value.GetStringObject());
    } else if (type == ATR_REC_BUF) {
        v = m_bufferCount;
        AddBuffer(value.GetBuffer(), value.GetBuffer() ? value.GetBufferSize() : 0);
    }
    const int32_t name_index = name ? Intern(LwString(name)) : 0;
    const int width = AtrValueWidth(v);
    out.U16(uint16_t(kind | type | WidthBits(width)));
    if (name) {
        out.Value(name_index, 4);
    }
    out.Value(v, width);
}

void AtrConverter::WriteNode(Sink& out, const AtrNode* node) {
    const int32_t name = Intern(node->GetNameObject());
    const int width = AtrValueWidth(name);
    out.U16(uint16_t(ATR_REC_NODE | WidthBits(width)));
    out.Value(name, width);
    // An attribute that already has this name is written in its place; with both, the last one
    // read would decide the flags.
    if (node->GetFlags() != 0 && !node->HasAttribute(kNodeFlag)) {
        WriteValue(out, ATR_REC_ATTRIBUTE, LwVariant(node->GetFlags()), kNodeFlag);
    }
    for (const AtrAttribute* a = node->GetFirstAttribute(); a; a = a->GetNext()) {
        WriteValue(out, ATR_REC_ATTRIBUTE, *a->GetValue(), a->GetName());
    }
    for (const AtrData* d = node->GetFirstData(); d; d = d->GetNext()) {
        WriteValue(out, ATR_REC_DATA, *d, nullptr);
    }
    for (const AtrNode* c = node->GetFirstChild(); c; c = c->GetNext()) {
        WriteNode(out, c);
    }
    out.U16(ATR_REC_END);
}

// Succeeds with 1 and keeps its own copy of the image, also when the caller gives a buffer. The
// previous image is freed first, so pointers to it become invalid.
int AtrConverter::Build(const AtrNode* root, bool scramble, void* buffer, uint32_t capacity,
                        int32_t version) {
    if (m_image) {
        LwkFreeData(m_image, __FILE__, __LINE__);
        m_image = nullptr;
    }
    m_imageSize = 0;
    Reset();
    ClearFlags(LWK_BASE_FAILED);
    if (!root) {
        SetFailed();
        return 0;
    }
    // Without a caller's buffer the estimate serves as the limit checked at the end, so NodeBound
    // must not come out too small for any record.
    if (!buffer) {
        capacity = EstimateSize(root);
    }
    Sink out;
    out.bytes.assign(ATR_IMAGE_HEADER_SIZE, 0);
    LwkChunkSetTag(out.bytes.data(), ATR_IMAGE_TAG);
    WriteU32(&out.bytes[8], ATR_IMAGE_HEADER_SIZE);
    WriteU32(&out.bytes[32], uint32_t(version));
    // Fills the string and buffer lists, so it has to run before either table is written.
    WriteNode(out, root);
    // Taken before the padding; Read aligns the end of the stream itself.
    WriteU32(&out.bytes[36], uint32_t(out.bytes.size() - ATR_IMAGE_HEADER_SIZE));
    const bool aligned = version > 61004;
    if (aligned) {
        out.Pad(4);
    }
    // The string table in index order.
    std::vector<const StringEntry*> strings(size_t(m_stringCount), nullptr);
    for (const StringEntry* head : m_buckets) {
        for (const StringEntry* e = head; e; e = e->next) {
            strings[size_t(e->index)] = e;
        }
    }
    const size_t table = out.bytes.size();
    out.Value(m_stringCount, 4);
    // With two strings the first text lies at 4 + 8 = 12; if it is "ab", the second lies at 15.
    uint32_t offset = 4 + 4 * uint32_t(m_stringCount);
    for (const StringEntry* e : strings) {
        out.Value(int32_t(offset), 4);
        offset += uint32_t(e->text.GetLength()) + 1;
    }
    for (const StringEntry* e : strings) {
        const char* t = e->text.GetText();
        out.bytes.insert(out.bytes.end(), t, t + e->text.GetLength() + 1);
    }
    WriteU32(&out.bytes[40], uint32_t(out.bytes.size() - table));
    WriteU32(&out.bytes[44], uint32_t(m_stringCount));
    if (aligned) {
        out.Pad(4);
        for (const BufferEntry* e = m_buffers; e; e = e->next) {
            out.Value(int32_t(e->size), 4);
            const auto* p = static_cast<const uint8_t*>(e->data);
            if (p) {
                out.bytes.insert(out.bytes.end(), p, p + e->size);
            } else {
                out.bytes.resize(out.bytes.size() + e->size, 0);
            }
        }
    }
    out.Pad(16);
    const uint32_t data_size = uint32_t(out.bytes.size() - ATR_IMAGE_HEADER_SIZE);
    WriteU32(&out.bytes[4], data_size);
    // Done once the sizes are final. The header stays plain because Read needs the mark, the key
    // and the data size before it can unscramble.
    if (scramble) {
        const uint8_t key = uint8_t(LwkRandomI(255));
        WriteU32(&out.bytes[28], key);
        WriteU32(&out.bytes[16], 1);
        AtrScramble(out.bytes.data() + ATR_IMAGE_HEADER_SIZE, data_size, key);
    }
    out.bytes.resize(out.bytes.size() + LWK_CHUNK_HEADER_SIZE, 0);
    LwkChunkWriteEnd(out.bytes.data() + out.bytes.size() - LWK_CHUNK_HEADER_SIZE);
    // Checked before anything is copied, so a caller's buffer that is too small stays untouched.
    if (IsFailed() || out.bytes.size() > capacity) {
        SetFailed();
        return 0;
    }
    m_image = static_cast<uint8_t*>(LwkAllocData(out.bytes.size(), 16, __FILE__, __LINE__));
    if (!m_image) {
        SetFailed();
        return 0;
    }
    std::memcpy(m_image, out.bytes.data(), out.bytes.size());
    if (buffer) {
        std::memcpy(buffer, out.bytes.data(), out.bytes.size());
    }
    m_imageSize = int32_t(out.bytes.size());
    return 1;
}

// Upper bound for a node and its descendants: each string counts as if it were stored alone,
// rounded up to 4 bytes. The 10 is a control word of 2, an index of up to 4 and an offset word of
// 4; the 2 is the end record. A leaf named "item" without flags or members comes to 8 + 10 + 2 =
// 20.
uint32_t AtrConverter::NodeBound(const AtrNode* node) const {
    uint32_t n = Rounded4(uint32_t(node->GetNameObject().GetLength()) + 1) + 10 + 2;
    if (node->GetFlags() != 0 && !node->HasAttribute(kNodeFlag)) {
        n += Rounded4(sizeof kNodeFlag) + 10 + 4;
    }
    for (const AtrAttribute* a = node->GetFirstAttribute(); a; a = a->GetNext()) {
        n += Rounded4(uint32_t(a->GetNameObject().GetLength()) + 1) + 10;
        switch (a->GetType()) {
        case LW_VARIANT_STRING:
            n += 8 + Rounded4(uint32_t(a->GetTextLength()) + 1);
            break;
        case LW_VARIANT_BUF:
            n += 8 + Rounded4(a->GetBufferSize());
            break;
        case LW_VARIANT_SINT:
        case LW_VARIANT_UINT:
        case LW_VARIANT_FLOAT:
            n += 4;
            break;
        default:
            break;
        }
    }
    for (const AtrData* d = node->GetFirstData(); d; d = d->GetNext()) {
        switch (d->GetType()) {
        case LW_VARIANT_STRING:
            n += 10 + Rounded4(uint32_t(d->GetStringLength()) + 1);
            break;
        case LW_VARIANT_BUF:
            n += 10 + Rounded4(d->GetBufferSize());
            break;
        case LW_VARIANT_FIXED:
            n += 2;
            break;
        default:
            n += 6;
            break;
        }
    }
    for (const AtrNode* c = node->GetFirstChild(); c; c = c->GetNext()) {
        n += NodeBound(c);
    }
    return n;
}

uint32_t AtrConverter::EstimateSize(const AtrNode* root) const {
    // The header, the end chunk and the string count word, plus the two 4-byte alignments
    // and the closing 16-byte one.
    return root ? NodeBound(root) + 96 + 10 : 0;
}

// ---- files ------------------------------------------------------------------------------

AtrNode* AtrLoadImageFile(const char* path, uint32_t* size) {
    // Cleared first, so each failure leaves 0. On success it is the whole file's size, not the
    // part used by the stream.
    if (size) {
        *size = 0;
    }
    uint32_t n = 0;
    uint8_t* block = AtrLoadWholeFile(AtrExpandPath(path).GetText(), &n);
    if (!block) {
        return nullptr;
    }
    AtrConverter* converter = new AtrConverter();
    AtrNode* root = converter ? converter->Read(block, n) : nullptr;
    delete converter;
    LwkFreeData(block, __FILE__, __LINE__);
    if (root && size) {
        *size = n;
    }
    return root;
}

uint32_t AtrEstimateImageSize(const AtrNode* root) {
    AtrConverter* converter = new AtrConverter();
    const uint32_t n = converter ? converter->EstimateSize(root) : 0;
    delete converter;
    return n;
}

int AtrWriteImageFile(const AtrNode* root, const char* path, bool scramble, void* buffer, uint32_t capacity) {
    AtrConverter* converter = new AtrConverter();
    if (!converter) {
        return 0;
    }
    int result = 0;
    // The file is written after a successful build and not before, so a failed build leaves an
    // existing file as it was.
    if (converter->Build(root, scramble, buffer, capacity) && converter->GetImage()) {
        result = AtrSaveWholeFile(AtrExpandPath(path).GetText(), converter->GetImage(),
                                  uint32_t(converter->GetImageSize()));
    }
    delete converter;
    return result;
}
