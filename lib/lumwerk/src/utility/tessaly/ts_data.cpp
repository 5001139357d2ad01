/*
 * Reads animated scenes from tagged binary blocks and evaluates their keyframe tracks at a given
 * frame. A pack splits into entries, each opened as its own block and loaded as a scene or as the
 * pack's crop lists; a scene holds families of casts and faces, then banks of motions made of
 * tracks. Loaders consume a block front to back, so the order of reads is the format, and a failed
 * load can leave an object partly filled. Evaluation wraps the frame, finds the surrounding keys
 * and blends them; pattern tracks also look up rectangles through pattern and crop lists.
 */
#include "utility/tessaly/ts_data.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace Tessaly {

namespace {

// Lives at file scope because the rectangle getters return references; a local fallback would
// dangle.
const CRect kZeroRect = {0.0f, 0.0f, 0.0f, 0.0f};

bool TagIs(const CCustomDataBlock& block, const char* tag) {
    // Four tag characters plus the terminator that strcmp needs.
    char text[5];
    return block.GetTag(text) && std::strcmp(text, tag) == 0;
}

// The overload is picked by the key's value type, which lets one CKeyFrameT<T>::Load serve every
// track; a new value type needs its own overload here.
bool ReadValue(CCustomDataBlock& block, float* out) { return block.ReadF32(out, 1); }
bool ReadValue(CCustomDataBlock& block, int32_t* out) { return block.ReadS32(out, 1); }
bool ReadValue(CCustomDataBlock& block, CColor* out) { return block.ReadColor(out, 1); }

// Reads a string into `out`; a length of 0 leaves it as it was.
bool ReadText(CCustomDataBlock& block, std::string* out) {
    // ReadString hands over an array that this function owns, hence the delete[] once the text is
    // copied.
    char* text = nullptr;
    if (!block.ReadString(&text)) {
        return false;
    }
    if (text != nullptr) {
        *out = text;
        delete[] text;
    }
    return true;
}

// u16 count, Allocate, then each element's Load, stopping at the first failure.
template <typename List>
bool LoadCountedList(CCustomDataBlock& block, List& list) {
    uint16_t count = 0;
    if (!block.ReadU16(&count, 1)) {
        return false;
    }
    // The elements must exist before the loop, since each one loads itself in place. On a failure
    // the list keeps its full length, with the later elements unread.
    list.Allocate(count);
    for (int32_t i = 0; i < count; ++i) {
        if (!list.GetAt(i)->Load(block)) {
            return false;
        }
    }
    return true;
}

// Straight line through both keys. From 10 to 20 over 20 frames, t0 = 5 gives 10 * 5 / 20 + 10 =
// 12.5. A duration of 0 would divide by zero.
float Interpolate(float start, float end, float t0, float duration) { return (end - start) * t0 / duration + start; }

// Cubic through both values with the given slope at each end. Slopes are per frame, so they are
// scaled by the duration to match s, which runs from 0 to 1. At s = 0 the result is start; at s =
// 1 the a and b terms cancel and 3d - 2d leaves start + d, which is end.
float Hermite(float start, float end, float t0, float duration, float startSlope, float endSlope) {
    const float s = t0 / duration;
    const float a = startSlope * duration;
    const float b = endSlope * duration;
    const float d = end - start;
    return start + s * (a + s * (3.0f * d - 2.0f * a - b + s * (a + b - 2.0f * d)));
}

// Truncates toward zero; values beyond the integer range saturate (NaN gives 0).
int32_t TruncateToInt(float value) {
    // Only NaN differs from itself; it has to go first, as it would fail both range tests below
    // and reach the cast.
    if (!(value == value)) {
        return 0;
    }
    // 2147483520 is the largest float below 2^31, so whatever passes this test fits the cast,
    // which is undefined for values out of range.
    if (value >= 2147483520.0f) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// Keeps the low 8 bits instead of clamping: 300 becomes 44 and -1 becomes 255. Going through
// uint32_t makes the negative case well defined.
uint8_t ColorChannel(float value) { return static_cast<uint8_t>(static_cast<uint32_t>(TruncateToInt(value)) & 0xFFu); }

CColor InterpolateColor(CColor start, CColor end, float t0, float duration) {
    return CColor{ColorChannel(Interpolate(start.r, end.r, t0, duration)),
                  ColorChannel(Interpolate(start.g, end.g, t0, duration)),
                  ColorChannel(Interpolate(start.b, end.b, t0, duration)),
                  ColorChannel(Interpolate(start.a, end.a, t0, duration))};
}

// How a scan over sorted keys ends at a frame.
struct Segment {
    int32_t start; // -1: before the first key (use key 0); == end: past the last key
    int32_t end;
};

// The first key later than `f` ends the scan; a start key whose kind `accepts` refuses is passed
// over as if the later key had not matched.
template <typename Key, typename Accept>
Segment Scan(const Key* keys, int32_t count, float f, Accept accepts) {
    // With keys at 0, 10 and 20, frame 5 gives {0, 1}, frame 20 gives {2, 2} and frame -1 gives
    // {-1, 0}. A frame equal to a key starts at that key, and of several keys on one frame the
    // last becomes the start. The list must not be empty: a count of 0 would yield {-1, -1} and
    // send callers to a key 0 that isn't there, so they test the count first.
    for (int32_t i = 0; i < count; ++i) {
        if (static_cast<float>(keys[i].frame) > f) {
            if (i == 0) {
                return Segment{-1, 0};
            }
            if (accepts(keys[i - 1].kind)) {
                return Segment{i - 1, i};
            }
        }
    }
    return Segment{count - 1, count - 1};
}

} // namespace

// Base behaviour: loading consumes nothing and succeeds, and the list operations below do nothing.
bool CTSData::Load(CCustomDataBlock&) { return true; }
void CTSDataList::Allocate(int32_t) {}
void CTSDataList::Free() {}

template <typename T>
bool CKeyFrameT<T>::Load(CCustomDataBlock& block) {
    // Old keys go before anything is read, so a failed header leaves no stale track behind. The
    // keys are stored in block order without sorting, while Scan relies on ascending frames.
    this->Free();
    this->m_count = 0;
    uint8_t wrap = 0;
    uint16_t count = 0;
    if (!block.ReadBytes(&wrap, 1) || !block.ReadU16(&count, 1)) {
        return false;
    }
    this->Allocate(count);
    m_wrap = wrap;
    for (int32_t i = 0; i < count; ++i) {
        TKey<T>& key = *this->GetAt(i);
        // Read as a signed byte, so 0xFF is stored as -1 rather than 255.
        int8_t kind = 0;
        bool ok = block.ReadBytes(reinterpret_cast<uint8_t*>(&kind), 1);
        key.kind = kind;
        // The read stands left of && so that it runs even after an earlier failure; swapping the
        // operands would skip the remaining fields of the key.
        ok = ReadValue(block, &key.value) && ok;
        ok = block.ReadS32(&key.frame, 1) && ok;
        ok = block.ReadF32(&key.startSlope, 1) && ok;
        ok = block.ReadF32(&key.endSlope, 1) && ok;
        if (!ok) {
            return false;
        }
    }
    return true;
}

template <typename T>
float CKeyFrameT<T>::WrapFrame(float f) const {
    const int32_t count = this->GetCount();
    // Wrapping needs a span between two keys; with fewer, the frame passes through and Scan
    // settles on the single key.
    if (!m_wrap || count < 2) {
        return f;
    }
    const int32_t first = this->GetAt(0)->frame;
    const int32_t last = this->GetAt(count - 1)->frame;
    // Only frames beyond the last key wrap, so the last key itself is still reached: f == last is
    // returned unchanged. The negated comparison also sends NaN out here.
    if (!(f > static_cast<float>(last)) || last <= 0) {
        return f;
    }
    // Widened to 64 bits because the distance between two int32 frames can exceed the int32 range.
    const int64_t period = int64_t(last) - first;
    if (period <= 0) {
        return f;
    }
    // first + fraction + (whole frames mod period), the remainder taking the sign of the offset.
    const float offset = f - static_cast<float>(first);
    // Splitting off the fraction lets fmod work on whole numbers, which double holds exactly here.
    // With first = 10, last = 30 and f = 55.5, the offset is 45.5, 45 mod 20 is 5, and the result
    // is 10 + 0.5 + 5 = 15.5. Frame 50 lands on 10, the first key.
    const float whole = std::trunc(offset);
    return static_cast<float>(first) + (offset - whole) +
           static_cast<float>(std::fmod(double(whole), double(period)));
}

// The template's member functions are defined in this source file, so other sources can link only
// against the types instantiated here.
template class CKeyFrameT<float>;
template class CKeyFrameT<int32_t>;
template class CKeyFrameT<CColor>;

namespace {

// Float and int tracks: linear, step and Hermite.
template <typename Out, typename Convert>
bool EvaluateNumeric(const TKey<Out>* keys, int32_t count, float f, Out* out, Convert convert) {
    // The kind of the start key alone decides how the segment is evaluated; the end key supplies
    // just its value and frame.
    const Segment seg =
        Scan(keys, count, f, [](int32_t kind) { return kind == kKeyLinear || kind == kKeyStep || kind == kKeyHermite; });
    if (seg.start < 0) {
        *out = keys[0].value;
        return true;
    }
    if (seg.start == seg.end) {
        *out = keys[seg.end].value;
        return true;
    }
    const TKey<Out>& a = keys[seg.start];
    const TKey<Out>& b = keys[seg.end];
    const float t0 = f - static_cast<float>(a.frame);
    // When the first later key ends the scan, a.frame <= f < b.frame holds for sorted keys, so the
    // duration is positive and t0 stays below it.
    const float duration = static_cast<float>(b.frame - a.frame);
    const float va = static_cast<float>(a.value);
    const float vb = static_cast<float>(b.value);
    // Stored values are copied out directly and convert runs only on blended ones, so an int held
    // by a step or end key never loses digits through float.
    if (a.kind == kKeyStep) {
        *out = a.value;
    } else if (a.kind == kKeyLinear) {
        *out = convert(Interpolate(va, vb, t0, duration));
    } else {
        *out = convert(Hermite(va, vb, t0, duration, a.startSlope, a.endSlope));
    }
    return true;
}

} // namespace

bool CKeyFrameFloat::Evaluate(float* out, float frame) const {
    // With no keys the result is false and out is untouched, so a caller can preset its default
    // there.
    if (m_count <= 0) {
        return false;
    }
    return EvaluateNumeric(m_items.data(), m_count, WrapFrame(frame), out, [](float v) { return v; });
}

bool CKeyFrameInt::Evaluate(int32_t* out, float frame) const {
    if (m_count <= 0) {
        return false;
    }
    // Blended integers drop their fraction: halfway from 1 to 4 is 2.5, which gives 2.
    return EvaluateNumeric(m_items.data(), m_count, WrapFrame(frame), out, TruncateToInt);
}

bool CKeyFrameColor::Evaluate(CColor* out, float frame) const {
    if (m_count <= 0) {
        return false;
    }
    const float f = WrapFrame(frame);
    const TKey<CColor>* keys = m_items.data();
    // Colours have no Hermite blend, so such a start key is passed over. With just two keys at 0
    // (Hermite) and 10, frame 5 therefore yields the value of the key at 10.
    const Segment seg = Scan(keys, m_count, f, [](int32_t kind) { return kind == kKeyLinear || kind == kKeyStep; });
    if (seg.start < 0) {
        *out = keys[0].value;
    } else if (seg.start == seg.end) {
        *out = keys[seg.end].value;
    } else if (keys[seg.start].kind == kKeyStep) {
        *out = keys[seg.start].value;
    } else {
        const TKey<CColor>& a = keys[seg.start];
        const TKey<CColor>& b = keys[seg.end];
        *out = InterpolateColor(a.value, b.value, f - static_cast<float>(a.frame), static_cast<float>(b.frame - a.frame));
    }
    return true;
}

// Treats the key values as indices into the pattern list. A pattern names a crop list and a crop
// by id; the outputs are the crop's rectangle and the position of its list within crops.
bool CKeyFrameInt::EvaluatePattern(CRect* rect, int32_t* cropList, const CTexCrops* crops,
                                   const CPatternList* patterns, float frame) const {
    if (m_count <= 0 || crops == nullptr || patterns == nullptr) {
        return false;
    }
    const float f = WrapFrame(frame);
    const TKey<int32_t>* keys = m_items.data();
    const Segment seg = Scan(keys, m_count, f, [](int32_t kind) {
        return kind == kKeyLinear || kind == kKeyStep || kind == kKeyHermite;
    });
    // A single pattern: its crop list's index and the crop's rectangle.
    auto pick = [&](int32_t index) {
        // A missing pattern changes neither output. A missing crop list leaves the rectangle alone
        // and the list's id in cropList, since the index is written only after the lookup
        // succeeds.
        const CPattern* pattern = patterns->GetPattern(index);
        if (pattern == nullptr) {
            return;
        }
        *cropList = pattern->cropListId;
        const CCropList* list = crops->FindCropList(pattern->cropListId);
        if (list == nullptr) {
            return;
        }
        *rect = list->GetRectById(pattern->cropId);
        *cropList = crops->FindCropListIndex(pattern->cropListId);
    };
    if (seg.start < 0) {
        pick(keys[0].value);
        // True is returned whether or not pick found a pattern, unlike the branch past the last
        // key, which returns false for a missing one.
        return true;
    }
    if (seg.start == seg.end) {
        const CPattern* pattern = patterns->GetPattern(keys[seg.end].value);
        if (pattern == nullptr) {
            return false;
        }
        *cropList = pattern->cropListId;
        if (const CCropList* list = crops->FindCropList(pattern->cropListId)) {
            *rect = list->GetRectById(pattern->cropId);
        }
        *cropList = crops->FindCropListIndex(pattern->cropListId);
        return true;
    }
    const TKey<int32_t>& a = keys[seg.start];
    const TKey<int32_t>& b = keys[seg.end];
    if (a.kind == kKeyStep) {
        pick(a.value);
        return true;
    }
    // Blending needs the patterns and crop lists of both keys. If one is missing the function
    // still returns true, but the rectangle keeps the caller's value.
    const CPattern* from = patterns->GetPattern(a.value);
    if (from == nullptr) {
        return true;
    }
    *cropList = from->cropListId;
    const CPattern* to = patterns->GetPattern(b.value);
    if (to == nullptr) {
        return true;
    }
    const CCropList* fromList = crops->FindCropList(from->cropListId);
    const CCropList* toList = crops->FindCropList(to->cropListId);
    if (fromList == nullptr || toList == nullptr) {
        return true;
    }
    // An id that isn't in its list gives the zero rectangle, so the blend then runs from or toward
    // zeros. Both references point into the lists or at kZeroRect and stay valid through the
    // blend.
    const CRect& r0 = fromList->GetRectById(from->cropId);
    const CRect& r1 = toList->GetRectById(to->cropId);
    const float t0 = f - static_cast<float>(a.frame);
    const float duration = static_cast<float>(b.frame - a.frame);
    // Each edge is blended on its own, with the slopes of the start key shared by all four. The
    // start key's crop list is reported for the whole segment, even if the end pattern uses
    // another.
    auto blend = [&](float v0, float v1) {
        return a.kind == kKeyLinear ? Interpolate(v0, v1, t0, duration)
                                    : Hermite(v0, v1, t0, duration, a.startSlope, a.endSlope);
    };
    *rect = CRect{blend(r0.left, r1.left), blend(r0.top, r1.top), blend(r0.right, r1.right),
                  blend(r0.bottom, r1.bottom)};
    *cropList = crops->FindCropListIndex(from->cropListId);
    return true;
}

bool CPatternList::Load(CCustomDataBlock& block) {
    uint16_t count = 0;
    if (!block.ReadU16(&count, 1)) {
        return false;
    }
    // Sizes m_items for the indexed writes below.
    Allocate(count);
    for (int32_t i = 0; i < count; ++i) {
        uint16_t pair[2] = {0, 0};
        if (!block.ReadU16(pair, 2)) {
            return false;
        }
        m_items[size_t(i)] = CPattern{pair[0], pair[1]};
    }
    return true;
}

void CCropList::Free() {
    CTSArray<CCrop>::Free();
    // ReadText leaves the string alone when the stored length is 0, so without this a reload could
    // keep the previous name.
    m_name.clear();
}

bool CCropList::Load(CCustomDataBlock& block) {
    Free();
    m_count = 0;
    uint16_t count = 0;
    // The id sits between the count and the name, ahead of the crops.
    if (!block.ReadU16(&count, 1) || !block.ReadS32(&m_id, 1)) {
        return false;
    }
    Allocate(count);
    if (!ReadText(block, &m_name)) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        CCrop& crop = m_items[size_t(i)];
        float values[4] = {0, 0, 0, 0};
        if (!block.ReadS32(&crop.id, 1) || !block.ReadF32(values, 4)) {
            return false;
        }
        crop.rect = CRect{values[0], values[1], values[2], values[3]};
    }
    return true;
}

// Looks up by position, whereas GetRectById searches for the stored id; the two numbers need not
// agree.
const CRect& CCropList::GetRect(int32_t index) const {
    const CCrop* crop = GetAt(index);
    return crop != nullptr ? crop->rect : kZeroRect;
}

const CRect& CCropList::GetRectById(int32_t id) const {
    // Linear search; with duplicate ids the first crop wins.
    for (const CCrop& crop : m_items) {
        if (crop.id == id) {
            return crop.rect;
        }
    }
    return kZeroRect;
}

CTexCrops::CTexCrops(const void* image, size_t size) {
    CDirectDataBlock block;
    // A constructor has no result to return, so a failed open or load goes unreported here; call
    // Load directly where the outcome matters.
    if (block.Open(image, size)) {
        Load(block);
    }
}

bool CTexCrops::Load(CCustomDataBlock& block) {
    // Contents are released before the tag is checked, so a block with another tag still costs the
    // old data.
    Free();
    m_count = 0;
    if (!TagIs(block, "TEXC")) {
        return false;
    }
    return LoadCountedList(block, *this);
}

const CCropList* CTexCrops::FindCropList(int32_t id) const {
    const int32_t index = FindCropListIndex(id);
    return index >= 0 ? GetAt(index) : nullptr;
}

// Maps an id to a position, with -1 for an unknown id; FindCropList relies on that sign to return
// null.
int32_t CTexCrops::FindCropListIndex(int32_t id) const {
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].GetId() == id) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

namespace {

// CCast is a plain record; its loader lives beside the list's.
bool LoadCast(CCustomDataBlock& block, CCast& cast) {
    // Every field is read even after a failure, with the outcomes gathered in ok, so the reads
    // must keep the order of the stored record.
    bool ok = block.ReadS32(&cast.id, 1);
    float pair[2] = {0, 0};
    ok = block.ReadFloatPair(pair, 1) && ok;
    cast.x = pair[0];
    cast.y = pair[1];
    // Cleared between uses so that values of the previous pair can't carry over into the next
    // fields.
    pair[0] = pair[1] = 0;
    ok = block.ReadFloatPair(pair, 1) && ok;
    cast.scaleX = pair[0];
    cast.scaleY = pair[1];
    ok = block.ReadF32(&cast.rotation, 1) && ok;
    pair[0] = pair[1] = 0;
    ok = block.ReadFloatPair(pair, 1) && ok;
    cast.pivotX = pair[0];
    cast.pivotY = pair[1];
    ok = block.ReadS32(&cast.flags, 1) && ok;
    ok = block.ReadS32(cast.user, 3) && ok;
    ok = block.ReadS32(&cast.faceId, 1) && ok;
    ok = block.ReadS32(&cast.reserved0, 1) && ok;
    ok = block.ReadS32(&cast.firstChild, 1) && ok;
    ok = block.ReadS32(&cast.nextSibling, 1) && ok;
    ok = block.ReadS32(&cast.reserved1, 1) && ok;
    return ok;
}

} // namespace

bool CCastList::Load(CCustomDataBlock& block) {
    uint16_t count = 0;
    if (!block.ReadU16(&count, 1)) {
        return false;
    }
    Allocate(count);
    for (int32_t i = 0; i < count; ++i) {
        if (!LoadCast(block, m_items[size_t(i)])) {
            return false;
        }
    }
    return true;
}

// Returns the position in the list, or -1; the first cast wins if ids repeat.
int32_t CCastList::FindCastIndex(int32_t id) const {
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].id == id) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}


bool CFace::Load(CCustomDataBlock& block) {
    int8_t storedKind = 0;
    bool ok = block.ReadBytes(reinterpret_cast<uint8_t*>(&storedKind), 1);
    kind = storedKind;
    uint8_t flag = 0;
    ok = block.ReadBytes(&flag, 1) && ok;
    drawn = flag != 0;
    int32_t size[2] = {0, 0};
    ok = block.ReadIntPair(size, 1) && ok;
    width = size[0];
    height = size[1];
    ok = block.ReadS32(&initialCropList, 1) && ok;
    ok = block.ReadS32(&initialCrop, 1) && ok;
    ok = block.ReadS32(&drawFlags, 1) && ok;
    ok = block.ReadS32(&id, 1) && ok;
    ok = block.ReadColor(&color, 1) && ok;
    ok = block.ReadColor(corners, 4) && ok;
    ok = block.ReadS32(&drawFlags, 1) && ok;
    // Both texts and the pattern list vary in length, so where each one begins is known only once
    // the one before it has been read.
    ok = ReadText(block, &text[0]) && ok;
    ok = ReadText(block, &text[1]) && ok;
    ok = patterns.Load(block) && ok;
    return ok;
}

bool CFaceList::Load(CCustomDataBlock& block) { return LoadCountedList(block, *this); }

int32_t CFaceList::FindFaceIndex(int32_t id) const {
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].id == id) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// The faces follow directly after the casts. The short circuit matters: if the casts fail, the
// position is not at the faces and they are not attempted.
bool CFamily::Load(CCustomDataBlock& block) { return m_casts.Load(block) && m_faces.Load(block); }

bool CMotion::Load(CCustomDataBlock& block) {
    // The tracks are stored back to back with no offsets, so this sequence can't be rearranged.
    // Each Load is called even after a failure, and one failed track makes the whole motion fail.
    bool ok = block.ReadS32(&castId, 1);
    ok = x.Load(block) && ok;
    ok = y.Load(block) && ok;
    ok = rotation.Load(block) && ok;
    ok = scaleX.Load(block) && ok;
    ok = scaleY.Load(block) && ok;
    ok = color.Load(block) && ok;
    ok = hide.Load(block) && ok;
    ok = pattern.Load(block) && ok;
    for (CKeyFrameColor& corner : corners) {
        ok = corner.Load(block) && ok;
    }
    for (CKeyFrameInt& value : user) {
        ok = value.Load(block) && ok;
    }
    return ok;
}

bool CAnimBank::Load(CCustomDataBlock& block) {
    uint16_t count = 0;
    if (!block.ReadU16(&count, 1) || !block.ReadS32(&m_frameCount, 1)) {
        return false;
    }
    Allocate(count);
    for (int32_t i = 0; i < count; ++i) {
        if (!m_items[size_t(i)].Load(block)) {
            return false;
        }
    }
    return true;
}

const CMotion* CAnimBank::FindMotion(int32_t castId) const {
    // The pointer refers to an element of this bank, so it must not be kept across a reload.
    for (const CMotion& motion : m_items) {
        if (motion.castId == castId) {
            return &motion;
        }
    }
    return nullptr;
}

CScene::CScene(const void* image, size_t size) {
    CDirectDataBlock block;
    if (block.Open(image, size)) {
        Load(block);
    }
}

void CScene::Free() {
    m_families.clear();
    m_banks.clear();
}

bool CScene::Load(CCustomDataBlock& block) {
    Free();
    if (!TagIs(block, "SCNE")) {
        return false;
    }
    uint16_t count = 0;
    if (!block.ReadU16(&count, 1)) {
        return false;
    }
    // Sized once before loading, so each family is filled in place and needs no copy. If one
    // fails, the list keeps its full length and the banks stay empty.
    m_families.resize(count);
    for (CFamily& family : m_families) {
        if (!family.Load(block)) {
            return false;
        }
    }
    count = 0;
    if (!block.ReadU16(&count, 1)) {
        return false;
    }
    m_banks.resize(count);
    for (CAnimBank& bank : m_banks) {
        if (!bank.Load(block)) {
            return false;
        }
    }
    return true;
}

const CFamily* CScene::GetFamily(int32_t index) const {
    return index >= 0 && index < GetFamilyCount() ? &m_families[size_t(index)] : nullptr;
}
CFamily* CScene::GetFamily(int32_t index) {
    return index >= 0 && index < GetFamilyCount() ? &m_families[size_t(index)] : nullptr;
}
const CAnimBank* CScene::GetAnimBank(int32_t index) const {
    return index >= 0 && index < GetAnimBankCount() ? &m_banks[size_t(index)] : nullptr;
}
CAnimBank* CScene::GetAnimBank(int32_t index) {
    return index >= 0 && index < GetAnimBankCount() ? &m_banks[size_t(index)] : nullptr;
}

// Returns an index rather than a pointer, because an index stays right as more families are added.
int32_t CScene::AddFamily() {
    m_families.emplace_back();
    return GetFamilyCount() - 1;
}

int32_t CScene::AddAnimBank(int32_t frameCount) {
    m_banks.emplace_back();
    m_banks.back().SetFrameCount(frameCount);
    return GetAnimBankCount() - 1;
}

CScenePack::CScenePack(const void* image, size_t size) {
    CDirectDataBlock block;
    if (block.Open(image, size)) {
        Load(block);
    }
}

// The three lists run in parallel, one slot per entry, and must be emptied together. The crop
// lists in m_crops are not part of this and stay until another crops entry is loaded.
void CScenePack::Clear() {
    m_scenes.clear();
    m_names.clear();
    m_kinds.clear();
}

bool CScenePack::Load(CCustomDataBlock& block) {
    // Tag and count are checked before Clear, so a block refused at this stage leaves the current
    // pack intact.
    if (!TagIs(block, "TSPK")) {
        return false;
    }
    // Starts at the entry count wherever the caller left the read position.
    block.Seek(0);
    int32_t count = 0;
    if (!block.ReadS32(&count, 1) || count < 1 || count > kMaxPackEntries) {
        return false;
    }
    Clear();
    m_scenes.resize(size_t(count));
    m_names.resize(size_t(count));
    m_kinds.assign(size_t(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        // Each entry is read twice: a first look takes just the marker and size so the buffer can
        // be allocated, then the position returns here and the whole entry is read in order.
        const int32_t at = block.GetPosition();
        uint8_t marker[2] = {0, 0};
        int32_t dataSize = 0;
        if (!block.ReadBytes(marker, 2) || marker[0] != 'P' || marker[1] != '>' || !block.ReadS32(&dataSize, 1)) {
            return false;
        }
        // An upper bound only, because the kind and name also lie in these bytes. With a payload
        // of 100 and a position of 10 after the size, rest is 90 and a size of 91 is refused
        // before allocation; the ReadBytes below settles the exact fit.
        const int32_t rest = block.GetPayloadSize() - block.GetPosition();
        block.Seek(at);
        if (dataSize < 0 || dataSize > rest) {
            return false;
        }
        // The extra byte keeps the array non-empty for a data size of 0. The nothrow form turns a
        // failed allocation into the null tested below instead of an exception.
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(dataSize) + 1]);
        if (buffer == nullptr) {
            return false;
        }
        int32_t kind = 0;
        bool ok = block.ReadBytes(marker, 2) && block.ReadS32(&dataSize, 1) && block.ReadS32(&kind, 1) &&
                  ReadText(block, &m_names[size_t(i)]) && block.ReadBytes(buffer.get(), dataSize);
        if (!ok) {
            return false;
        }
        m_kinds[size_t(i)] = kind;
        // The entry block and its buffer last for one pass of the loop, so the loaded objects must
        // hold their own copies of what they keep.
        CDirectDataBlock entry;
        if (kind == kPackCrops) {
            // Crops go to the single m_crops, so a later crops entry replaces an earlier one. The
            // entry's slot in m_scenes stays an empty scene, which keeps indices equal across the
            // lists.
            ok = entry.Open(buffer.get(), size_t(dataSize)) && m_crops.Load(entry);
        } else if (kind == kPackScene) {
            ok = entry.Open(buffer.get(), size_t(dataSize)) && m_scenes[size_t(i)].Load(entry);
        } else {
            ok = false;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

const CScene* CScenePack::GetScene(int32_t index) const {
    return index >= 0 && index < GetEntryCount() ? &m_scenes[size_t(index)] : nullptr;
}

// Null means either an index out of range or an entry without a name.
const char* CScenePack::GetEntryName(int32_t index) const {
    if (index < 0 || index >= GetEntryCount() || m_names[size_t(index)].empty()) {
        return nullptr;
    }
    return m_names[size_t(index)].c_str();
}

int32_t CScenePack::GetEntryKind(int32_t index) const {
    // 0 is also what Load presets for each entry, so it doesn't tell a bad index from an entry
    // that was not reached.
    return index >= 0 && index < GetEntryCount() ? m_kinds[size_t(index)] : 0;
}

const CScene* CScenePack::FindScene(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    // The search begins at entry 1, so entry 0 can be fetched by index but not by name.
    for (int32_t i = 1; i < GetEntryCount(); ++i) {
        const std::string& entry = m_names[size_t(i)];
        // Equal lengths are required first, which also keeps name[c] within bounds in the loop
        // below.
        if (entry.size() != std::strlen(name)) {
            continue;
        }
        bool same = true;
        for (size_t c = 0; c < entry.size() && same; ++c) {
            // Folds only A to Z, independent of the locale: "Menu" matches "mENU", while bytes
            // outside that range must be identical.
            auto lower = [](char ch) { return (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch; };
            same = lower(entry[c]) == lower(name[c]);
        }
        if (same) {
            return &m_scenes[size_t(i)];
        }
    }
    return nullptr;
}

void CScenePack::AddEntry(int32_t kind, const char* name, const CScene* scene) {
    // The scene is copied, so the caller keeps its own. A null scene still adds an empty one, and
    // a null name an empty string, so the three lists grow in step.
    m_scenes.push_back(scene != nullptr ? *scene : CScene());
    m_names.emplace_back(name != nullptr ? name : "");
    m_kinds.push_back(kind);
}

} // namespace Tessaly
