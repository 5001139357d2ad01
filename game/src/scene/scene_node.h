// Scene nodes: the transform tree of the 3D world. Each node holds a local matrix relative to its
// parent (kept in step with a position and three Euler angles, whichever was set last), a world
// matrix (world = local x parent world, row vectors), at most one attached SceneObj (grabbed),
// and its children in insertion order (grabbed).
//
// Passes (all without arguments; live children are those not removed and not dead, in order):
// - PreUpdate:  object Prepare; live children's PreUpdate.
// - Update:     unless dead: object PreUpdate, object Play, own UpdateWorldMatrix. Then every
//               child: inherits the dead flag of a dead node, runs Update unless removed, and is
//               released and unlinked when removed or dead. Then, unless dead, object PostUpdate.
// - PostUpdate: own UpdateWorldMatrix; object OnTransform; live children's PostUpdate.
// - Draw:       only while visible: own UpdateWorldMatrix; object PreDraw, Draw; live children's
//               Draw; object PostDraw.
// - LateUpdate: object LateUpdate; live children's LateUpdate.
// Killing or removing nodes from inside any pass is safe: marks only, entries are dropped by the
// update walk.
//
// Transform listeners run after every recomputation of the world matrix, in registration order;
// a callback equal to a registered one is not added again.
//
// Main thread only.
#pragma once

#include "app/delegate.h"
#include "scene/grabable.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <list>
#include <vector>

class SceneObj;

class SceneNode : public Grabable {
public:
    using Listener = K::UTILITY::Delegate0<void>;

    SceneNode();
    // Releases every child (removed or not), detaches the object, frees the listeners.
    ~SceneNode() override;

    virtual void PreUpdate();
    virtual void Update();
    virtual void PostUpdate();
    virtual void Draw();
    virtual void LateUpdate();
    // Copies the parent's world matrix as last computed into dst, or the identity without a
    // parent; returns dst.
    virtual ZeMatrix* GetParentWorldMatrix(ZeMatrix* dst);
    // Rebuilds a stale local matrix; when the world matrix is dirty, world = local x parent world,
    // marks the live children dirty and calls the transform listeners.
    virtual void UpdateWorldMatrix();

    // Position (0, 0, 0, 1) and rotation 0 (both stale), the given local matrix (identity when
    // null); added to the parent when there is one; the world matrix computed once.
    void InitWithMatrix(SceneNode* parent, const ZeMatrix* localMatrix);
    // The given position and rotation (null: origin with w = 1, angles 0), local matrix stale;
    // added to the parent when there is one; the world matrix computed once.
    void InitWithPosRot(SceneNode* parent, const ZeVector* position, const ZeVector3i* rotation);

    // Grabs the child and appends it; the child's parent is this node and its world is dirty.
    void AddChild(SceneNode* child);
    // Marks the child's first entry removed and clears its parent; the entry and its reference go
    // on the next update walk. Nothing when the child is not listed.
    void RemoveChild(SceneNode* child);
    // Detaches the current object, grabs and stores the new one and calls its SetNode (this).
    // Attaching the object that is already attached changes nothing; null is ignored.
    void AttachObject(SceneObj* obj);
    // When an object is attached: its SetNode (null) if it still names this node; released.
    void DetachObject();
    void SetParent(SceneNode* node) { m_parent = node; }
    SceneNode* GetParent() const { return m_parent; }
    SceneObj* GetObject() const { return m_object; }
    // Sets the dead flag: the parent drops the node on its next update walk.
    void Kill() { m_dead = 1; }
    bool IsDead() const { return m_dead != 0; }
    void SetVisible(bool visible) { m_visible = visible ? 1 : 0; }
    bool IsVisible() const { return m_visible != 0; }

    void SetPosition(const ZeVector& position);
    void SetRotation(const ZeVector3i& angles);
    void SetLocalMatrix(const ZeMatrix& matrix);
    const ZeVector& GetPosition();
    const ZeVector3i& GetRotation();
    const ZeMatrix& GetLocalMatrix();
    // The world matrix as last computed (no recomputation).
    const ZeMatrix& GetWorldMatrix() const { return m_world; }
    void RebuildLocalMatrix();
    void MarkWorldDirty() { m_worldDirty = true; }
    bool IsWorldDirty() const { return m_worldDirty; }

    // Adds the callback after the registered ones unless an equal one is registered.
    void AddTransformListener(const Listener& listener);
    // Removes the equal callback; nothing when absent. Safe from inside a listener.
    void RemoveTransformListener(const Listener& listener);
    size_t GetTransformListenerCount() const;

    // Children in list order, removed entries included (for walks of the owner and for tests).
    struct ChildEntry {
        SceneNode* child;
        uint8_t removed;
    };
    const std::list<ChildEntry>& GetChildren() const { return m_children; }
    // Children whose entries are not removed and that are not dead.
    size_t GetLiveChildCount() const;

protected:
    // World matrix written by a derived node's own UpdateWorldMatrix.
    ZeMatrix& WorldMatrixRef() { return m_world; }
    void ClearWorldDirty() { m_worldDirty = false; }
    // Marks the live children dirty and calls the listeners (the tail of UpdateWorldMatrix).
    void NotifyWorldChanged();

private:
    void InitCommon(SceneNode* parent);

    int32_t m_visible;
    int32_t m_dead;
    struct ListenerEntry {
        Listener callback;
        bool removed;
    };
    std::vector<ListenerEntry> m_listeners;
    int m_listenerWalks;
    ZeVector m_position;
    bool m_positionStale;
    ZeVector3i m_rotation;
    bool m_rotationStale;
    ZeMatrix m_local;
    bool m_localStale;
    ZeMatrix m_world;
    bool m_worldDirty;
    SceneObj* m_object;
    std::list<ChildEntry> m_children;
    SceneNode* m_parent;
};
