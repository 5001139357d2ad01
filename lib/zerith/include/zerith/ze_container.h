// Resources and the object manager.
//
// Every loadable resource of the library derives from ZeContainer. A container registers with the
// single object manager, can keep its own copy of the resource data in the manager's heap, and is
// deleted by the manager a set number of frame ends after its owner releases it, so that draw
// entries queued in the current frame can still use it. The manager also compacts its heap on
// request, asking each container to follow its data when it moves.
//
// Data blocks: a copy of a model-library chunk file (first word "NZIF" or "NLIF"), or a block with
// a 16-byte header {"TPME", payload size, 16, 0} followed by the payload; a block of another kind
// is copied with size = header word 1 + header word 2. Every copy is bounded by the byte size the
// caller gives: a chunk walk, an offset list or a block size that passes it is refused (error 62)
// and the container is marked failed.
//
// Main thread only.
#pragma once

#include "oxmere/ox_base.h"
#include "zerith/ze_impl.h"

#include <cstddef>
#include <cstdint>

class OxHeap;
struct OxHeapStatistics;

// Flags of a container (OxBase flags word).
enum : uint32_t {
    ZE_CONTAINER_FAILED = 0x40000000u,
    ZE_CONTAINER_READY = 0x20000000u,
};

// List states.
enum : int32_t {
    ZE_LIST_NONE = 0,
    ZE_LIST_LIVE = 1,
    ZE_LIST_RELEASED = 2,
};

// Load state of a loaded resource.
constexpr int32_t ZE_LOAD_STATE_LOADED = 3;

constexpr uint32_t ZE_TAG_TPME = OX_TAG('T', 'P', 'M', 'E');

class ZeObjectManager;

class ZeContainer : public OxBase {
public:
    // Registers with the manager; with `data` (null for none) copies `size` bytes' worth of it
    // into a new data block (see above). A refused or failed copy sets the failed flag. Without a
    // manager: error 19 and the failed flag.
    explicit ZeContainer(const void* data = nullptr, size_t size = 0);
    // Frees the data block through the manager (error 19 and the failed flag without one),
    // unlinks the container from the manager's list and stamps "DEAD".
    ~ZeContainer() override;
    ZeContainer(const ZeContainer&) = delete;
    ZeContainer& operator=(const ZeContainer&) = delete;

    // Slot 1: the heap asks whether the data block may move from `old_data` to `new_data`.
    virtual void CanRelocate(void* old_data, void* new_data) = 0;
    // Slot 2: the data block moved.
    virtual void OnRelocated(void* old_data, void* new_data) = 0;
    // Slot 3: hands a live container to the manager's release list; answers null then, or the
    // container itself when there is no manager.
    virtual ZeContainer* Release();
    // Slot 4: the low 4 bits of the 16-bit word at byte 12 of the data block (0 without one).
    virtual int32_t GetDataType();
    // Slot 5.
    virtual int32_t GetClassValue();

    // Gives the container an empty "TPME" block of `payload_size` bytes (rounded up to 16): 1, or 0
    // when it already has one or the allocation failed (error 21).
    int AllocEmptyData(uint32_t payload_size);

    void* GetData() const { return m_pData; }
    size_t GetDataSize() const { return m_uDataSize; }
    int32_t GetListState() const { return m_iListState; }
    int32_t GetLoadState() const { return m_iLoadState; }
    int32_t GetKeepAlive() const { return m_iKeepAlive; }

    ZeContainer* m_pPrevious;
    ZeContainer* m_pNext;
    int32_t m_iKeepAlive;
    void* m_pData;
    ZeObjectManager* m_pManager;
    int32_t m_iListState;
    int32_t m_iWordA;
    int32_t m_iWordB;
    int32_t m_iLoadState;
    void* m_pImpl;
    int32_t m_bImplOwned;
    size_t m_uDataSize; // bytes of the data block

protected:
    // Copies `data` into a new data block; 1, or 0 (error 62 or 21 reported).
    int CopyData(const void* data, size_t size);
};

class ZeObjectManager : public OxBase {
public:
    explicit ZeObjectManager(OxHeap* heap);
    // Runs release passes until no released container is left, deleting them in the order frame
    // ends would; reports error 20 when live ones remain.
    ~ZeObjectManager() override;

    void Register(ZeContainer* container);
    void ReleaseContainer(ZeContainer* container);
    void Unlink(ZeContainer* container);
    void EndFrame();
    void* Alloc(size_t bytes);
    void Free(void* pointer);

    OxHeap* m_pHeap;
    ZeContainer* m_pLive;
    ZeContainer* m_pReleased;
    uint64_t m_uCount;
    int32_t m_bCompactionRequested;

private:
    void RunReleasePass();
};

// The single manager. Create: 1, or 0 (error 18 when one exists, error 16 when it cannot be made).
int ZeObjectManagerCreate(OxHeap* heap);
void ZeObjectManagerDestroy();
// 1 when no manager remains, else error 17 and 0.
int ZeObjectManagerCheckEmpty();
ZeObjectManager* ZeGetObjectManager();
OxHeap* ZeObjectManagerGetHeap();
// Through the manager's heap or the global allocation; null without a manager.
void* ZeObjectManagerAlloc(size_t bytes);
void ZeObjectManagerFree(void* pointer);
// Heap statistics; all zero without a heap.
void ZeObjectManagerGetInfo(OxHeapStatistics* statistics);
int64_t ZeObjectManagerCountLive();
int64_t ZeObjectManagerCountReleased();
void ZeObjectManagerRequestCompaction();
// Deletes released containers whose keep-alive has run out, then compacts when requested.
void ZeObjectManagerEndFrame();

// A model over a model-library object. Survives one extra frame end after release.
class ZeModel : public ZeContainer {
public:
    // A new instance over a copy of the other model's object and texture list.
    explicit ZeModel(ZeModel* other);
    // An instance with per-instance materials of the other model's object for the motion.
    ZeModel(ZeModel* other, const kxMotion* material_motion);
    // From a chunk file of `size` bytes: the container keeps a copy, the instance is made over the
    // copy; `prepare` asks for the object's device buffers in place.
    ZeModel(const void* chunk_file, size_t size, int prepare);
    ~ZeModel() override;

    // The object's in-place device buffers are released before its data block moves and made
    // again after it, and the instance follows the block.
    void CanRelocate(void* old_data, void* new_data) override;
    void OnRelocated(void* old_data, void* new_data) override;

    int ApplyMaterialMotion(const kxMotion* motion, float frame);
    int32_t GetIndexCount();
    ZeModelInstance* GetInstance() const { return static_cast<ZeModelInstance*>(m_pImpl); }
    kxObject* GetObject() const;

    int32_t m_bInstanceOwned;
    int32_t m_iLoaded;
    int32_t m_iNodeCount;
};

// A motion over model-library motion data.
class ZeMotion : public ZeContainer {
public:
    // Over motion data kept as it is.
    explicit ZeMotion(const kxMotion* motion);
    // From a chunk file of `size` bytes: the container keeps a copy; the motion is the first motion
    // chunk of the copy.
    ZeMotion(const void* chunk_file, size_t size);
    ~ZeMotion() override;

    void CanRelocate(void*, void*) override {}
    // The motion record follows its data block.
    void OnRelocated(void* old_data, void* new_data) override;

    float GetStartFrame() const;
    float GetEndFrame() const;
    // World matrix of one node of the model's object under this motion at the frame (identity root).
    int EvalNodeMatrix(float* out, ZeModel* model, float frame, int32_t node);
    const kxMotion* GetMotion() const;

    ZeMotionRecord m_Record;
};
