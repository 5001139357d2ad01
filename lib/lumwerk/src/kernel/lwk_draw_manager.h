// The draw manager: batches the sprites and points of particle and primitive spangles. A type
// either draws its records at once or queues them; Flush draws every queue grouped by source
// node record, one dynamic primitive per node, in the order of each node's first entry. The 3D
// library's effect-layer draw flushes and resets it once per frame.
//
// Main thread only; not thread safe. Record arrays handed to the queues must live until the
// flush.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

class LwkDynamicPrimitive;
class LwkSpangle;
class LwkSpangleSortManager;

// A sprite as the types hand it over.
struct LwkSpriteRecord {
    float x, y, z;
    uint32_t colour; // alpha, red, green, blue from the top byte down
    float width, height;
    float left, top, right, bottom; // texture coordinates
    int32_t rotation;               // 65536 per turn; 0 = none
};

// A point as the types hand it over.
struct LwkPointRecord {
    float x, y, z;
    uint32_t colour;
    uint32_t reserved; // not read
};

// Begin arguments of DrawBatch (the device primitive's, the vertex count excepted).
struct LwkBatchBegin {
    uint32_t format;
    uint32_t reservedCount;
    uint32_t options;
    uint8_t kind;
    const float* worldMatrix; // must outlive the draw
    uint8_t reservedByte;
};

// Group marks of queue entries.
enum : int32_t {
    LWK_QUEUE_WAITING = 0,
    LWK_QUEUE_GROUPED = 1,
    LWK_QUEUE_DRAWN = 2,
};

class LwkSpangleDrawManager : public LwkBase {
public:
    // Entry arrays of `capacity` entries per queue from the data heap; failed when one cannot be
    // allocated (or for a capacity below 1).
    explicit LwkSpangleDrawManager(int32_t capacity);
    ~LwkSpangleDrawManager() override;
    LwkSpangleDrawManager(const LwkSpangleDrawManager&) = delete;
    LwkSpangleDrawManager& operator=(const LwkSpangleDrawManager&) = delete;

    // ---- virtual operations, in slot order (slot 0 is the destructor) ----------------------
    // A data-heap block for `count` records; null for a count below 1 or when the heap refuses.
    virtual LwkSpriteRecord* AllocSprites(int32_t count); // 1
    // 1, or 0 for null.
    virtual int FreeSprites(LwkSpriteRecord* block); // 2
    // The queue operations answer 1 when the entry was queued, 0 when it was dropped (failed
    // manager, full queue, null spangle or array, count below 1). A null matrix stands for the identity, a
    // null normal for (-1, 1, 1).
    virtual int QueueSprites(LwkSpangle* spangle, const LwkSpriteRecord* sprites, int32_t count,
                             const float* matrix); // 3
    virtual int QueueLitSprites(LwkSpangle* spangle, const LwkSpriteRecord* sprites, int32_t count,
                                const float* matrix, const float* normal); // 4
    // Draw at once in a dynamic primitive made for the spangle; nothing for a null array or a
    // count below 1.
    virtual void DrawSprites(LwkSpangle* spangle, const LwkSpriteRecord* sprites, int32_t count,
                             const float* matrix); // 5
    virtual void DrawLitSprites(LwkSpangle* spangle, const LwkSpriteRecord* sprites, int32_t count,
                                const float* matrix, const float* normal); // 6
    virtual LwkPointRecord* AllocPoints(int32_t count);                    // 7
    virtual void FreePoints(LwkPointRecord* block);                        // 8
    virtual int QueuePoints(LwkSpangle* spangle, const LwkPointRecord* points, int32_t count,
                            const float* matrix, float pointSize); // 9
    virtual void DrawPoints(LwkSpangle* spangle, const LwkPointRecord* points, int32_t count,
                            const float* matrix, float pointSize); // 10
    // Empties the three queues.
    virtual void Reset(); // 11
    // AddToBatch with a null primitive on each spangle of the iterator's group.
    virtual void CancelBatch(LwkSpangleSortManager* iterator, LwkSpangle* first); // 12
    // Draws the first spangle and the rest of the iterator's group (at most `count` spangles)
    // in the primitive, begun with their summed batch vertex counts; 0 when an argument is
    // missing, else 1.
    virtual int DrawBatch(LwkSpangleSortManager* iterator, LwkSpangle* first, int32_t count,
                          LwkDynamicPrimitive* primitive, const LwkBatchBegin* begin); // 13
    // Draw one queue by node groups (the queue is not emptied here).
    virtual void FlushPoints();     // 14
    virtual void FlushSprites();    // 15
    virtual void FlushSpritesLit(); // 16

    // Unless failed: flushes every queue that is not empty and empties it.
    void Flush();

    int32_t GetCapacity() const { return m_capacity; }
    int32_t GetPointCount() const { return m_pointCount; }
    int32_t GetSpriteCount() const { return m_spriteCount; }
    int32_t GetLitSpriteCount() const { return m_litCount; }

    struct PointEntry {
        LwkSpangle* spangle;
        const LwkPointRecord* points;
        int32_t count;
        float matrix[16];
        float pointSize;
        int32_t mark;
    };
    struct SpriteEntry {
        LwkSpangle* spangle;
        int32_t vertexCount; // count x 6
        const LwkSpriteRecord* sprites;
        int32_t count;
        float matrix[16];
        int32_t mark;
    };
    struct LitSpriteEntry {
        LwkSpangle* spangle;
        int32_t vertexCount;
        const LwkSpriteRecord* sprites;
        int32_t count;
        float matrix[16];
        float normal[3];
        float normalW; // unset without a normal
        int32_t mark;
    };

private:
    PointEntry* m_pPointHead;
    SpriteEntry* m_pSpriteHead;
    LitSpriteEntry* m_pLitHead;
    int32_t m_pointCount;
    int32_t m_spriteCount;
    int32_t m_litCount;
    int32_t m_capacity;
    PointEntry* m_pPoints;
    SpriteEntry* m_pSprites;
    LitSpriteEntry* m_pLit;
};

// The global draw manager (not owned); null when none is set.
void LwkSetSpangleDrawManager(LwkSpangleDrawManager* manager);
LwkSpangleDrawManager* LwkGetSpangleDrawManager();
