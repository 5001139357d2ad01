// The in-memory cell-sprite data: scenes (families of casts and faces, and animation banks of
// key-frame tracks), texture crop tables and packs of both, each loading itself from a data block.
// A failed load keeps what was read so far; counts always equal the array sizes. Lookups answer
// none, -1 or the all-zero rectangle outside their range. Objects own their arrays and texts.
// Not thread safe.
#pragma once

#include "utility/tessaly/ts_data_block.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tessaly {

// A rectangle on a texture: left, top, right, bottom.
struct CRect {
    float left, top, right, bottom;
};
inline bool operator==(const CRect& x, const CRect& y) {
    return x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom;
}

// Interpolation kinds of a key.
enum : int32_t { kKeyLinear = 1, kKeyStep = 2, kKeyHermite = 3 };

// Cast flags.
enum : int32_t {
    kCastRelativePosition = 0x1,
    kCastInheritRotation = 0x2,
    kCastInheritScale = 0x4,
    kCastInheritColor = 0x8,
    kCastInheritVisibility = 0x10,
};

// Face kind drawn as a textured quad.
constexpr int32_t kFaceQuad = 2;

class CTSData {
public:
    virtual ~CTSData() = default;
    virtual bool Load(CCustomDataBlock& block);
};

class CTSDataList : public CTSData {
public:
    int32_t GetCount() const { return m_count; }
    virtual void Allocate(int32_t count);
    virtual void Free();

protected:
    int32_t m_count = 0;
};

// A list whose elements are `T`; Allocate frees first and makes `count` default elements.
template <typename T>
class CTSArray : public CTSDataList {
public:
    void Allocate(int32_t count) override {
        Free();
        m_count = count > 0 ? count : 0;
        m_items.assign(static_cast<size_t>(m_count), T());
    }
    void Free() override { m_items.clear(); }
    // Appends an element (builders); its index.
    int32_t Append(const T& item) {
        m_items.push_back(item);
        m_count = static_cast<int32_t>(m_items.size());
        return m_count - 1;
    }
    const T* GetAt(int32_t index) const {
        return index >= 0 && index < static_cast<int32_t>(m_items.size()) ? &m_items[size_t(index)] : nullptr;
    }
    T* GetAt(int32_t index) {
        return index >= 0 && index < static_cast<int32_t>(m_items.size()) ? &m_items[size_t(index)] : nullptr;
    }

protected:
    std::vector<T> m_items;
};

template <typename T>
struct TKey {
    T value;
    int32_t kind;
    int32_t frame;
    float startSlope;
    float endSlope;
};

template <typename T>
class CKeyFrameT : public CTSArray<TKey<T>> {
public:
    bool Load(CCustomDataBlock& block) override;
    uint8_t GetWrap() const { return m_wrap; }
    void SetWrap(uint8_t wrap) { m_wrap = wrap; }
    const TKey<T>* GetKey(int32_t index) const { return this->GetAt(index); }
    int32_t AddKey(int32_t frame, T value, int32_t kind = kKeyLinear, float startSlope = 0.0f, float endSlope = 0.0f) {
        return this->Append(TKey<T>{value, kind, frame, startSlope, endSlope});
    }

protected:
    // Applies the wrap rule to frame `f`.
    float WrapFrame(float f) const;
    uint8_t m_wrap = 0;
};

class CKeyFrameFloat : public CKeyFrameT<float> {
public:
    // False (output untouched) without keys.
    bool Evaluate(float* out, float frame) const;
};

class CKeyFrameColor : public CKeyFrameT<CColor> {
public:
    bool Evaluate(CColor* out, float frame) const;
};

class CTexCrops;
class CPatternList;

class CKeyFrameInt : public CKeyFrameT<int32_t> {
public:
    bool Evaluate(int32_t* out, float frame) const;
    // The track's values index `patterns`; writes the picked crop's rectangle and the index of
    // its crop list in `crops`.
    bool EvaluatePattern(CRect* rect, int32_t* cropList, const CTexCrops* crops, const CPatternList* patterns,
                         float frame) const;
};

struct CPattern {
    int32_t cropListId;
    int32_t cropId;
};

class CPatternList : public CTSArray<CPattern> {
public:
    bool Load(CCustomDataBlock& block) override;
    const CPattern* GetPattern(int32_t index) const { return GetAt(index); }
};

struct CCrop {
    int32_t id;
    CRect rect;
};

class CCropList : public CTSArray<CCrop> {
public:
    bool Load(CCustomDataBlock& block) override;
    void Free() override;
    int32_t GetId() const { return m_id; }
    void SetId(int32_t id) { m_id = id; }
    // Null without a name.
    const char* GetName() const { return m_name.empty() ? nullptr : m_name.c_str(); }
    void SetName(const char* name) { m_name = name != nullptr ? name : ""; }
    // The all-zero rectangle for an index out of range or an absent id.
    const CRect& GetRect(int32_t index) const;
    const CRect& GetRectById(int32_t id) const;
    const CCrop* GetCrop(int32_t index) const { return GetAt(index); }

private:
    int32_t m_id = 0;
    std::string m_name;
};

class CTexCrops : public CTSArray<CCropList> {
public:
    bool Load(CCustomDataBlock& block) override;
    CTexCrops() = default;
    // Loads a "TEXC" image of `size` bytes; the image is not kept.
    CTexCrops(const void* image, size_t size);
    const CCropList* GetCropList(int32_t index) const { return GetAt(index); }
    CCropList* GetCropList(int32_t index) { return GetAt(index); }
    // The first list with `id`; none when absent.
    const CCropList* FindCropList(int32_t id) const;
    int32_t FindCropListIndex(int32_t id) const;
};

struct CCast {
    int32_t id = 0;
    float x = 0.0f, y = 0.0f;
    float scaleX = 1.0f, scaleY = 1.0f;
    float rotation = 0.0f;
    float pivotX = 0.0f, pivotY = 0.0f;
    int32_t flags = 0;
    int32_t user[3] = {0, 0, 0};
    int32_t faceId = 0;
    int32_t reserved0 = 0;
    int32_t firstChild = -1;
    int32_t nextSibling = -1;
    int32_t reserved1 = 0;
};

class CCastList : public CTSArray<CCast> {
public:
    bool Load(CCustomDataBlock& block) override;
    const CCast* GetCast(int32_t index) const { return GetAt(index); }
    CCast* GetCast(int32_t index) { return GetAt(index); }
    int32_t FindCastIndex(int32_t id) const;
};

class CFace : public CTSData {
public:
    bool Load(CCustomDataBlock& block) override;

    int32_t kind = 0;
    bool drawn = false;
    int32_t width = 0, height = 0;
    int32_t initialCropList = -1;
    int32_t initialCrop = -1;
    int32_t drawFlags = 0;
    CColor color = {255, 255, 255, 255};
    CColor corners[4] = {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}};
    int32_t id = 0;
    std::string text[2];
    CPatternList patterns;
};

class CFaceList : public CTSArray<CFace> {
public:
    bool Load(CCustomDataBlock& block) override;
    const CFace* GetFace(int32_t index) const { return GetAt(index); }
    CFace* GetFace(int32_t index) { return GetAt(index); }
    int32_t FindFaceIndex(int32_t id) const;
};

class CFamily : public CTSData {
public:
    bool Load(CCustomDataBlock& block) override;
    const CFaceList& GetFaceList() const { return m_faces; }
    CFaceList& GetFaceList() { return m_faces; }
    const CCastList& GetCastList() const { return m_casts; }
    CCastList& GetCastList() { return m_casts; }

private:
    CFaceList m_faces;
    CCastList m_casts;
};

// The tracks of one cast within one animation bank.
class CMotion : public CTSData {
public:
    bool Load(CCustomDataBlock& block) override;

    CKeyFrameFloat x, y, rotation, scaleX, scaleY;
    CKeyFrameColor color;
    CKeyFrameInt hide;
    CKeyFrameInt pattern;
    CKeyFrameColor corners[4];
    CKeyFrameInt user[3];
    int32_t castId = 0;
};

class CAnimBank : public CTSArray<CMotion> {
public:
    bool Load(CCustomDataBlock& block) override;
    // The stored frame count, 300 when it is 0.
    int32_t GetFrameCount() const { return m_frameCount == 0 ? 300 : m_frameCount; }
    int32_t GetStoredFrameCount() const { return m_frameCount; }
    void SetFrameCount(int32_t count) { m_frameCount = count; }
    const CMotion* GetMotion(int32_t index) const { return GetAt(index); }
    CMotion* GetMotion(int32_t index) { return GetAt(index); }
    // The motion of cast `castId`; none when absent.
    const CMotion* FindMotion(int32_t castId) const;

private:
    int32_t m_frameCount = 0;
};

class CScene : public CTSData {
public:
    CScene() = default;
    // Loads a "SCNE" image of `size` bytes; the image is not kept.
    CScene(const void* image, size_t size);
    bool Load(CCustomDataBlock& block) override;
    void Free();

    int32_t GetFamilyCount() const { return static_cast<int32_t>(m_families.size()); }
    const CFamily* GetFamily(int32_t index) const;
    CFamily* GetFamily(int32_t index);
    int32_t GetAnimBankCount() const { return static_cast<int32_t>(m_banks.size()); }
    const CAnimBank* GetAnimBank(int32_t index) const;
    CAnimBank* GetAnimBank(int32_t index);
    // Builders.
    int32_t AddFamily();
    int32_t AddAnimBank(int32_t frameCount);

private:
    std::vector<CFamily> m_families;
    std::vector<CAnimBank> m_banks;
};

// Entry kinds of a pack.
enum : int32_t { kPackCrops = 0x1111, kPackScene = 0x2222 };
constexpr int32_t kMaxPackEntries = 1024;

// One crop table and several named scenes.
class CScenePack : public CTSData {
public:
    CScenePack() = default;
    // Loads a "TSPK" image of `size` bytes; the image is not kept.
    CScenePack(const void* image, size_t size);
    bool Load(CCustomDataBlock& block) override;
    void Clear();

    int32_t GetEntryCount() const { return static_cast<int32_t>(m_scenes.size()); }
    const CScene* GetScene(int32_t index) const;
    const char* GetEntryName(int32_t index) const;
    int32_t GetEntryKind(int32_t index) const;
    // The scene of the first of entries 1 .. count - 1 named `name` (ASCII case ignored).
    const CScene* FindScene(const char* name) const;
    const CTexCrops& GetCrops() const { return m_crops; }
    CTexCrops& GetCrops() { return m_crops; }
    // Builders: entry `kind` named `name`; for a scene entry, its copy of `scene`.
    void AddEntry(int32_t kind, const char* name, const CScene* scene);

private:
    CTexCrops m_crops;
    std::vector<CScene> m_scenes;
    std::vector<std::string> m_names;
    std::vector<int32_t> m_kinds;
};

} // namespace Tessaly
