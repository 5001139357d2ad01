/*
 * Keeps a tree of transform nodes whose matrices are recomputed only when needed. Setters store
 * values and raise flags; UpdateWorldMatrix later rebuilds the local matrix, combines it with the
 * parent's stored world matrix and marks the direct children dirty. A parent therefore has to be
 * recomputed before its children, which is the order the walks follow. Removal is deferred too:
 * nodes and child entries are only marked, and the walk in Update erases the entries and drops
 * their references.
 */
#include "scene/scene_node.h"

#include "app/game_math.h"
#include "kx/kx_math.h"
#include "scene/scene_obj.h"

#include <algorithm>

namespace {

// Keeps an object alive across one of its own calls (it may detach itself or be replaced).
class ObjectHold {
public:
    explicit ObjectHold(SceneObj* obj) : m_obj(obj) {
        if (m_obj) {
            m_obj->Grab();
        }
    }
    ~ObjectHold() {
        if (m_obj) {
            m_obj->Release();
        }
    }
    ObjectHold(const ObjectHold&) = delete;
    ObjectHold& operator=(const ObjectHold&) = delete;
    SceneObj* Get() const { return m_obj; }

private:
    SceneObj* m_obj;
};

bool IsLive(const SceneNode::ChildEntry& entry) { return entry.removed == 0 && !entry.child->IsDead(); }

}  // namespace

SceneNode::SceneNode()
    : m_visible(1),
      m_dead(0),
      m_listenerWalks(0),
      m_position{0.0f, 0.0f, 0.0f, 1.0f},
      m_positionStale(true),
      m_rotation{0, 0, 0},
      m_rotationStale(true),
      m_localStale(false),
      m_worldDirty(true),
      m_object(nullptr),
      m_parent(nullptr) {
    ZeMatrixIdentity(&m_local);
    ZeMatrixIdentity(&m_world);
}

SceneNode::~SceneNode() {
    std::list<ChildEntry> children;
    // With the list swapped out first, code run by the releases below finds this node without
    // children.
    children.swap(m_children);
    for (ChildEntry& entry : children) {
        // A removed child may already belong to another node, so its parent is cleared only if it
        // still names this one.
        if (entry.child->m_parent == this) {
            entry.child->m_parent = nullptr;
        }
        entry.child->Release();
    }
    DetachObject();
    m_listeners.clear();
}

void SceneNode::InitCommon(SceneNode* parent) {
    ZeMatrixIdentity(&m_world);
    m_worldDirty = true;
    DetachObject();
    m_parent = parent;
    if (parent) {
        parent->AddChild(this);
    }
    // Uses the parent's world matrix as last computed. If the parent is itself dirty, its next
    // recomputation marks this node dirty again.
    UpdateWorldMatrix();
}

void SceneNode::InitWithMatrix(SceneNode* parent, const ZeMatrix* localMatrix) {
    m_position = ZeVector{0.0f, 0.0f, 0.0f, 1.0f};
    m_rotation = ZeVector3i{0, 0, 0};
    // The stale flags make the getters derive position and angles from m_local on first use, so
    // the values above are only fillers.
    m_positionStale = true;
    m_rotationStale = true;
    if (localMatrix) {
        m_local = *localMatrix;
    } else {
        ZeMatrixIdentity(&m_local);
    }
    m_localStale = false;
    InitCommon(parent);
}

void SceneNode::InitWithPosRot(SceneNode* parent, const ZeVector* position, const ZeVector3i* rotation) {
    m_position = position ? *position : ZeVector{0.0f, 0.0f, 0.0f, 1.0f};
    m_rotation = rotation ? *rotation : ZeVector3i{0, 0, 0};
    m_positionStale = false;
    m_rotationStale = false;
    ZeMatrixIdentity(&m_local);
    m_localStale = true;
    InitCommon(parent);
}

void SceneNode::PreUpdate() {
    if (m_object) {
        ObjectHold hold(m_object);
        hold.Get()->Prepare();
    }
    // Calls made in this loop may append children or mark entries: list insertion keeps iterators
    // valid, and RemoveChild erases nothing.
    for (ChildEntry& entry : m_children) {
        if (IsLive(entry)) {
            entry.child->PreUpdate();
        }
    }
}

void SceneNode::Update() {
    if (!m_dead) {
        if (m_object) {
            ObjectHold hold(m_object);
            hold.Get()->PreUpdate();
            hold.Get()->Play();
        }
        UpdateWorldMatrix();
    }
    for (auto it = m_children.begin(); it != m_children.end();) {
        SceneNode* child = it->child;
        // Tested for each child, because the object or an earlier child may have killed this node
        // during the walk. A child marked here still runs Update, which skips its object but
        // passes the flag on and empties its own list.
        if (m_dead) {
            child->m_dead = 1;
        }
        if (!it->removed) {
            child->Grab();
            child->Update();
            child->Release();
        }
        // The removed flag is read again because the child's Update may have called RemoveChild on
        // it.
        if (it->removed || child->m_dead) {
            // RemoveChild has already cleared the parent of a removed child, which may have been
            // given a new parent since, so its link is left alone.
            if (!it->removed && child->m_parent == this) {
                child->m_parent = nullptr;
            }
            // Erased before the release, so that if this was the last reference, nothing run by
            // the child's destruction finds an entry pointing to it.
            it = m_children.erase(it);
            child->Release();
        } else {
            ++it;
        }
    }
    // Both conditions are read afresh, since the children's updates may have killed this node or
    // detached its object.
    if (!m_dead && m_object) {
        ObjectHold hold(m_object);
        hold.Get()->PostUpdate();
    }
}

void SceneNode::PostUpdate() {
    // Picks up transform changes made after this node's turn in Update, such as those from its
    // object's PostUpdate.
    UpdateWorldMatrix();
    if (m_object) {
        ObjectHold hold(m_object);
        hold.Get()->OnTransform();
    }
    for (ChildEntry& entry : m_children) {
        if (IsLive(entry)) {
            entry.child->PostUpdate();
        }
    }
}

void SceneNode::Draw() {
    // Returning here skips the children as well, so hiding a node hides its whole subtree.
    if (!m_visible) {
        return;
    }
    UpdateWorldMatrix();
    // The hold lasts to the end of the function, so PostDraw reaches the object that got PreDraw,
    // even if it is detached or replaced while the children draw.
    ObjectHold hold(m_object);
    if (hold.Get()) {
        hold.Get()->PreDraw();
        hold.Get()->Draw();
    }
    for (ChildEntry& entry : m_children) {
        if (IsLive(entry)) {
            entry.child->Draw();
        }
    }
    if (hold.Get()) {
        hold.Get()->PostDraw();
    }
}

void SceneNode::LateUpdate() {
    if (m_object) {
        ObjectHold hold(m_object);
        hold.Get()->LateUpdate();
    }
    for (ChildEntry& entry : m_children) {
        if (IsLive(entry)) {
            entry.child->LateUpdate();
        }
    }
}

ZeMatrix* SceneNode::GetParentWorldMatrix(ZeMatrix* dst) {
    if (m_parent) {
        *dst = m_parent->m_world;
    } else {
        ZeMatrixIdentity(dst);
    }
    return dst;
}

void SceneNode::UpdateWorldMatrix() {
    // Has to come before the dirty test, because rebuilding a stale local matrix sets
    // m_worldDirty.
    RebuildLocalMatrix();
    if (!m_worldDirty) {
        return;
    }
    ZeMatrix parentWorld;
    GetParentWorldMatrix(&parentWorld);
    // A child at local (1, 0, 0) under an unrotated, unscaled parent at (5, 0, 0) ends up at (6,
    // 0, 0).
    kxMultiplyMatrix(m_world.m, parentWorld.m, m_local.m);
    // Cleared before the notification, so a listener that moves this node dirties it again and the
    // mark lasts until the next UpdateWorldMatrix.
    m_worldDirty = false;
    NotifyWorldChanged();
}

void SceneNode::NotifyWorldChanged() {
    for (ChildEntry& entry : m_children) {
        if (!entry.removed) {
            entry.child->m_worldDirty = true;
        }
    }
    // Listeners added during the walk wait for the next change; removed ones are skipped.
    const size_t count = m_listeners.size();
    // While this count is above zero, RemoveTransformListener only marks entries, which keeps the
    // indices of running walks valid.
    ++m_listenerWalks;
    for (size_t i = 0; i < count && i < m_listeners.size(); ++i) {
        if (!m_listeners[i].removed) {
            // Called through a copy, because the callback may add a listener and make the vector
            // reallocate.
            Listener callback = m_listeners[i].callback;
            callback();
        }
    }
    // Only the outermost walk compacts the list; a nested one, started by a listener that causes
    // another recomputation, would shift entries under the outer index.
    if (--m_listenerWalks == 0) {
        m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                         [](const ListenerEntry& entry) { return entry.removed; }),
                          m_listeners.end());
    }
}

void SceneNode::AddChild(SceneNode* child) {
    if (!child) {
        return;
    }
    child->Grab();
    // A child removed and added again before the next update walk gets a new entry behind the old
    // one, each with its own reference.
    m_children.push_back(ChildEntry{child, 0});
    child->m_worldDirty = true;
    child->m_parent = this;
}

void SceneNode::RemoveChild(SceneNode* child) {
    for (ChildEntry& entry : m_children) {
        if (entry.child == child && !entry.removed) {
            child->m_parent = nullptr;
            // Only marked, because a walk over this list may be running and erasing the entry
            // could invalidate its iterator.
            entry.removed = 1;
            return;
        }
    }
}

void SceneNode::AttachObject(SceneObj* obj) {
    // Without the equality test, DetachObject could drop the last reference to the object about to
    // be attached.
    if (!obj || obj == m_object) {
        return;
    }
    DetachObject();
    obj->Grab();
    m_object = obj;
    obj->SetNode(this);
}

void SceneNode::DetachObject() {
    SceneObj* obj = m_object;
    if (!obj) {
        return;
    }
    // The object may have been attached to another node since; its link then stays as it is.
    if (obj->GetNode() == this) {
        obj->SetNode(nullptr);
    }
    m_object = nullptr;
    obj->Release();
}

void SceneNode::SetPosition(const ZeVector& position) {
    // Extracts the angles from m_local while it is still current. The later rebuild uses only
    // position and angles, so scale from an earlier SetLocalMatrix is lost.
    GetRotation();
    m_position = position;
    m_positionStale = false;
    // A stale local matrix and stale components must not coexist, or each would be derived from
    // the other.
    m_rotationStale = false;
    m_localStale = true;
    m_worldDirty = true;
}

void SceneNode::SetRotation(const ZeVector3i& angles) {
    GetPosition();
    m_rotation = angles;
    m_positionStale = false;
    m_rotationStale = false;
    m_localStale = true;
    m_worldDirty = true;
}

void SceneNode::SetLocalMatrix(const ZeMatrix& matrix) {
    m_local = matrix;
    m_positionStale = true;
    m_rotationStale = true;
    m_localStale = false;
    m_worldDirty = true;
}

const ZeVector& SceneNode::GetPosition() {
    if (m_positionStale) {
        // The translation sits in elements 12 to 14: values 3, 4, 5 there give (3, 4, 5, 1).
        m_position = ZeVector{m_local.m[12], m_local.m[13], m_local.m[14], 1.0f};
        m_positionStale = false;
    }
    return m_position;
}

const ZeVector3i& SceneNode::GetRotation() {
    if (m_rotationStale) {
        ZeVector3 radians;
        MatToEuler(&radians, &m_local);
        RadiansToAngleVec(&m_rotation, radians);
        m_rotationStale = false;
    }
    return m_rotation;
}

const ZeMatrix& SceneNode::GetLocalMatrix() {
    RebuildLocalMatrix();
    return m_local;
}

void SceneNode::RebuildLocalMatrix() {
    if (!m_localStale) {
        return;
    }
    ZeMatrixIdentity(&m_local);
    ZeMatrixTranslateSelf(&m_local, &m_position);
    ZeMatrixRotateYXZSelf(&m_local, m_rotation.x, m_rotation.y, m_rotation.z);
    m_localStale = false;
    m_worldDirty = true;
}

void SceneNode::AddTransformListener(const Listener& listener) {
    for (ListenerEntry& entry : m_listeners) {
        // An entry marked removed does not count as registered, so a listener can remove and
        // re-add itself during a walk; it then moves to the end.
        if (!entry.removed && entry.callback == listener) {
            return;
        }
    }
    m_listeners.push_back(ListenerEntry{listener, false});
}

void SceneNode::RemoveTransformListener(const Listener& listener) {
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
        if (!it->removed && it->callback == listener) {
            if (m_listenerWalks > 0) {
                it->removed = true;
            } else {
                m_listeners.erase(it);
            }
            return;
        }
    }
}

size_t SceneNode::GetTransformListenerCount() const {
    return static_cast<size_t>(std::count_if(m_listeners.begin(), m_listeners.end(),
                                             [](const ListenerEntry& entry) { return !entry.removed; }));
}

size_t SceneNode::GetLiveChildCount() const {
    return static_cast<size_t>(std::count_if(m_children.begin(), m_children.end(), IsLive));
}
