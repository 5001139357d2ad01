/*
 * Turns scenes, crop tables and packs into tagged binary blocks, and fills the same classes
 * through a few small builders. Each public writer walks its object in a fixed order and appends
 * the fields to one byte buffer; a value that does not fit its field clears a flag while the walk
 * goes on. The flag is looked at once, at the end, where a failed buffer becomes an empty vector
 * and a good one gets its header. A pack holds finished blocks whole, so one empty inner image
 * empties the pack.
 */
#include "utility/tessaly/ts_writer.h"

#include <cstring>
#include <string>

namespace Tessaly {

namespace {

// Fields follow one another without padding or names, so the order of the calls in each method is
// the format itself. Numbers are copied as they lie in memory, in the byte order of the machine.
class Writer {
public:
    bool ok = true;
    std::vector<uint8_t> bytes;

    void Raw(const void* data, size_t size) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void S32(int32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void Color(CColor c) { Raw(&c, 4); }
    // An n out of range is still written, cut to its low 16 bits (65,536 goes out as 0); the
    // cleared flag is what keeps those bytes from reaching a caller.
    void Count(int32_t n) {
        if (n < 0 || n > 0xFFFF) {
            ok = false;
        }
        U16(static_cast<uint16_t>(n));
    }
    void Text(const std::string& text) {
        U8('S');
        U8('>');
        // Clamped before the cast, so that a huge size cannot wrap into a valid count: anything
        // above 65,535 arrives as 65,536 and fails in Count.
        Count(static_cast<int32_t>(text.size() > 0x10000 ? 0x10000 : text.size()));
        Raw(text.data(), text.size());
    }
    // The overload follows the key type of the track. Each form is four bytes, so a key takes 17
    // in any track: kind 1, value 4, frame 4, two slopes 8.
    void Value(float v) { F32(v); }
    void Value(int32_t v) { S32(v); }
    void Value(CColor v) { Color(v); }

    template <typename T>
    void Track(const CKeyFrameT<T>& track) {
        U8(track.GetWrap());
        Count(track.GetCount());
        for (int32_t i = 0; i < track.GetCount(); ++i) {
            const TKey<T>& key = *track.GetKey(i);
            U8(static_cast<uint8_t>(static_cast<int8_t>(key.kind)));
            Value(key.value);
            S32(key.frame);
            F32(key.startSlope);
            F32(key.endSlope);
        }
    }
    void Cast(const CCast& c) {
        S32(c.id);
        F32(c.x);
        F32(c.y);
        F32(c.scaleX);
        F32(c.scaleY);
        F32(c.rotation);
        F32(c.pivotX);
        F32(c.pivotY);
        S32(c.flags);
        for (int32_t v : c.user) {
            S32(v);
        }
        S32(c.faceId);
        S32(c.reserved0);
        S32(c.firstChild);
        S32(c.nextSibling);
        S32(c.reserved1);
    }
    void Face(const CFace& f) {
        U8(static_cast<uint8_t>(static_cast<int8_t>(f.kind)));
        U8(f.drawn ? 1 : 0);
        S32(f.width);
        S32(f.height);
        S32(f.initialCropList);
        S32(f.initialCrop);
        S32(f.drawFlags);
        S32(f.id);
        Color(f.color);
        for (CColor c : f.corners) {
            Color(c);
        }
        S32(f.drawFlags);
        Text(f.text[0]);
        Text(f.text[1]);
        Count(f.patterns.GetCount());
        for (int32_t i = 0; i < f.patterns.GetCount(); ++i) {
            const CPattern& p = *f.patterns.GetPattern(i);
            // These ids bypass Count and need their own range check: -1 would otherwise be cut to
            // 65,535 and pass for another id.
            if (p.cropListId < 0 || p.cropListId > 0xFFFF || p.cropId < 0 || p.cropId > 0xFFFF) {
                ok = false;
            }
            U16(static_cast<uint16_t>(p.cropListId));
            U16(static_cast<uint16_t>(p.cropId));
        }
    }
    void Motion(const CMotion& m) {
        S32(m.castId);
        Track(m.x);
        Track(m.y);
        Track(m.rotation);
        Track(m.scaleX);
        Track(m.scaleY);
        Track(m.color);
        Track(m.hide);
        Track(m.pattern);
        for (const CKeyFrameColor& c : m.corners) {
            Track(c);
        }
        for (const CKeyFrameInt& u : m.user) {
            Track(u);
        }
    }
    void Crops(const CTexCrops& crops) {
        Count(crops.GetCount());
        for (int32_t i = 0; i < crops.GetCount(); ++i) {
            const CCropList& list = *crops.GetCropList(i);
            Count(list.GetCount());
            S32(list.GetId());
            // A std::string must not be built from null, so a list without a name writes the same
            // bytes as one with an empty name.
            Text(list.GetName() != nullptr ? list.GetName() : "");
            for (int32_t k = 0; k < list.GetCount(); ++k) {
                const CCrop& crop = *list.GetCrop(k);
                S32(crop.id);
                F32(crop.rect.left);
                F32(crop.rect.top);
                F32(crop.rect.right);
                F32(crop.rect.bottom);
            }
        }
    }
};

// Even an empty payload gets a header, so an empty vector from here can only mean failure.
std::vector<uint8_t> Finish(const char* tag, const Writer& w) {
    return w.ok ? WriteDataBlock(tag, w.bytes) : std::vector<uint8_t>();
}

} // namespace

std::vector<uint8_t> WriteDataBlock(const char* tag, const std::vector<uint8_t>& payload, int32_t header) {
    // The length check keeps the tag inside its four bytes; a longer one would run into the header
    // value at offset 8.
    if (payload.size() > size_t(kMaxPayloadSize) || std::strlen(tag) > 4) {
        return {};
    }
    std::vector<uint8_t> image(size_t(kBlockHeaderSize), 0);
    std::memcpy(image.data(), "DBLK", 4);
    // The image starts zeroed and only the characters are copied, so a shorter tag is padded with
    // zeros.
    std::memcpy(image.data() + 4, tag, std::strlen(tag));
    std::memcpy(image.data() + 8, &header, 4);
    const int32_t size = static_cast<int32_t>(payload.size());
    std::memcpy(image.data() + 12, &size, 4);
    image.insert(image.end(), payload.begin(), payload.end());
    return image;
}

// Families come first, each with its casts and then its faces, and the banks follow. A scene with
// neither writes two zero counts: a payload of 4 bytes, an image of 20.
std::vector<uint8_t> WriteScene(const CScene& scene) {
    Writer w;
    w.Count(scene.GetFamilyCount());
    for (int32_t f = 0; f < scene.GetFamilyCount(); ++f) {
        const CFamily& family = *scene.GetFamily(f);
        const CCastList& casts = family.GetCastList();
        w.Count(casts.GetCount());
        for (int32_t i = 0; i < casts.GetCount(); ++i) {
            w.Cast(*casts.GetCast(i));
        }
        const CFaceList& faces = family.GetFaceList();
        w.Count(faces.GetCount());
        for (int32_t i = 0; i < faces.GetCount(); ++i) {
            w.Face(*faces.GetFace(i));
        }
    }
    w.Count(scene.GetAnimBankCount());
    for (int32_t b = 0; b < scene.GetAnimBankCount(); ++b) {
        const CAnimBank& bank = *scene.GetAnimBank(b);
        w.Count(bank.GetCount());
        w.S32(bank.GetStoredFrameCount());
        for (int32_t m = 0; m < bank.GetCount(); ++m) {
            w.Motion(*bank.GetMotion(m));
        }
    }
    return Finish("SCNE", w);
}

std::vector<uint8_t> WriteTexCrops(const CTexCrops& crops) {
    Writer w;
    w.Crops(crops);
    return Finish("TEXC", w);
}

std::vector<uint8_t> WriteScenePack(const CScenePack& pack) {
    const int32_t count = pack.GetEntryCount();
    if (count < 1 || count > kMaxPackEntries) {
        return {};
    }
    Writer w;
    w.S32(count);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t kind = pack.GetEntryKind(i);
        const std::vector<uint8_t> data =
            kind == kPackCrops ? WriteTexCrops(pack.GetCrops()) : WriteScene(*pack.GetScene(i));
        // An inner writer has already refused its content; going on would store an entry without a
        // block.
        if (data.empty()) {
            return {};
        }
        w.U8('P');
        w.U8('>');
        // The size includes the inner block's own 16-byte header, so a 4-byte payload is stored as
        // 20.
        w.S32(static_cast<int32_t>(data.size()));
        w.S32(kind);
        w.Text(pack.GetEntryName(i) != nullptr ? pack.GetEntryName(i) : "");
        w.Raw(data.data(), data.size());
    }
    return Finish("TSPK", w);
}

int32_t AddCast(CFamily& family, const CCast& cast) { return family.GetCastList().Append(cast); }

int32_t AddQuadFace(CFamily& family, int32_t id, int32_t width, int32_t height, std::initializer_list<CPattern> patterns,
                    int32_t drawFlags) {
    CFace face;
    face.kind = kFaceQuad;
    face.drawn = true;
    face.width = width;
    face.height = height;
    face.id = id;
    face.drawFlags = drawFlags;
    for (const CPattern& p : patterns) {
        face.patterns.Append(p);
    }
    return family.GetFaceList().Append(face);
}

// The reference is to the motion held by the bank, not to the local one, so tracks filled through
// it end up in the bank.
CMotion& AddMotion(CAnimBank& bank, int32_t castId) {
    CMotion motion;
    motion.castId = castId;
    return *bank.GetMotion(bank.Append(motion));
}

// With n = 3 the keys are 0, 1 and 2, each with its own frame number as value; n of 0 or less adds
// none.
void SetPictureSelector(CKeyFrameInt& pattern, int32_t n) {
    pattern.Allocate(0);
    for (int32_t k = 0; k < n; ++k) {
        pattern.AddKey(k, k, kKeyStep);
    }
}

// The result is the position in the table, which may differ from `id`. Crop ids are positions in
// `rects`: the third rectangle gets id 2.
int32_t AddCropList(CTexCrops& crops, int32_t id, const char* name, const std::vector<CRect>& rects) {
    CCropList list;
    list.SetId(id);
    list.SetName(name);
    for (size_t k = 0; k < rects.size(); ++k) {
        list.Append(CCrop{static_cast<int32_t>(k), rects[k]});
    }
    return crops.Append(list);
}

} // namespace Tessaly
