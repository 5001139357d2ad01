// Movie work memory, display and the ready-made simple movie.
// - RvSfdWork gives the player its work from registered direct areas and heaps (tried in
//   ascending priority) or else from the base library's heap. A direct area is a stack: its works
//   are freed in the reverse order of their allocation. Freeing an unknown pointer stops the
//   program.
// - RvSfdDisplay turns frames into textures (Y, U, V and alpha planes, or one 32-bit colour
//   texture) and draws them as a quad.
// - RvSfdSimple is a movie of one file with both.
// Main thread only.
#pragma once

#include "sound/sfd_control.h"

#include <cstdint>

class OxHeap;
class ZeEnv;
class ZeTextureSurface;

constexpr uint32_t kRvSfdTexColour = 0xF3000004u; // A8R8G8B8 dynamic texture
constexpr uint32_t kRvSfdTexPlane = 0xF3000010u;  // L8 dynamic texture

enum : int32_t {
    RVSFD_WORK_SYSTEM_HEAP = 0,
    RVSFD_WORK_USER_HEAP = 1,
    RVSFD_WORK_USER_AREA = 2,
};

struct RvSfdHeapEntry {
    OxHeap* heap;
    uint32_t max_total;
    uint32_t max_single;
    uint32_t min_single;
    uint32_t in_use;
    int32_t priority;
    RvSfdHeapEntry* next;
};

struct RvSfdAreaEntry {
    uint8_t* buffer;
    uint32_t size;
    uint32_t max_single;
    uint32_t min_single;
    uint32_t in_use;
    int32_t priority;
    RvSfdAreaEntry* next;
};

struct RvSfdWorkEntry {
    int32_t kind;
    void* pointer;
    uint32_t size;
    void* raw;
    uint32_t raw_size;
    void* owner; // the heap or area entry it came from
    RvSfdWorkEntry* next;
};

class RvSfdWork : public virtual RvSfdControl {
public:
    RvSfdWork();
    // Stops the program when works are still out.
    ~RvSfdWork() override;

    int WorkCheck(uint32_t size) override;
    void* AllocWork(uint32_t size, uint32_t alignment) override;
    void FreeWork(void* pointer) override;

    int RegistHeap(OxHeap* heap, uint32_t max_total, uint32_t max_single, uint32_t min_single, int32_t priority);
    int RegistMemory(void* buffer, uint32_t size, uint32_t max_single, uint32_t min_single, int32_t priority);
    int UnregistHeap(OxHeap* heap);
    int UnregistMemory(void* buffer);
    void DumpWork() const;
    // Sum of the requested sizes of the works out.
    uint32_t GetWorkTotal() const;

    RvSfdHeapEntry* m_pHeaps = nullptr;
    RvSfdAreaEntry* m_pAreas = nullptr;
    RvSfdWorkEntry* m_pWorks = nullptr;
};

struct RvSfdVertex {
    float x, y, z;
    float u, v;
    uint32_t colour;
};

class RvSfdDisplay : public virtual RvSfdControl {
public:
    RvSfdDisplay();
    ~RvSfdDisplay() override;

    void Release() override;
    int CreateDisplay() override;
    void TakeFrame(plat::MwPly* player, const plat::MwsfdFrmObj* frame) override;
    // Nothing while in error or before the first frame.
    void Draw();

    void SetColor(int32_t corner, uint32_t colour);
    void SetColor(uint32_t colour);
    // -1 for a corner above 3.
    uint32_t GetColor(int32_t corner) const;
    void SetPlaneFlag(int32_t flag) { m_iPlaneFlag = flag; }
    void SetSize(float width, float height) { m_fWidth = width, m_fHeight = height; }
    void SetPosition(float x, float y) { m_fX = x, m_fY = y; }
    void SetZ(float z) { m_fZ = z; }
    void SetFilter(int32_t filter) { m_iFilter = filter; }
    void SetSortGroup(int32_t group) { m_iSortGroup = group; }
    void SetBlendMode(int32_t mode) { m_iBlendMode = mode; }
    void SetRenderContext(ZeEnv* env) { m_pContext = env; }

    // Display size from the creation parameters (height halved for alpha-full movies).
    int32_t DisplayWidth() const { return m_iDisplayWidth; }
    int32_t DisplayHeight() const { return m_iDisplayHeight; }

    ZeTextureSurface* m_pMain = nullptr; // colour texture or Y plane
    uint8_t* m_pStaging = nullptr;
    ZeTextureSurface* m_pU = nullptr;
    ZeTextureSurface* m_pV = nullptr;
    ZeTextureSurface* m_pAlpha = nullptr;
    int32_t m_iPlaneFlag = 0;
    float m_fWidth = 0.0f;
    float m_fHeight = 0.0f;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fZ = -10.0f;
    uint32_t m_uColor[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    ZeEnv* m_pContext = nullptr;
    int32_t m_iFilter = 1;
    int32_t m_iSortGroup = 127;
    int32_t m_iBlendMode = 3;
    int32_t m_iDisplayWidth = 0;
    int32_t m_iDisplayHeight = 0;

private:
    void ReleaseTextures();
};

class RvSfdSimple : public RvSfdDisplay, public RvSfdWork {
public:
    RvSfdSimple(OxAfsManager* partition, int32_t file_id);
    RvSfdSimple(const void* data, uint32_t size);
    RvSfdSimple(const char* directory, const char* name);
    ~RvSfdSimple() override;

    void Release() override { RvSfdDisplay::Release(); }
    void DumpAll() const;
};
