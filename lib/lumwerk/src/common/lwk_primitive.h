// Primitives of the effect framework: the material record both kinds embed, the immediate-mode
// vertex batch in the device layer's per-frame scratch area (LwkDynamicPrimitive), the long-lived
// vertex batch on the object heap (LwkPrimitive) and the typed vertex accessors over the five
// vertex layouts of the device layer.
//
// Vertex layouts in 32-bit words: format 0 x y z colour; formats 1 and 2 x y z colour u v;
// formats 3 and 4 x y z nx ny nz colour u v.
//
// Drawing: kinds 0 (triangle list) and 1 (triangle strip) go through the model library's
// immediate path; the other kinds go through the device layer's list drawing under the same
// transforms. Both use the environment's current world matrix after the primitive's own, with an
// identity view: the camera reaches these draws through the environment's world matrix. The
// projection is the model library's current one, or for screen-space draws the device layer's
// screen matrix; the device's and the model library's transforms are restored afterwards. A
// draw hook (an essence whose Hook answers 1) replaces both paths by the device layer's list
// drawing under the device's own transforms, between the hook's Before and After.
//
// Not thread safe: primitives belong to the main thread.
#pragma once

#include "common/lwk_base.h"
#include "common/lwk_device.h"

#include <cstdint>

class LwkEssence;
class LwTextureList;
class LwkTextureState;

// Material record of primitives: four RGBA colours and the specular power.
class LwkMaterial : public LwkBase {
public:
    // Ambient (0.5, 0.5, 0.5, 1), diffuse (1, 1, 1, 1), specular (0.3, 0.3, 0.3, 1), emissive
    // (0, 0, 0, 1), power 0.
    LwkMaterial();
    ~LwkMaterial() override;
    // Copies the header's tag, flags and identifier, the colours and the power.
    LwkMaterial(const LwkMaterial& other);
    LwkMaterial& operator=(const LwkMaterial& other);

    float ambient[4];
    float diffuse[4];
    float specular[4];
    float emissive[4];
    float power;
};

// Options bits of both primitive classes. Dynamic: LWK_PRIM_SCREEN draws with the screen
// projection and an identity view. Static: LWK_PRIM_NO_NORMALS refuses the normal accessors.
constexpr uint32_t LWK_PRIM_SCREEN = 0x02;
constexpr uint32_t LWK_PRIM_NO_NORMALS = 0x02;
constexpr uint32_t LWK_PRIM_EMISSIVE = 0x04; // an emissive colour was set
constexpr uint32_t LWK_PRIM_SPECULAR = 0x08; // a specular colour was set

class LwkPrimitive;

// The state that every dynamic batch carries; the rest of the interface is LwkDynamicPrimitive's.
class LwkDynamicPrimitiveBase : public LwkBase {
public:
    LwkDynamicPrimitiveBase();
    ~LwkDynamicPrimitiveBase() override;

    virtual void SetStageTexture(uint32_t stage, LwTextureList* list, LwkTextureState* state) = 0;
    virtual void SetStageList(uint32_t stage, LwTextureList* list) = 0;
    virtual void SetBlendMode(int mode) = 0;
    virtual void SetSpare(int value) = 0;
    virtual void SetZWrite(int on) = 0;
    virtual void SetZTest(int on) = 0;
    virtual void SetZFunc(int func) = 0;
    virtual void SetAlphaTest(int on) = 0;
    virtual void SetColor(uint32_t colour) = 0;
    // Material emissive; sets LWK_PRIM_EMISSIVE.
    virtual void SetEmissive(float r, float g, float b, float a);
    // Material specular and power; sets LWK_PRIM_SPECULAR.
    virtual void SetSpecular(float r, float g, float b, float a, float power);
    // The essence is not owned; it is used as a hook only when its Hook answers 1.
    virtual void SetDrawHook(LwkEssence* hook);
    virtual int Begin(uint32_t format, uint32_t count, uint32_t reservedCount, uint32_t options, uint8_t kind,
                      const float* worldMatrix, uint8_t reservedByte) = 0;
    virtual uint32_t AddVertex(float x, float y, float z) = 0;
    virtual uint32_t AddVertexUV(float x, float y, float z, float u, float v) = 0;
    virtual uint32_t AddVertexColorUVXform(float x, float y, float z, uint32_t colour, float u, float v,
                                           const float* matrix) = 0;
    virtual uint32_t AddVertexColorUV(float x, float y, float z, uint32_t colour, float u, float v) = 0;
    virtual uint32_t AddVertexNormalUV(float x, float y, float z, float nx, float ny, float nz, float u,
                                       float v) = 0;
    virtual uint32_t AddVertexNormalColorUV(float x, float y, float z, float nx, float ny, float nz,
                                            uint32_t colour, float u, float v) = 0;
    virtual uint32_t AddVertex2D(float x, float y, float z) = 0;
    virtual uint32_t AddVertex2DUV(float x, float y, float z, float u, float v) = 0;
    virtual uint32_t AddVertex2DColorUV(float x, float y, float z, uint32_t colour, float u, float v) = 0;
    virtual void Draw() = 0;
    virtual void Reserved24(int a, int b);
    virtual void SetPointSize(float size);

    uint32_t TestOptions(uint32_t mask) const { return m_uOptions & mask; }
    void SetOptions(uint32_t mask) { m_uOptions |= mask; }
    float GetPointSize() const { return m_fPointSize; }
    const LwkMaterial& GetMaterial() const { return m_material; }
    LwkMaterial& GetMaterial() { return m_material; }
    LwkEssence* GetDrawHook() const { return m_pDrawHook; }

protected:
    uint32_t m_uOptions;
    float m_fPointSize;
    LwkMaterial m_material;
    LwkEssence* m_pDrawHook;
};

// Immediate-mode vertex batch. Begin takes room for `count` vertices in the device layer's
// scratch area, which lives until the device layer's EndFrame; the batch never grows. Every
// vertex writer answers the stride in bytes, or 0 and writes nothing: before a successful Begin,
// once `count` vertices are written, or when the batch's vertex has fewer words than it writes.
class LwkDynamicPrimitive : public LwkDynamicPrimitiveBase {
public:
    LwkDynamicPrimitive();
    ~LwkDynamicPrimitive() override;

    LwkDynamicPrimitive(const LwkDynamicPrimitive&) = delete;
    LwkDynamicPrimitive& operator=(const LwkDynamicPrimitive&) = delete;

    // Stage 0-2; others are ignored.
    void SetStageTexture(uint32_t stage, LwTextureList* list, LwkTextureState* state) override;
    void SetStageList(uint32_t stage, LwTextureList* list) override;
    void SetBlendMode(int mode) override { m_iBlendMode = mode; }
    void SetSpare(int value) override { m_iSpare = value; }
    void SetZWrite(int on) override { m_iZWrite = on; }
    void SetZTest(int on) override { m_iZTest = on; }
    void SetZFunc(int func) override { m_iZFunc = func; }
    void SetAlphaTest(int on) override { m_iAlphaTest = on; }
    // Colour of vertices written without one.
    void SetColor(uint32_t colour) override { m_uColor = colour; }
    // 1 when the batch can be written; 0 for a failed object or a full scratch area. The options
    // word is replaced; the matrix (null = identity) is not copied and must outlive Draw.
    int Begin(uint32_t format, uint32_t count, uint32_t reservedCount, uint32_t options, uint8_t kind,
              const float* worldMatrix, uint8_t reservedByte) override;
    // Format 0.
    uint32_t AddVertex(float x, float y, float z) override;
    // Formats 1 and 2.
    uint32_t AddVertexUV(float x, float y, float z, float u, float v) override;
    // As AddVertexColorUV with the position carried by the matrix (null: unchanged).
    uint32_t AddVertexColorUVXform(float x, float y, float z, uint32_t colour, float u, float v,
                                   const float* matrix) override;
    uint32_t AddVertexColorUV(float x, float y, float z, uint32_t colour, float u, float v) override;
    // Formats 3 and 4.
    uint32_t AddVertexNormalUV(float x, float y, float z, float nx, float ny, float nz, float u,
                               float v) override;
    uint32_t AddVertexNormalColorUV(float x, float y, float z, float nx, float ny, float nz, uint32_t colour,
                                    float u, float v) override;
    uint32_t AddVertex2D(float x, float y, float z) override;
    // Screen-space writers: x and y are moved by -0.5 to address pixel centres.
    uint32_t AddVertex2DUV(float x, float y, float z, float u, float v) override;
    uint32_t AddVertex2DColorUV(float x, float y, float z, uint32_t colour, float u, float v) override;
    // Sets the states and draws the vertices written since Begin; states only when there are none.
    void Draw() override;

    // Copies the source's vertices behind those written: with a matrix every capacity vertex of
    // the source, positions (and normals, without translation) transformed; without one the
    // source's draw range. Appends nothing (answering 0) before a successful Begin, for a source
    // of another format, or when the vertices would not fit in the batch; else answers the number
    // of vertices appended.
    uint32_t AppendPrimitive(const LwkPrimitive* source, const float* matrix);

    uint32_t GetVertexCount() const { return m_uVertexCount; }
    uint32_t GetFormat() const { return m_uFormat; }
    uint8_t GetKind() const { return m_uKind; }
    uint32_t GetColor() const { return m_uColor; }
    // First vertex of the batch; null before a successful Begin.
    void* GetStart() const { return m_pStart; }
    const LwkVertexList* GetVertexList() const { return &m_list; }

    // Separate alpha blending (enable, source factor, destination factor, operation); the owner
    // writes these directly.
    int m_separateAlpha[4];

private:
    // Room for one more vertex: the write position, or null when the batch is full or unbegun.
    uint32_t* NextVertex();

    uint32_t m_uFormat;
    uint8_t m_uKind;
    [[maybe_unused]] uint32_t m_uReserved;
    uint8_t m_uReservedByte;
    const float* m_pWorldMatrix;
    uint32_t m_uReservedCount;
    uint32_t m_uColor;
    uint32_t m_uVertexCount;
    uint32_t* m_pStart;
    uint32_t* m_pCursor;
    int m_iBlendMode;
    int m_iSpare;
    int m_iZWrite;
    int m_iZTest;
    int m_iZFunc;
    int m_iAlphaTest;
    LwkTextureState* m_pStageState[3];
    LwTextureList* m_pStageList[3];
    LwkVertexList m_list;
};

// Vertex accessors. Each operation takes a vertex index; setters at or beyond the list's capacity
// change nothing and getters there answer 0.0.
class LwkVertexAccessorP {
public:
    virtual ~LwkVertexAccessorP() = default;
    virtual void Reserved0(int a) = 0;
    virtual void Reserved1(int a, int b) = 0;
    virtual void Reserved2(int a, int b, int c, int d) = 0;
};

class LwkVertexAccessorPT {
public:
    virtual ~LwkVertexAccessorPT() = default;
    virtual void SetAllColors(uint32_t colour) = 0;
    virtual void SetPosition(uint32_t i, const float* v) = 0;
    virtual void SetPositionXYZ(uint32_t i, float x, float y, float z) = 0;
    virtual void SetUV(uint32_t i, float u, float v) = 0;
    virtual void SetVertex(uint32_t i, float x, float y, float z, float u, float v) = 0;
    virtual float GetX(uint32_t i);
    virtual float GetY(uint32_t i);
    virtual float GetZ(uint32_t i);
    virtual void SetX(uint32_t i, float x) = 0;
    virtual void SetY(uint32_t i, float y) = 0;
    virtual void SetZ(uint32_t i, float z) = 0;
    virtual void CopyVertex(uint32_t to, uint32_t from) = 0;
};

class LwkVertexAccessorPCT {
public:
    virtual ~LwkVertexAccessorPCT() = default;
    virtual void SetPosition(uint32_t i, const float* v) = 0;
    virtual void SetPositionXYZ(uint32_t i, float x, float y, float z) = 0;
    virtual void SetColor(uint32_t i, uint32_t colour) = 0;
    virtual void SetUV(uint32_t i, float u, float v) = 0;
    virtual void SetVertex(uint32_t i, float x, float y, float z, uint32_t colour, float u, float v) = 0;
    virtual float GetX(uint32_t i) = 0;
    virtual float GetY(uint32_t i) = 0;
    virtual float GetZ(uint32_t i) = 0;
    virtual void CopyVertex(uint32_t to, uint32_t from) = 0;
};

class LwkVertexAccessorPNT {
public:
    virtual ~LwkVertexAccessorPNT() = default;
    virtual void SetAllColors(uint32_t colour) = 0;
    virtual void SetPosition(uint32_t i, const float* v) = 0;
    virtual void SetPositionXYZ(uint32_t i, float x, float y, float z) = 0;
    virtual void SetNormal(uint32_t i, const float* n) = 0;
    virtual void SetNormalXYZ(uint32_t i, float x, float y, float z) = 0;
    virtual void SetUV(uint32_t i, float u, float v) = 0;
    virtual void SetVertex(uint32_t i, float x, float y, float z, float nx, float ny, float nz, float u,
                           float v) = 0;
    virtual float GetX(uint32_t i) = 0;
    virtual float GetY(uint32_t i) = 0;
    virtual float GetZ(uint32_t i) = 0;
    virtual void CopyVertex(uint32_t to, uint32_t from) = 0;
};

class LwkVertexAccessorPNCT {
public:
    virtual ~LwkVertexAccessorPNCT() = default;
    virtual void SetPosition(uint32_t i, const float* v) = 0;
    virtual void SetPositionXYZ(uint32_t i, float x, float y, float z) = 0;
    virtual void SetNormal(uint32_t i, const float* n) = 0;
    virtual void SetNormalXYZ(uint32_t i, float x, float y, float z) = 0;
    virtual void SetColor(uint32_t i, uint32_t colour) = 0;
    virtual void SetUV(uint32_t i, float u, float v) = 0;
    virtual float GetX(uint32_t i) = 0;
    virtual float GetY(uint32_t i) = 0;
    virtual float GetZ(uint32_t i) = 0;
    virtual void CopyVertex(uint32_t to, uint32_t from) = 0;
};

// The accessors over a device-layer vertex list. Bound with Bind; unbound accessors change nothing.
class LwkVertexAccessorP_DX : public LwkVertexAccessorP {
public:
    void Bind(LwkVertexList* list) { m_pList = list; }
    void Reserved0(int) override {}
    void Reserved1(int, int) override {}
    void Reserved2(int, int, int, int) override {}

private:
    LwkVertexList* m_pList = nullptr;
};

// Shared by the accessors with a data copy: vertex i of the bound list, or null at or beyond the
// capacity (or unbound).
class _lwkVertexWords {
public:
    void Bind(LwkVertexList* list);
    uint32_t* At(uint32_t i) const;
    float Get(uint32_t i, uint32_t word) const;
    void Set(uint32_t i, uint32_t word, float value) const;
    void SetWord(uint32_t i, uint32_t word, uint32_t value) const;
    void SetAllWords(uint32_t word, uint32_t value) const;
    void Copy(uint32_t to, uint32_t from) const;

protected:
    LwkVertexList* m_pList = nullptr;
    uint32_t* m_pData = nullptr;
};

class LwkVertexAccessorPT_DX : public LwkVertexAccessorPT, public _lwkVertexWords {
public:
    void SetAllColors(uint32_t colour) override;
    void SetPosition(uint32_t i, const float* v) override;
    void SetPositionXYZ(uint32_t i, float x, float y, float z) override;
    void SetUV(uint32_t i, float u, float v) override;
    void SetVertex(uint32_t i, float x, float y, float z, float u, float v) override;
    float GetX(uint32_t i) override;
    float GetY(uint32_t i) override;
    float GetZ(uint32_t i) override;
    void SetX(uint32_t i, float x) override;
    void SetY(uint32_t i, float y) override;
    void SetZ(uint32_t i, float z) override;
    void CopyVertex(uint32_t to, uint32_t from) override;
};

class LwkVertexAccessorPCT_DX : public LwkVertexAccessorPCT, public _lwkVertexWords {
public:
    void SetPosition(uint32_t i, const float* v) override;
    void SetPositionXYZ(uint32_t i, float x, float y, float z) override;
    void SetColor(uint32_t i, uint32_t colour) override;
    void SetUV(uint32_t i, float u, float v) override;
    void SetVertex(uint32_t i, float x, float y, float z, uint32_t colour, float u, float v) override;
    float GetX(uint32_t i) override;
    float GetY(uint32_t i) override;
    float GetZ(uint32_t i) override;
    void CopyVertex(uint32_t to, uint32_t from) override;

private:
    [[maybe_unused]] uint32_t m_uReserved = 0;
};

class LwkVertexAccessorPNT_DX : public LwkVertexAccessorPNT, public _lwkVertexWords {
public:
    void SetAllColors(uint32_t colour) override;
    void SetPosition(uint32_t i, const float* v) override;
    void SetPositionXYZ(uint32_t i, float x, float y, float z) override;
    void SetNormal(uint32_t i, const float* n) override;
    void SetNormalXYZ(uint32_t i, float x, float y, float z) override;
    void SetUV(uint32_t i, float u, float v) override;
    void SetVertex(uint32_t i, float x, float y, float z, float nx, float ny, float nz, float u,
                   float v) override;
    float GetX(uint32_t i) override;
    float GetY(uint32_t i) override;
    float GetZ(uint32_t i) override;
    void CopyVertex(uint32_t to, uint32_t from) override;

private:
    [[maybe_unused]] uint32_t m_uReserved = 0;
};

class LwkVertexAccessorPNCT_DX : public LwkVertexAccessorPNCT, public _lwkVertexWords {
public:
    void SetPosition(uint32_t i, const float* v) override;
    void SetPositionXYZ(uint32_t i, float x, float y, float z) override;
    void SetNormal(uint32_t i, const float* n) override;
    void SetNormalXYZ(uint32_t i, float x, float y, float z) override;
    void SetColor(uint32_t i, uint32_t colour) override;
    void SetUV(uint32_t i, float u, float v) override;
    float GetX(uint32_t i) override;
    float GetY(uint32_t i) override;
    float GetZ(uint32_t i) override;
    void CopyVertex(uint32_t to, uint32_t from) override;

private:
    [[maybe_unused]] uint32_t m_uReserved = 0;
};

// The state every static batch carries; the rest of the interface is LwkPrimitive's.
class LwkPrimitiveBase : public LwkBase {
public:
    explicit LwkPrimitiveBase(uint32_t options);
    ~LwkPrimitiveBase() override;

    virtual void SetStageTexture(uint32_t stage, LwTextureList* list, LwkTextureState* state) = 0;
    virtual void SetBlendMode(int mode) = 0;
    virtual void SetSpare(int value) = 0;
    virtual void SetZWrite(int on) = 0;
    virtual void SetZTest(int on) = 0;
    virtual void SetZFunc(int func) = 0;
    virtual void SetAlphaTest(int on) = 0;
    // A copy of the material; nothing for null.
    virtual void CopyMaterial(const LwkMaterial* material);
    virtual void SetEmissive(float r, float g, float b, float a);
    virtual void SetSpecular(float r, float g, float b, float a, float power);
    // Sets the range to draw (end -1 = the capacity) and answers the end used.
    virtual uint32_t SetDrawRange(uint32_t first, int32_t end) = 0;
    // The essence is not owned; it is used as a hook only when its Hook answers 1.
    virtual void SetDrawHook(LwkEssence* hook);
    // Device and library states for the following Draw; answers the hook's Before with a draw
    // hook, else 1 (0 for a failed primitive).
    virtual int ApplyStates() = 0;
    virtual void Reserved14();
    // Draws the draw range with the matrix (null = identity; not copied).
    virtual void Draw(const float* world, int reserved) = 0;
    // Draw with the screen projection and an identity view; both are restored afterwards.
    virtual void DrawScreen(const float* world, int reserved) = 0;
    // The accessor of the primitive's format, rebound to its list; null for another format.
    virtual LwkVertexAccessorP* GetAccessorP();
    virtual LwkVertexAccessorPT* GetAccessorPT();
    virtual LwkVertexAccessorPCT* GetAccessorPCT();
    virtual LwkVertexAccessorPNT* GetAccessorPNT();
    virtual LwkVertexAccessorPNCT* GetAccessorPNCT();
    virtual void Reserved22();

    uint32_t TestOptions(uint32_t mask) const { return m_uOptions & mask; }
    void SetOptions(uint32_t mask) { m_uOptions |= mask; }
    const LwkMaterial& GetMaterial() const { return m_material; }
    LwkEssence* GetDrawHook() const { return m_pDrawHook; }

protected:
    uint32_t m_uOptions;
    LwkMaterial m_material;
    LwkEssence* m_pDrawHook;
};

// Long-lived vertex batch: its vertices are allocated once on the object heap and edited in
// place through the accessors.
class LwkPrimitive : public LwkPrimitiveBase {
public:
    // The failed flag is set when there is no device layer or the vertices cannot be allocated.
    LwkPrimitive(uint32_t format, uint32_t vertexCount, uint32_t stageCount, uint8_t kind, uint32_t options);
    ~LwkPrimitive() override;

    LwkPrimitive(const LwkPrimitive&) = delete;
    LwkPrimitive& operator=(const LwkPrimitive&) = delete;

    void SetStageTexture(uint32_t stage, LwTextureList* list, LwkTextureState* state) override;
    void SetBlendMode(int mode) override { m_iBlendMode = mode; }
    void SetSpare(int value) override { m_iSpare = value; }
    void SetZWrite(int on) override { m_iZWrite = on; }
    void SetZTest(int on) override { m_iZTest = on; }
    void SetZFunc(int func) override { m_iZFunc = func; }
    void SetAlphaTest(int on) override { m_iAlphaTest = on; }
    uint32_t SetDrawRange(uint32_t first, int32_t end) override;
    int ApplyStates() override;
    void Draw(const float* world, int reserved) override;
    void DrawScreen(const float* world, int reserved) override;
    LwkVertexAccessorP* GetAccessorP() override;
    LwkVertexAccessorPT* GetAccessorPT() override;
    LwkVertexAccessorPCT* GetAccessorPCT() override;
    LwkVertexAccessorPNT* GetAccessorPNT() override;
    LwkVertexAccessorPNCT* GetAccessorPNCT() override;

    void SetStageList(uint32_t stage, LwTextureList* list);
    LwkVertexList* GetVertexList() { return &m_list; }
    const LwkVertexList* GetVertexList() const { return &m_list; }
    uint32_t GetFormat() const { return m_uFormat; }
    uint32_t GetVertexCount() const { return m_uVertexCount; }
    uint8_t GetKind() const { return m_uKind; }
    uint32_t GetDrawFirst() const { return m_uDrawFirst; }
    uint32_t GetDrawEnd() const { return m_uDrawEnd; }

    // Separate alpha blending (enable, source factor, destination factor, operation); the owner
    // writes these directly.
    int m_separateAlpha[4];

private:
    uint32_t m_uFormat;
    uint32_t m_uVertexCount;
    [[maybe_unused]] uint32_t m_uStageCount;
    uint8_t m_uKind;
    LwkVertexList m_list;
    uint32_t m_uDrawFirst;
    uint32_t m_uDrawEnd;
    [[maybe_unused]] uint32_t m_uColor;
    uint32_t* m_pStart;
    uint32_t* m_pCursor;
    int m_iBlendMode;
    int m_iSpare;
    int m_iZWrite;
    int m_iZTest;
    int m_iZFunc;
    int m_iAlphaTest;
    LwkTextureState* m_pStageState[3];
    LwTextureList* m_pStageList[3];
    LwkVertexAccessorP_DX m_accessorP;
    LwkVertexAccessorPT_DX m_accessorPT;
    LwkVertexAccessorPCT_DX m_accessorPCT;
    LwkVertexAccessorPNT_DX m_accessorPNT;
    LwkVertexAccessorPNCT_DX m_accessorPNCT;
    bool m_bScreen; // inside DrawScreen
};
