/*
 * Turns a tree of instance nodes into one binary image, with a tree of templates giving the
 * members of each structure. Compile walks the instances three times in the same order: the first
 * walk adds up sizes and gathers strings and files, the second writes the bytes, the third fills
 * the links between structures, whose addresses are then known. Walk calls Structure, Structure
 * calls Member for its template's entries, and Member goes back to Structure for a nested one. The
 * walks share m_cursor, so a member must report the same byte count in each. The offsets gathered
 * in m_refs become the list stored behind the payload.
 */
#include "utility/atre/atr_compiler.h"

#include "common/lwk_chunk.h"
#include "common/lwk_file.h"
#include "common/lwk_math.h"
#include "utility/atre/atr_defs.h"
#include "utility/atre/atr_image.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

// The literals of these messages are split after some escapes on purpose: a hex escape takes in
// every hex digit that follows, so a plain letter such as B or C joined to it would be read as
// part of the escape. Keep the breaks when editing, and keep the %s count in step with the
// arguments passed to Error.
const char ATR_MSG_NO_STRUCTURE[] =
    "\x82\xB1\x82\xA4\x91\xA2\x91\xCC\x8C\x9F\x8D\xF5\x92\x86\x82\xC9 [ELEMENT]:%s [ATRC_NAME]:%s "
    "\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\n";
const char ATR_MSG_NO_INSTANCE[] = "\x83"
                                   "C\x83\x93\x83X\x83^\x83\x93\x83X\x82\xC9 %s \x82\xAA\x8C\xA9\x82\xC2\x82"
                                   "\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
                                   "B\n";
const char ATR_MSG_NO_ARRAY_NODE[] =
    "\x83"
    "C\x83\x93\x83X\x83^\x83\x93\x83X\x82\xC9\x94z\x97\xF1\x82\xCC\x83m\x81"
    "[\x83h[%s]\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82"
    "\xC5\x82\xB5\x82\xBD\x81"
    "B\n";
const char ATR_MSG_NO_FILE[] = "\x83t\x83@\x83"
                               "C\x83\x8B %s \x82\xAA\x8AJ\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
                               "\x82\xB5\x82\xBD\x81"
                               "B\n";
const char ATR_MSG_NO_FILE_NAME[] =
    "\x83t\x83@\x83"
    "C\x83\x8B\x96\xBC\x82\xCC\x83"
    "A\x83g\x83\x8A\x83r\x83\x85\x81"
    "[\x83g\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
    "\x82\xB5\x82\xBD\x81"
    "B\n";
const char ATR_MSG_NO_KEYWORD[] = "\x83|\x83"
                                  "C\x83\x93\x83^\x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xC4\x82\xA2\x82\xE9"
                                  "\x83"
                                  "e\x83\x93\x83v\x83\x8C\x81[\x83g\x82\xC9 %s \x82\xAA\x8C\xA9\x82\xC2\x82"
                                  "\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
                                  "B\n";
const char ATR_MSG_NO_MEMORY[] =
    "\x83\x81\x83\x82\x83\x8A\x82\xCC\x8Am\x95\xDB\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC"
    "\x82\xB5\x82\xBD\x81"
    "B\n";

namespace {

// Shared by every compiler and read at each WriteInt, so it has to stay the same through a whole
// Compile.
bool g_bigEndian = false;

// Bounds that keep every size of a compile in 32 bits.
constexpr int kMaxElement = 1 << 16;
constexpr uint32_t kMaxImage = 1u << 28;

// Rounds up to a multiple of `a`, which must not be 0: 33 at 16 gives 48, while 32 and 0 stay as
// they are.
uint32_t Align(uint32_t n, uint32_t a) {
    return (n + a - 1) / a * a;
}

uint32_t Swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// A null on either side counts as no match, so the text of a missing attribute can be passed
// straight in.
bool Is(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

const char* Text(const AtrNode* node, const char* attribute) {
    const AtrAttribute* a = node ? node->FindAttribute(attribute) : nullptr;
    return a ? a->GetText() : nullptr;
}

bool Ignored(const AtrNode* node) {
    return node->TestFlags(ATR_NODE_IGNORE) != 0;
}

// A target with "ATRC_LIST_BLOCK" stands for its first child that is not ignored.
const AtrNode* Resolve(const AtrNode* target) {
    if (target && target->HasAttribute("ATRC_LIST_BLOCK")) {
        for (const AtrNode* c = target->GetFirstChild(); c; c = c->GetNext()) {
            if (!Ignored(c)) {
                return c;
            }
        }
        return nullptr;
    }
    return target;
}

const AtrNode* ChildByAtrcName(const AtrNode* node, const char* name) {
    for (const AtrNode* c = node->GetFirstChild(); c; c = c->GetNext()) {
        if (Is(Text(c, "ATRC_NAME"), name)) {
            return c;
        }
    }
    return nullptr;
}

const AtrNode* ChildNamedWithAtrcName(const AtrNode* node, const char* name, const char* atrc) {
    for (const AtrNode* c = node->GetFirstChild(); c; c = c->GetNext()) {
        if (Is(c->GetName(), name) && Is(Text(c, "ATRC_NAME"), atrc)) {
            return c;
        }
    }
    return nullptr;
}

const AtrNode* AtrFindParamArray(const AtrNode* node) {
    for (const AtrNode* c = node->GetFirstChild(); c; c = c->GetNext()) {
        if (Is(Text(c, "AFE_TYPE"), "PARAM_ARRAY")) {
            return c;
        }
    }
    return nullptr;
}

// Scales by 2 to the power of `bits` and rounds halves away from zero: 1.5 with 12 bits gives
// 6144, and -0.5 with 0 bits gives -1. The work is done in double, and results outside the int32
// range stop at its ends instead of overflowing in the cast.
int32_t FixedPoint(float value, int bits) {
    const double scaled = double(value) * std::ldexp(1.0, bits);
    const double r = scaled < 0 ? -std::floor(-scaled + 0.5) : std::floor(scaled + 0.5);
    if (r >= 2147483647.0) {
        return INT32_MAX;
    }
    if (r <= -2147483648.0) {
        return INT32_MIN;
    }
    return int32_t(r);
}

// Converts to units of 65536 per turn, dropping the fraction. Degrees above 360 first lose their
// whole turns, so 450 becomes 90 and gives 16384; exactly 360 is left alone and gives 65536, and
// negative angles keep their turns. A NaN or a result outside the int32 range gives 0, since
// casting it would be undefined.
int32_t DegreesToAngle(float degrees) {
    if (degrees > 360.0f) {
        const int64_t whole = int64_t(degrees);
        degrees -= 360.0f * float(whole / 360);
    }
    const float angle = degrees * 182.04445f;
    if (!(angle > -2147483648.0f && angle < 2147483648.0f)) {
        return 0;
    }
    return int32_t(angle);
}

} // namespace

void AtrSetOutputBigEndian(bool big) {
    g_bigEndian = big;
}

bool AtrGetOutputBigEndian() {
    return g_bigEndian;
}

AtrCompiler::AtrCompiler()
    : m_templates(nullptr), m_files(new LwkFileList()), m_image(nullptr), m_cursor(0), m_dataCursor(0),
      m_imageSize(0), m_stringBytes(0), m_dataBytes(0), m_fileBytes(0), m_stringArea(0), m_dataArea(0),
      m_fileArea(0), m_colorFormat(0), m_alignment(16), m_fixedBits(0), m_fileSize(0) {
    SetTag(LWK_TAG('A', 'T', 'R', 'C'));
    if (!m_files) {
        SetFailed();
    }
}

// The image goes with the compiler, and the compiled addresses left in the instance nodes point
// into it, so they are usable only while the compiler lives and holds that image.
AtrCompiler::~AtrCompiler() {
    delete m_files;
    if (m_image) {
        LwkFreeData(m_image, __FILE__, __LINE__);
    }
}

// Appends to the messages gathered since Compile began and marks the object failed. It returns
// false in every case so that bool methods can return the call itself. Some failures only call
// SetFailed, so the error text can be empty after a failed compile.
bool AtrCompiler::Error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    m_error.AppendFormatV(format, args);
    va_end(args);
    SetFailed();
    return false;
}

// Rearranges a colour by m_colorFormat; 0 and values not listed leave it alone. For 0x11223344
// format 1 gives 0x44332211 and format 2 gives 0x44112233. Format 3 packs into 16 bits: bytes 3, 2
// and 1 shrink to five bits each, and the lowest bit is set only when byte 0 is 255, so 0xFF0000FF
// gives 0x003F.
uint32_t AtrCompiler::ConvertColor(uint32_t v) const {
    switch (m_colorFormat) {
    case 1:
        return Swap32(v);
    case 2:
        return (v >> 8) | (v << 24);
    case 3: {
        const uint32_t b0 = v & 0xFF;
        const uint32_t b1 = (v >> 8) & 0xFF;
        const uint32_t b2 = (v >> 16) & 0xFF;
        const uint32_t b3 = v >> 24;
        return (b0 / 255) | (b3 * 31 / 255) << 1 | (b2 * 31 / 255) << 6 | (b1 * 31 / 255) << 11;
    }
    default:
        return v;
    }
}

// Needs m_templates, which Compile sets before the first walk. When two templates share a name,
// the first one is used.
const AtrNode* AtrCompiler::FindTemplate(const char* name) const {
    for (const AtrNode* t = m_templates->GetFirstChild(); t; t = t->GetNext()) {
        if (!t->TestFlags(ATR_NODE_DECL | ATR_NODE_COMMENT) && Is(t->GetName(), name)) {
            return t;
        }
    }
    return nullptr;
}

// Returns the text's offset within the string area, or -1 on failure. Equal texts share one
// record, so asking again in the layout pass gives the offset handed out in the size pass. Each
// new text takes its length plus a terminator: "ab" at offset 0 puts the next string at 3.
int32_t AtrCompiler::AddString(const char* text) {
    for (const StringRecord& t : m_strings) {
        if (t.text == text) {
            return int32_t(t.offset);
        }
    }
    StringRecord t;
    t.text.Set(text);
    // A text that is not empty but has length 0 after Set could not be stored.
    if (text[0] && t.text.GetLength() == 0) {
        Error("%s", ATR_MSG_NO_MEMORY);
        return -1;
    }
    t.offset = m_stringBytes;
    m_stringBytes += uint32_t(t.text.GetLength()) + 1;
    m_strings.push_back(t);
    return int32_t(t.offset);
}

// Returns the record number of a file, adding it on first use, so a path used many times is stored
// in the image once. Only the size is taken here; the content is read later by ReadFile. A file
// that cannot be opened and an empty one are both errors and give -1.
int32_t AtrCompiler::FileIndex(const char* path) {
    for (size_t i = 0; i < m_fileRecords.size(); ++i) {
        if (m_fileRecords[i].path == path) {
            return int32_t(i);
        }
    }
    LwkFile file(path);
    const uint32_t size = file.HasError() ? 0 : file.GetSize();
    if (size == 0 || file.HasError()) {
        Error(ATR_MSG_NO_FILE, path);
        return -1;
    }
    FileRecord f;
    f.path.Set(path);
    f.size = Align(size, m_alignment);
    // The real offset is set by Compile after the size pass, so it must not be used before then.
    f.offset = UINT32_MAX;
    m_fileRecords.push_back(f);
    m_fileBytes += f.size;
    return int32_t(m_fileRecords.size() - 1);
}

// Reads a file into the place reserved for it. The size is checked again because the file may have
// changed since FileIndex measured it, and a larger one would run past its place. Only padded
// sizes are compared: at alignment 32, a file that went from 20 to 30 bytes still fits.
bool AtrCompiler::ReadFile(FileRecord& f) {
    LwkFile file(f.path.GetText());
    const uint32_t size = file.HasError() ? 0 : file.GetSize();
    if (size == 0 || Align(size, m_alignment) != f.size ||
        !file.Read(m_work.data() + m_fileArea + f.offset, 0, size)) {
        return Error(ATR_MSG_NO_FILE, f.path.GetText());
    }
    return true;
}

// Writes the low `size` bytes of the value in the chosen byte order. Sizes other than 1, 2 and 4
// write nothing, which leaves the zeros Compile filled in.
void AtrCompiler::WriteInt(uint32_t at, uint32_t value, int size) {
    uint8_t* p = m_work.data() + at;
    switch (size) {
    case 1:
        p[0] = uint8_t(value);
        break;
    case 2:
        if (g_bigEndian) {
            p[0] = uint8_t(value >> 8);
            p[1] = uint8_t(value);
        } else {
            p[0] = uint8_t(value);
            p[1] = uint8_t(value >> 8);
        }
        break;
    case 4: {
        const uint32_t v = g_bigEndian ? Swap32(value) : value;
        std::memcpy(p, &v, 4);
        break;
    }
    default:
        break;
    }
}

// Stores an offset from the image start and notes where it sits for the offset list. A target of 0
// means no target and is not noted; it cannot be mistaken for a real one, because the header takes
// up the start of the image.
bool AtrCompiler::Reference(uint32_t at, uint32_t target) {
    if (at % 4 != 0) {
        return false; // an offset list names whole words only
    }
    std::memcpy(m_work.data() + at, &target, 4);
    if (target != 0) {
        m_refs.push_back(at);
    }
    return true;
}

// Turns the node's compiled address back into an offset, with 0 for a node that has not been laid
// out. It is meaningful only between the layout pass and MoveAddresses, while those addresses
// point into m_work.
uint32_t AtrCompiler::Address(const AtrNode* node) const {
    node = Resolve(node);
    if (!node || !node->GetCompiledAddress()) {
        return 0;
    }
    return uint32_t(static_cast<const uint8_t*>(node->GetCompiledAddress()) - m_work.data());
}

// ---- members ----------------------------------------------------------------------------

namespace {

// The value of a scalar member for an instance: its attribute, its child's first data value
// (or first attribute), or the member's default. `cast` gets an "ATRC_CAST" type of the child.
const LwVariant* SourceValue(const AtrNode* instance, const char* name, const AtrNode* def,
                             const char** cast) {
    if (const AtrAttribute* a = instance->FindAttribute(name)) {
        return a->GetValue();
    }
    if (const AtrNode* child = instance->FindChild(name)) {
        // `cast` is written only when the child names one, so the caller has to start it at null.
        // It stays set even when the child holds no value and the default is used.
        if (const char* c = Text(child, "ATRC_CAST")) {
            *cast = c;
        }
        if (child->GetFirstData()) {
            return child->GetFirstData();
        }
        if (child->GetFirstAttribute()) {
            return child->GetFirstAttribute()->GetValue();
        }
    }
    const AtrAttribute* d = def->FindAttribute("default");
    return d ? d->GetValue() : nullptr;
}

} // namespace

// Handles one template entry for one instance and returns the bytes it takes up at `at`, or -1
// after a failure. The size pass registers strings, data and files, the layout pass writes, and
// the link pass fills only the late pointers. A new member type must return the same count in all
// three passes, or everything behind it moves between them.
int AtrCompiler::Member(AtrNode* instance, const AtrNode* def, uint32_t at, Pass pass) {
    const char* type = Text(def, "type");
    const char* name = Text(def, "name");
    if (!type) {
        SetFailed();
        return -1;
    }
    if (!name) {
        Error(ATR_MSG_NO_KEYWORD, "name");
        return -1;
    }
    const AtrAttribute* array = def->FindAttribute("array");
    // For ARRAY_SIZE the "array" attribute is the name of the counted node, not a number, so it
    // must not be read as a count.
    const int n = array && !Is(type, "ARRAY_SIZE") ? array->GetInt() : 1;
    const AtrAttribute* size_attribute = def->FindAttribute("size");
    const int size = size_attribute ? size_attribute->GetInt() : 0;
    const bool scalar = Is(type, "SINT") || Is(type, "UINT") || Is(type, "FLOAT") || Is(type, "COLOR_ARGB");
    const bool sized = scalar || Is(type, "DATA_SIZE") || Is(type, "FILE_INDEX") || Is(type, "FILE_SIZE") ||
                       Is(type, "ARRAY_SIZE");
    if (sized && (!size_attribute || size < 0)) {
        Error(ATR_MSG_NO_KEYWORD, "size");
        return -1;
    }
    if (size > kMaxElement || n > kMaxElement) {
        SetFailed(); // no structure of the tools comes near this
        return -1;
    }
    AtrNode* values = instance->FindChild(name);

    if (scalar || Is(type, "STRING")) {
        int count = n;
        if (n != 1 && !values) {
            Error(ATR_MSG_NO_ARRAY_NODE, pass == kSize ? name : "--");
            return -1;
        }
        // A count below 1 leaves the length to the instance: as many elements as its node has data
        // values, up to kMaxElement.
        if (n < 1) {
            count = values->GetDataCount() < kMaxElement ? values->GetDataCount() : kMaxElement;
        }
        const int width = scalar ? size : 4;
        if (pass != kLayout) {
            if (pass == kSize && !scalar) {
                for (int i = 0; i < count; ++i) {
                    const char* cast = nullptr;
                    const LwVariant* v = n == 1 ? SourceValue(instance, name, def, &cast) : values->DataAt(i);
                    if (AddString(v ? v->GetString() : "") < 0) {
                        return -1;
                    }
                }
            }
            return count * width;
        }
        for (int i = 0; i < count; ++i) {
            const char* cast = nullptr;
            const LwVariant* v = nullptr;
            if (n == 1) {
                v = SourceValue(instance, name, def, &cast);
            } else {
                v = values->DataAt(i);
                cast = Text(values, "ATRC_CAST");
                // An array element without a value of its own falls back to the default; with no
                // default either, a scalar becomes 0 and a string becomes empty.
                if (!v) {
                    const AtrAttribute* d = def->FindAttribute("default");
                    v = d ? d->GetValue() : nullptr;
                }
            }
            const uint32_t slot = at + uint32_t(i * width);
            if (!scalar) {
                const int32_t offset = AddString(v ? v->GetString() : "");
                if (offset < 0 || !Reference(slot, m_stringArea + uint32_t(offset))) {
                    SetFailed();
                    return -1;
                }
                continue;
            }
            // A cast changes how the value is read and converted, but the width written is still
            // the member's `size`.
            const char* as = cast ? cast : type;
            const char* convert = Text(def, "convert");
            uint32_t word = 0;
            if (Is(as, "FLOAT")) {
                const float f = v ? v->GetFloat() : 0.0f;
                // The angle conversion comes before fixed point, so angles come out the same
                // whatever m_fixedBits is. With a size of 2 WriteInt keeps the low half: 90
                // degrees stay 16384, and 360 degrees, 65536, become 0.
                if (Is(convert, "LWK_DEG_ANG")) {
                    word = uint32_t(DegreesToAngle(f));
                } else if (m_fixedBits > 0) {
                    word = uint32_t(FixedPoint(f, m_fixedBits));
                } else {
                    std::memcpy(&word, &f, 4);
                }
            } else if (Is(as, "COLOR_ARGB")) {
                // The value is byte-swapped before the format is applied, so 0xAABBCCDD is stored
                // as 0xDDCCBBAA in format 0, while format 1 swaps it back to 0xAABBCCDD.
                word = ConvertColor(Swap32(v ? v->GetUInt() : 0));
            } else if (Is(as, "UINT")) {
                word = v ? v->GetUInt() : 0;
                if (Is(convert, "LWK_COLOR_SWAP")) {
                    word = ConvertColor(word);
                } else if (Is(convert, "LWK_COLOR_SWAP_ARGB")) {
                    word = ConvertColor(Swap32(word));
                }
            } else if (Is(as, "SINT")) {
                word = uint32_t(v ? v->GetInt() : 0);
            } else {
                continue; // other casts write nothing
            }
            WriteInt(slot, word, size);
        }
        return count * width;
    }

    if (Is(type, "POINTER")) {
        const char* link = Text(def, "link");
        if (!link) {
            Error(ATR_MSG_NO_KEYWORD, "link");
            return -1;
        }
        const int count = n > 0 ? n : 1;
        const int bytes = 4 * count;
        // The target of these links may be laid out after the structure that points to it, so the
        // layout pass writes 0 and the link pass puts in the address.
        const bool late =
            Is(link, "PREV") || Is(link, "NEXT") || Is(link, "CHILD") || Is(link, "LAST") || Is(link, "NAME");
        if (!late && !Is(link, "FILE") && !Is(link, "DATA")) {
            SetFailed();
            return -1;
        }
        if (Is(link, "DATA")) {
            const AtrAttribute* buf = instance->FindAttribute(name);
            const bool has = buf && buf->GetType() == LW_VARIANT_BUF && buf->GetBuffer();
            const uint32_t length = has ? buf->GetBufferSize() : 0;
            if (pass == kSize) {
                // The size pass reserves the padded length and the layout pass moves m_dataCursor
                // on by the same amount, so the two must round alike: 10 bytes at alignment 32
                // take 32 in both. Only the first slot of an array points to the buffer.
                m_dataBytes += Align(length, m_alignment);
            } else if (pass == kLayout) {
                for (int i = 0; i < count; ++i) {
                    Reference(at + uint32_t(4 * i), 0);
                }
                if (has && length > 0) {
                    std::memcpy(m_work.data() + m_dataArea + m_dataCursor, buf->GetBuffer(), length);
                    if (!Reference(at, m_dataArea + m_dataCursor)) {
                        SetFailed();
                        return -1;
                    }
                    m_dataCursor += Align(length, m_alignment);
                }
            }
            return bytes;
        }
        if (Is(link, "FILE")) {
            // The files: of child m, or of the first `count` children of m for an array.
            for (int i = 0; i < count; ++i) {
                const AtrNode* holder = values ? (n == 1 ? values : values->ChildAt(i)) : nullptr;
                if (pass == kLayout) {
                    Reference(at + uint32_t(4 * i), 0);
                }
                if (!holder || pass == kLink || holder->TestFlags(ATR_NODE_NO_FILE) ||
                    instance->TestFlags(ATR_NODE_NO_FILE)) {
                    continue; // no file, or a placeholder: the reference stays 0
                }
                const char* file = Text(holder, "ATRC_FILE");
                if (!file) {
                    Error(ATR_MSG_NO_INSTANCE, "ATRC_NAME");
                    return -1;
                }
                // The first call, in the size pass, registers the file and its size; in the layout
                // pass the same path finds that record, whose offset Compile has filled in by
                // then.
                const int32_t index = FileIndex(AtrExpandPath(file).GetText());
                if (index < 0) {
                    return -1;
                }
                if (pass == kLayout &&
                    !Reference(at + uint32_t(4 * i), m_fileArea + m_fileRecords[size_t(index)].offset)) {
                    SetFailed();
                    return -1;
                }
            }
            return bytes;
        }
        // Links to other structures, filled once every address is known.
        if (pass == kLayout) {
            for (int i = 0; i < count; ++i) {
                Reference(at + uint32_t(4 * i), 0);
            }
        } else if (pass == kLink) {
            const AtrNode* target = nullptr;
            const char* own = instance->GetName();
            // PREV accepts only the sibling directly before, while NEXT and CHILD go on to the
            // first node with the instance's own name that is not ignored. LAST takes the final
            // such node in the parameter array. A link without a match stays 0.
            if (Is(link, "PREV")) {
                const AtrNode* p = instance->GetPrev();
                target = p && Is(p->GetName(), own) && !Ignored(p) ? p : nullptr;
            } else if (Is(link, "NEXT")) {
                for (const AtrNode* s = instance->GetNext(); s && !target; s = s->GetNext()) {
                    target = Is(s->GetName(), own) && !Ignored(s) ? s : nullptr;
                }
            } else if (Is(link, "CHILD")) {
                for (const AtrNode* c = instance->GetFirstChild(); c && !target; c = c->GetNext()) {
                    target = Is(c->GetName(), own) && !Ignored(c) ? c : nullptr;
                }
            } else if (Is(link, "LAST")) {
                if (const AtrNode* list = AtrFindParamArray(instance)) {
                    for (const AtrNode* c = list->GetFirstChild(); c; c = c->GetNext()) {
                        target = Is(c->GetName(), own) && !Ignored(c) ? c : target;
                    }
                }
            } else if (n == 1) {
                target = ChildByAtrcName(instance, name);
            } else {
                target = values;
            }
            uint32_t address = Address(target);
            uint32_t step = 0;
            if (n != 1 && Is(link, "NAME") && target) {
                // Elements one after another from the first laid-out child of the block.
                const AtrNode* first = nullptr;
                for (const AtrNode* c = target->GetFirstChild(); c && !first; c = c->GetNext()) {
                    first = c->GetCompiledAddress() ? c : nullptr;
                }
                if (!address && first) {
                    address = Address(first);
                }
                // The spacing is measured once, between the first two elements, and used for the
                // whole array, so the elements must be evenly spaced. With the first at 64 and the
                // second at 84 the step is 20, and three slots get 64, 84 and 104. Without a
                // laid-out second element the step is 0 and only slot 0 is filled.
                if (first && first->GetNext() && first->GetNext()->GetCompiledAddress()) {
                    step = Address(first->GetNext()) - Address(first);
                }
            }
            for (int i = 0; i < count; ++i) {
                const uint32_t value = address && (i == 0 || step) ? address + uint32_t(i) * step : 0;
                if (!Reference(at + uint32_t(4 * i), value)) {
                    SetFailed();
                    return -1;
                }
                // The other kinds of link have a single target, so the remaining slots keep the 0
                // from the layout pass.
                if (!Is(link, "NAME") || n == 1) {
                    break;
                }
            }
        }
        return bytes;
    }

    if (Is(type, "DATA_SIZE")) {
        const char* target = Text(def, "target");
        if (!target) {
            SetFailed();
            return -1;
        }
        if (pass == kLayout) {
            const AtrAttribute* buf = instance->FindAttribute(target);
            // This is the buffer's own length, without the padding added behind it in the data
            // area.
            WriteInt(at, buf ? buf->GetBufferSize() : 0, size);
        }
        return size;
    }
    if (Is(type, "FILE_INDEX")) {
        // The missing attribute is caught in the size pass, so the layout pass below can expand
        // the path without asking again.
        if (pass == kSize && !Text(instance, "ATRC_FILE")) {
            Error("%s", ATR_MSG_NO_FILE_NAME);
            return -1;
        }
        if (pass == kLayout) {
            const bool placeholder = instance->TestFlags(ATR_NODE_NO_FILE) != 0;
            const LwString path = AtrExpandPath(Text(instance, "ATRC_FILE"));
            // These files go into the separate list in m_files, not into the image's file area,
            // and the structure holds only their index.
            const int index = m_files->AddFile(path.GetText(), -1, placeholder);
            if (index < 0) {
                Error(ATR_MSG_NO_FILE, path.GetText());
                return -1;
            }
            // Kept for a FILE_SIZE member of the same structure, which therefore has to come after
            // this one in the template.
            m_fileSize = Align(m_files->EntrySize(index), m_alignment);
            WriteInt(at, uint32_t(index), size);
        }
        return size;
    }
    if (Is(type, "FILE_SIZE")) {
        if (pass == kLayout) {
            WriteInt(at, m_fileSize, size);
            if (Is(instance->GetName(), "LwFileData")) {
                // Changes the instance tree itself as well as the image.
                instance->SetUIntAttribute("uSize", m_fileSize);
            }
        }
        return size;
    }
    if (Is(type, "ARRAY_SIZE")) {
        if (pass == kLayout) {
            const char* of = Text(def, "array");
            const AtrNode* node = of ? instance->FindChild(of) : nullptr;
            node = node ? node : (of ? ChildByAtrcName(instance, of) : nullptr);
            uint32_t count = 0;
            // An explicit ATRC_ARRAY_SIZE wins over counting. Otherwise children flagged as
            // ignored or skipped are left out, so five children with one ignored give 4. A node
            // that is not found gives 0.
            if (const AtrAttribute* fixed = node ? node->FindAttribute("ATRC_ARRAY_SIZE") : nullptr) {
                count = uint32_t(fixed->GetInt());
            } else if (node) {
                for (const AtrNode* c = node->GetFirstChild(); c; c = c->GetNext()) {
                    count += c->TestFlags(ATR_NODE_IGNORE | ATR_NODE_SKIP) ? 0 : 1;
                }
            }
            WriteInt(at, count, size);
        }
        return size;
    }

    // A nested structure of another template.
    const AtrNode* nested = FindTemplate(type);
    if (!nested) {
        SetFailed();
        return -1;
    }
    if (n != 1) {
        if (pass == kSize && !values) {
            Error(ATR_MSG_NO_ARRAY_NODE, name);
            return -1;
        }
        return 0; // the elements are structures of their own in the walk
    }
    AtrNode* child = const_cast<AtrNode*>(ChildNamedWithAtrcName(instance, type, name));
    if (!child) {
        Error(ATR_MSG_NO_STRUCTURE, type, name);
        return -1;
    }
    // Tells Walk that this child already has its place inside its parent; without the flag Walk
    // would lay it out a second time as a structure of its own.
    child->SetFlagWord(child->GetFlags() | ATR_NODE_PLACED);
    return Structure(child, nested, at, pass);
}

// Lays the members out one behind another and returns their total size, or -1. No padding is
// added, so the template must carry its own: a one-byte member directly before a string in a
// word-aligned structure puts the reference at offset 1, which Reference refuses.
int AtrCompiler::Structure(AtrNode* instance, const AtrNode* templ, uint32_t at, Pass pass) {
    if (pass == kLayout) {
        instance->SetCompiledAddress(m_work.data() + at);
        // Starts at 0 for each structure, so a size left by an earlier one is not written here.
        m_fileSize = 0;
    }
    uint32_t offset = 0;
    for (const AtrNode* def = templ->GetFirstChild(); def; def = def->GetNext()) {
        if (def->TestFlags(ATR_NODE_DECL | ATR_NODE_COMMENT)) {
            continue;
        }
        const int bytes = Member(instance, def, at + offset, pass);
        if (bytes < 0 || IsFailed()) {
            return -1;
        }
        offset += uint32_t(bytes);
    }
    return int(offset);
}

// Visits a node before its children, so a parent has marked its nested structures as placed by the
// time they are reached. An ignored node drops out with everything below it. A skipped node, or
// one without a template, takes no space itself, but its children are still visited.
bool AtrCompiler::Walk(AtrNode* node, Pass pass) {
    if (node->TestFlags(ATR_NODE_IGNORE | ATR_NODE_DECL | ATR_NODE_COMMENT)) {
        return true;
    }
    if (node->TestFlags(ATR_NODE_PLACED)) {
        // Cleared on each visit because Member sets the flag again in the next pass.
        node->SetFlagWord(node->GetFlags() & ~ATR_NODE_PLACED);
    } else if (!node->TestFlags(ATR_NODE_SKIP)) {
        if (node->GetName()[0] == '\0') {
            SetFailed();
            return false;
        }
        if (const AtrNode* templ = FindTemplate(node->GetName())) {
            const int size = Structure(node, templ, m_cursor, pass);
            if (size < 0) {
                return false;
            }
            m_cursor += uint32_t(size);
            // Checked after each structure, so the size pass stops an oversized tree before memory
            // is taken for it.
            if (m_cursor > kMaxImage) {
                SetFailed();
                return false;
            }
        }
    }
    for (AtrNode* c = node->GetFirstChild(); c; c = c->GetNext()) {
        if (!Walk(c, pass)) {
            return false;
        }
    }
    return true;
}

namespace {

// Run before a compile and after most failures, so that no node keeps an address into a buffer
// that is about to be replaced or freed, or a placed flag from a walk that stopped halfway.
void ClearAddresses(AtrNode* node) {
    node->SetCompiledAddress(nullptr);
    node->SetFlagWord(node->GetFlags() & ~ATR_NODE_PLACED);
    for (AtrNode* c = node->GetFirstChild(); c; c = c->GetNext()) {
        ClearAddresses(c);
    }
}

// Keeps each node's distance from the start of the buffer while changing the buffer. `from` has to
// be the base the addresses were made with.
void MoveAddresses(AtrNode* node, const uint8_t* from, uint8_t* to) {
    if (node->GetCompiledAddress()) {
        node->SetCompiledAddress(to + (static_cast<const uint8_t*>(node->GetCompiledAddress()) - from));
    }
    for (AtrNode* c = node->GetFirstChild(); c; c = c->GetNext()) {
        MoveAddresses(c, from, to);
    }
}

} // namespace

// Returns 1 with the image ready, or 0. The alignment must be a power of two from 4 to 4096. The
// previous image is freed before the arguments are checked, so even a refused call discards it.
int AtrCompiler::Compile(AtrNode* instances, const AtrNode* templates, bool scramble, uint32_t alignment) {
    if (m_image) {
        LwkFreeData(m_image, __FILE__, __LINE__);
        m_image = nullptr;
    }
    m_imageSize = 0;
    m_error.Clear();
    if (!instances || !templates || !m_files || alignment < 4 || (alignment & (alignment - 1)) ||
        alignment > 4096) {
        SetFailed();
        return 0;
    }
    // Lets the same compiler be used again after a failed run.
    ClearFlags(LWK_BASE_FAILED);
    delete m_files;
    m_files = new LwkFileList();
    if (!m_files) {
        SetFailed();
        return 0;
    }
    m_templates = templates;
    m_alignment = alignment;
    m_refs.clear();
    m_strings.clear();
    m_fileRecords.clear();
    m_stringBytes = m_dataBytes = m_fileBytes = 0;
    ClearAddresses(instances);

    // Structures start behind the header, which grows with the alignment: 32 bytes at alignment
    // 32, 64 at 64.
    const uint32_t header = Align(32, alignment);
    m_cursor = header;
    m_work.assign(header, 0);
    if (!Walk(instances, kSize)) {
        ClearAddresses(instances);
        return 0;
    }
    // The areas follow the structures in the order strings, data, files, each starting on an
    // aligned offset. At alignment 32, 20 bytes of structures end at 52, so strings start at 64; 5
    // bytes of strings end at 69, so data starts at 96.
    m_stringArea = Align(m_cursor, alignment);
    m_dataArea = Align(m_stringArea + m_stringBytes, alignment);
    m_fileArea = Align(m_dataArea + m_dataBytes, alignment);
    // Summed in 64 bits so that the total cannot wrap around. The four alignments cover the
    // padding of the three area starts and the payload end, each of which adds less than one
    // alignment.
    if (uint64_t(m_cursor) + m_stringBytes + m_dataBytes + m_fileBytes + 4 * uint64_t(alignment) >
        kMaxImage) {
        SetFailed();
        ClearAddresses(instances);
        return 0;
    }
    const uint32_t payload_end = Align(m_fileArea + m_fileBytes, alignment);
    // From here until MoveAddresses the buffer must not be resized, because the nodes will hold
    // pointers into it. The zero fill also supplies the terminators of the strings copied below,
    // which are copied without them, and the padding between areas.
    m_work.assign(payload_end, 0);
    for (const StringRecord& t : m_strings) {
        std::memcpy(m_work.data() + m_stringArea + t.offset, t.text.GetText(), size_t(t.text.GetLength()));
    }
    // Files take their places in the order of first use, then are read.
    uint32_t file_cursor = 0;
    for (FileRecord& f : m_fileRecords) {
        f.offset = file_cursor;
        file_cursor += f.size;
    }
    for (FileRecord& f : m_fileRecords) {
        if (!ReadFile(f)) {
            ClearAddresses(instances);
            return 0;
        }
    }
    // Back to the same start as the size pass, so each structure lands where its size was counted.
    m_cursor = header;
    m_dataCursor = 0;
    if (!Walk(instances, kLayout)) {
        ClearAddresses(instances);
        return 0;
    }
    m_cursor = header;
    // Runs only after the whole layout pass, because a link may lead to a structure further on.
    if (!Walk(instances, kLink)) {
        ClearAddresses(instances);
        return 0;
    }

    // The final image: header, payload, the offset list and the end chunk.
    const uint32_t data_size = payload_end - header;
    LwkChunkSetTag(m_work.data(), ATR_IMAGE_TAG);
    std::memcpy(m_work.data() + 4, &data_size, 4);
    std::memcpy(m_work.data() + 8, &header, 4);
    // The key is stored in the header, which lies outside the range given to AtrScramble, so it
    // can still be read from the finished image.
    if (scramble) {
        const uint32_t key = uint32_t(LwkRandomI(255));
        const uint32_t one = 1;
        std::memcpy(m_work.data() + 16, &one, 4);
        std::memcpy(m_work.data() + 28, &key, 4);
    }
    // The list is sized on the work buffer first, because the image can be allocated only once its
    // full length is known.
    uint32_t list_bytes = 4;
    {
        LwkPofControl sizer(m_work.data());
        for (uint32_t at : m_refs) {
            sizer.Add(m_work.data() + at);
        }
        sizer.Prepare();
        list_bytes = m_refs.empty() ? 4 : sizer.GetListSize();
    }
    // Each chunk header takes 32 bytes. With the payload ending at 96, a list of 4 bytes and
    // alignment 32, the list ends at 132, rounded up to 160, and the end chunk brings the total to
    // 192.
    const uint32_t pof_end = Align(payload_end + 32 + list_bytes, alignment);
    const uint32_t total = pof_end + 32;
    auto* image = static_cast<uint8_t*>(LwkAllocData(total, 32, __FILE__, __LINE__));
    if (!image) {
        Error("%s", ATR_MSG_NO_MEMORY);
        ClearAddresses(instances);
        return 0;
    }
    std::memset(image, 0, total);
    std::memcpy(image, m_work.data(), payload_end);
    LwkPofControl pof(image);
    for (uint32_t at : m_refs) {
        pof.Add(image + at);
    }
    pof.Prepare();
    // With no references the chunk is built by hand; its list is then a single word holding 4.
    if (m_refs.empty()) {
        LwkChunkInit(image + payload_end);
        LwkChunkSetTag(image + payload_end, LWK_CHUNK_TAG_POF0);
        const uint32_t four = 4;
        std::memcpy(image + payload_end + 32, &four, 4);
    } else if (pof.GetListSize() != list_bytes || !pof.WriteChunk(image + payload_end)) {
        LwkFreeData(image, __FILE__, __LINE__);
        Error("%s", ATR_MSG_NO_MEMORY);
        ClearAddresses(instances);
        return 0;
    }
    // The size takes in the padding, so that stepping over the chunk leads exactly to the end
    // chunk: 160 - 96 - 32 gives 32 in the example above.
    LwkChunkSetDataSize(image + payload_end, pof_end - payload_end - 32);
    LwkChunkWriteEnd(image + pof_end);
    if (scramble) {
        AtrScramble(image + header, data_size, uint8_t(image[28]));
    }
    // Must come before m_work is released, since its base address is needed to work out the
    // offsets.
    MoveAddresses(instances, m_work.data(), image);
    m_work.clear();
    m_work.shrink_to_fit();
    m_image = image;
    m_imageSize = total;
    if (m_files->GetCount() > 0 && !m_files->Build()) {
        // Error returns false, so a failed Build makes the result 0, although the image is already
        // held by the compiler.
        return Error("%s", ATR_MSG_NO_MEMORY) ? 1 : 0;
    }
    return 1;
}

// Compiles at alignment 32 and saves the image under the expanded path. `error` may be null and is
// filled only when the compile fails; a failed save shows only in the result. The image is freed
// before returning, so the compiled addresses in `instances` must not be used afterwards.
int AtrCompileFile(AtrNode* instances, const AtrNode* templates, const char* path, uint32_t tag,
                   LwString* error, bool scramble) {
    AtrCompiler* compiler = new AtrCompiler();
    if (!compiler) {
        return 0;
    }
    int result = 0;
    if (compiler->Compile(instances, templates, scramble, 32)) {
        auto* image = const_cast<uint8_t*>(compiler->GetImage());
        // A tag of 0 keeps the one Compile wrote.
        if (tag) {
            LwkChunkSetTag(image, tag);
        }
        result = AtrSaveWholeFile(AtrExpandPath(path).GetText(), image, compiler->GetImageSize());
    } else if (error) {
        error->Assign(compiler->GetError());
    }
    delete compiler;
    return result;
}
