// The character collision kit: hit detection between characters outside the physics world.
// A character collision (CCharaCollision) is a set of simple shapes (capsules, spheres,
// triangles, quads) that follow the joints of a character model; three task managers test them
// once per frame in the task system's last pass while the pause level is 0: attacks against
// body shapes (CAttackColliMgr), body shapes against each other (CBodyColliMgr) and segments
// and sweeps against background collider sets (CBgColliMgr). Results arrive as hit messages
// through CColliHitMsg::OnHit. Enemies' shapes, joints and rag-doll data come from the enemy
// table, filled from data-bank files (formats in char_collision_bank.h).
//
// Collisions register themselves with the managers that exist when they are made; make the
// managers first and destroy the collisions before them. Main thread only.
#pragma once

#include "scene/char_collision_bank.h"

#include "rovane/rv_task.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CCharaCollision;

// Collision kinds.
enum : int32_t {
    CHARA_COLLI_ATTACK = 257,
    CHARA_COLLI_SINGLE_A = 258,  // one shape of its own data
    CHARA_COLLI_SINGLE = 259,    // one shape of its own data
    CHARA_COLLI_BODY = 260,
    CHARA_COLLI_BODY_B = 261,
    CHARA_COLLI_SINGLE_C = 262,  // one shape of its own data
    CHARA_COLLI_THREE_POINT = 263,
    CHARA_COLLI_FLAT = 264,  // a flat quad of extents 2000 at the collision's matrix
};

// Built shape kinds.
enum : int32_t {
    CHARA_SHAPE_CAPSULE = 1,
    CHARA_SHAPE_SPHERE = 2,
    CHARA_SHAPE_TRIANGLE = 3,
    CHARA_SHAPE_QUAD = 4,
    CHARA_SHAPE_TRIANGLE_B = 5,
};

// The joints a collision's shapes follow: `count` matrices relative to the collision's world
// matrix (row vectors). Borrowed.
struct CharaColliModel {
    const ZeMatrix* joints;
    int32_t count;
};
// The "no model" value: identity joints, and the rag-doll part stays unowned.
CharaColliModel* CharaColliNoModel();

// A shape built for one frame, in the world.
struct CharaColliShape {
    int32_t kind;
    ZeVector3 p[4];  // capsule: p0-p1; sphere: p0; triangle: p0-p2; quad: p0-p3 (two triangles)
    float radius;
    ZeVector3 boundCentre;
    float boundRadius;
    CCharaCollision* owner;
    float sortKey;
};

// An attack: kind 1 to 5 first. Ours beyond the kind: an id for the caller, a done word (a kind-2
// attack leaves the queue once it is set), the segment it sweeps with its radius, the attacker
// (whose own shapes it never hits; may be null).
struct CAttackRecord {
    int32_t kind;
    int32_t id;
    int32_t done;
    ZeVector3 start;
    ZeVector3 end;
    float radius;
    CCharaCollision* attacker;
};

// A hit message: type 0 for an attack (attack set, the attacker as partner), 1 for a body contact
// (partner set); the point of contact. The message and its attack record are valid during the
// OnHit call only. OnHit must not destroy collisions nor remove attacks; it may add attacks.
struct CColliMsg {
    int32_t type;
    CCharaCollision* partner;
    const CAttackRecord* attack;
    ZeVector3 point;
};

class CharaColliData {
public:
    CharaColliData();
    virtual ~CharaColliData();

    int32_t m_values[3];
    int32_t m_enemyNo;
    const void* m_shapeSource;  // a source shape record (24-byte head and data) for single kinds
    const void* m_extraData;
    CharaColliModel* m_model;
    int32_t m_kind;
    int32_t m_disabled;
    int32_t m_passive;
    int32_t m_reserved;
    int32_t m_extraValue;
    std::vector<CharaColliShape> m_collisionShapes;
    std::vector<CharaColliShape> m_attackShapes;
    bool m_shapesBuilt;
};

class CRagDollData {
public:
    CRagDollData();
    virtual ~CRagDollData();

    int32_t m_ownsNothing;
    int32_t m_count;
    int32_t m_valueA;
    int32_t m_valueB;
    uint8_t* m_arrayA;  // owned when m_ownsNothing is 0 and m_count is not 0
    uint8_t* m_arrayB;
};

class CColliHitMsg {
public:
    virtual ~CColliHitMsg() = default;
    // The default does nothing.
    virtual void OnHit(const CColliMsg* msg);
};

class CCharaCollision : public CharaColliData, public CRagDollData, public CColliHitMsg {
public:
    // With a model: registers by kind (257 in the attack list, other kinds in the collision lists
    // of both managers); a model other than CharaColliNoModel() makes the rag-doll data its own
    // (copied from the enemy table when the enemy has an entry).
    CCharaCollision(int32_t enemyNo, const void* shapeSource, CharaColliModel* model, int32_t extraValue, int32_t kind);
    // Registers nothing.
    explicit CCharaCollision(int32_t kind);
    // Kind 259, in the attack manager's collision list.
    explicit CCharaCollision(const void* shapeSource);
    // In the attack manager's collision list.
    CCharaCollision(const void* extraData, int32_t kind);
    // Kind 263 over three points, in the attack manager's collision list.
    CCharaCollision(const ZeVector3& a, const ZeVector3& b, const ZeVector3& c);
    // Leaves the lists it joined (by kind) and frees the rag-doll arrays it owns.
    ~CCharaCollision() override;
    CCharaCollision(const CCharaCollision&) = delete;
    CCharaCollision& operator=(const CCharaCollision&) = delete;

    // Takes part only when the disabled flag is 0.
    bool IsEnabled() const { return m_disabled == 0; }
    void SetDisabled(bool v) { m_disabled = v ? 1 : 0; }
    void SetPassive(bool v) { m_passive = v ? 1 : 0; }
    void SetWorldMatrix(const ZeMatrix& m) { m_world = m; }
    const ZeMatrix& GetWorldMatrix() const { return m_world; }

    // Builds this frame's shapes once (both lists); shape records of a kind outside 1 to 4 are
    // skipped. FreeShapes lets the next build run.
    void BuildShapes();
    void FreeShapes();
    const std::vector<CharaColliShape>& GetShapes() const { return m_collisionShapes; }

private:
    void RegisterByKind();
    void AppendShapeFrom(const void* record, const ZeMatrix* joint);
    ZeMatrix m_world;
    ZeVector3 m_points[3];
    bool m_registeredAttack;  // in the attack manager's attack list
    bool m_registeredBoth;    // in both managers' collision lists
    bool m_registeredAttackColl;  // in the attack manager's collision list only
};

class CCharaCollisionPart : public CCharaCollision {
public:
    // The listener's OnHit receives the messages (may be null). The two-point shape is copied.
    CCharaCollisionPart(CColliHitMsg* listener, const ZeVector3& a, const ZeVector3& b);
    void OnHit(const CColliMsg* msg) override;
    void SetWorldCopy(const ZeMatrix& m);

private:
    CColliHitMsg* m_listener;
    ZeVector3 m_local[2];
    ZeVector3 m_worldCopy[2];
};

// ---- the enemy table -------------------------------------------------------------------------

// A missing enemy number prints "ENEMY NO [n] COLLISION MISS" (JOINT, RAG) and stops.
const std::vector<CharaColliShapeSource>& CharaColliTable_GetShapes(int32_t enemyNo, int32_t* count);
const uint8_t* CharaColliTable_GetJoints(int32_t enemyNo, int32_t* count);
const uint8_t* CharaColliTable_GetRagDoll(int32_t enemyNo, int32_t* count);
// Null when absent (no stop).
const CharaColliEntry* CharaColliTable_Find(int32_t enemyNo);
// Fills the entry from the bank file unless it exists; a bad file is refused with a message and
// the entry stays absent. True when the entry exists afterwards.
bool CharaColliTable_Build(int32_t enemyNo, int bank, int entry);
bool CharaColliTable_BuildFromData(int32_t enemyNo, const void* data, size_t size);
void CharaColliTable_Remove(int32_t enemyNo);
void CharaColliTable_Clear();

// ---- managers --------------------------------------------------------------------------------

class CCharaColliMgrBase : public RvTask {
public:
    explicit CCharaColliMgrBase(RvTask* parent);
    ~CCharaColliMgrBase() override;

    // Into the first empty slot, else at the end.
    static void Register(std::vector<CCharaCollision*>* list, CCharaCollision* c);
    // Removes the first entry and closes the gap; nothing when absent.
    static void Unregister(std::vector<CCharaCollision*>* list, CCharaCollision* c);

    std::vector<CCharaCollision*>& CollisionList() { return m_collisionList; }
    std::vector<CCharaCollision*>& AttackList() { return m_attackList; }

protected:
    std::vector<CCharaCollision*> m_collisionList;
    std::vector<CCharaCollision*> m_attackList;
};

class CAttackColliMgr : public CCharaColliMgrBase {
public:
    static CAttackColliMgr* Create(RvTask* parent);
    explicit CAttackColliMgr(RvTask* parent);
    ~CAttackColliMgr() override;

    void LateUpdate() override;               // the frame's test at pause level 0
    void LateUpdateAfterChildren() override;  // frees the frame's shapes

    // Queued after this frame's test (kinds outside 1 to 5 are ignored).
    void AddAttack(const CAttackRecord& attack);
    // Drops every queued attack with the id.
    void RemoveAttack(int32_t id);
    const std::vector<CAttackRecord>& GetQueue() const { return m_queue; }

    // The nearest point where the ray (of the ray length) meets a capsule or sphere of the
    // current frame's collision list; 0 (result untouched) when nothing is met.
    int RayQuery(const ZeVector3& origin, const ZeVector3& direction, ZeVector3* result);
    void SetRayLength(float length) { m_rayLength = length; }
    float GetRayLength() const { return m_rayLength; }

    // One frame's work as the pass runs it (without the pause test): build, sort, attack test.
    void RunFrame();
    void FreeFrame();

private:
    std::vector<CAttackRecord> m_queue;
    std::vector<CAttackRecord> m_added;
    float m_rayLength;
    std::vector<const CharaColliShape*> m_attackShapes;
    std::vector<const CharaColliShape*> m_collisionShapes;
    bool m_built;
};

class CBodyColliMgr : public CCharaColliMgrBase {
public:
    static CBodyColliMgr* Create(RvTask* parent);
    explicit CBodyColliMgr(RvTask* parent);
    ~CBodyColliMgr() override;

    void LateUpdate() override;
    void LateUpdateAfterChildren() override;
    void RunFrame();
};

// Sets of background colliders, keyed by (instance << 24) + (type << 16) + id.
class CBgColliMgr : public RvTask {
public:
    struct Hit {
        ZeVector3 point;
        ZeVector3 normal;
        float t;  // along the segment, 0 to 1
        int32_t attribute;
        uint32_t key;
    };
    struct Set {
        std::vector<BgCollider> colliders;
        ZeVector3 lo;
        ZeVector3 hi;
    };

    static CBgColliMgr* Create(RvTask* parent);
    explicit CBgColliMgr(RvTask* parent);
    ~CBgColliMgr() override;

    void LateUpdateAfterChildren() override;  // drops the frame's sets, resets the count

    static uint32_t MakeKey(int instance, int type, int id) {
        return (static_cast<uint32_t>(instance) << 24) + (static_cast<uint32_t>(type) << 16) + static_cast<uint32_t>(id);
    }
    // Places the set by a translation and a turn about y, or by a matrix, and registers it.
    // `anyInstance` false: under instance 0 only when that key is free (false when taken);
    // true: under the first free instance 0 to 255 (all taken stops the program). A bad file is
    // refused with a message (false).
    bool AddSet(int bank, int entry, int type, int id, const ZeVector3& translation, ZeAngle turnY, bool anyInstance);
    bool AddSet(int bank, int entry, int type, int id, const ZeMatrix& placement, bool anyInstance);
    bool AddSetFromData(const void* data, size_t size, int type, int id, const ZeMatrix& placement, bool anyInstance,
                        uint32_t* keyOut = nullptr);
    void RemoveSet(uint32_t key);
    size_t GetSetCount() const { return m_sets.size(); }
    const Set* FindSet(uint32_t key) const;

    // The nearest (or, with firstHit, the first found) collider the segment start-end meets among
    // those the filter code takes. A radius above 0 sweeps a sphere.
    bool SegmentQuery(const ZeVector3& start, const ZeVector3& end, int code, Hit* out, bool firstHit = false);
    bool SweepQuery(const ZeVector3& start, const ZeVector3& end, float radius, int code, Hit* out,
                    bool firstHit = false);
    int32_t GetFrameQueryCount() const { return m_queryCount; }

private:
    bool Register(Set* set, int type, int id, bool anyInstance, uint32_t* keyOut);
    std::map<uint32_t, std::unique_ptr<Set>> m_sets;
    int32_t m_queryCount;
};

// Whether the filter code takes a collider of the attribute.
bool BgColliFilterAccepts(int code, int32_t attribute);

// One triangle against the segment: true with the clamped parameter and the point when the
// segment meets the plane at a parameter within -0.001 to 1.001 inside the three edges; a
// direction with |direction . normal| below 0.0001 never hits. A radius above 0 moves the plane
// towards the start by the radius (the point is then on the triangle's plane).
bool BgColliderSegmentTest(const BgCollider& c, const ZeVector3& start, const ZeVector3& end, float radius, float* t,
                           ZeVector3* point);

CAttackColliMgr* AttackColliMgr_Get();
CBodyColliMgr* BodyColliMgr_Get();
CBgColliMgr* BgColliMgr_Get();
