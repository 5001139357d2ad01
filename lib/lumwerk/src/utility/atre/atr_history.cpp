/*
 * Keeps a linear list of recorded edits behind a sentinel and plays them backwards or forwards on
 * the bound tree. The Record functions append an action, UndoStep and RedoStep carry one out, and
 * m_current marks the newest action still applied, with undone ones between it and m_last. Actions
 * name nodes by history id instead of by pointer, because undoing a removal parses the kept text
 * into new node objects. An edit that removes or replaces something must be recorded before it is
 * made, and an added node once it is in place.
 */
#include "utility/atre/atr_history.h"

#include "utility/atre/atr_text.h"

namespace {

const char kHistoryId[] = "ATR_HISTORY_ID";

// Runs an edit on a node with its record bit off, then gives the node its flag word back.
template <typename F> void Unrecorded(AtrNode* node, F edit) {
    // The whole word is put back, so a flag change made by the edit is lost too. The node must
    // outlive the edit, so the steps that destroy a node clear the bit by hand.
    const uint32_t saved = node->GetFlags();
    node->SetFlagWord(saved & ~ATR_NODE_RECORD);
    edit();
    node->SetFlagWord(saved);
}

} // namespace

AtrAction::AtrAction()
    : message(nullptr), prev(nullptr), next(nullptr), kind(-1), nodeId(-1), parentId(-1), index(-1) {}

AtrAction::~AtrAction() = default;

// The sentinel stands before the oldest action, so an empty history needs no special case:
// m_current equal to it means nothing is left to undo. A capacity below 1 becomes 1.
AtrHistoryManager::AtrHistoryManager(AtrNode* root, int capacity)
    : m_root(nullptr), m_lastNode(nullptr), m_parser(new AtrParser()), m_sentinel(new AtrAction()),
      m_current(nullptr), m_last(nullptr), m_nextId(0), m_capacity(capacity > 0 ? capacity : 1), m_count(0) {
    SetTag(LWK_TAG('A', 'T', 'R', 'H'));
    if (!m_parser || !m_sentinel) {
        SetFailed();
    } else {
        m_sentinel->message = "ATR_ACTION_LIST";
    }
    m_current = m_sentinel;
    m_last = m_sentinel;
    if (root) {
        SetRoot(root);
    }
}

// The tree is not owned but is walked here, so it must still exist, or SetRoot(nullptr) must have
// been called before it went away.
AtrHistoryManager::~AtrHistoryManager() {
    if (m_root) {
        UnbindTree(m_root);
    }
    for (AtrAction* a = m_sentinel; a;) {
        AtrAction* next = a->next;
        delete a;
        a = next;
    }
    delete m_parser;
}

void AtrHistoryManager::SetRoot(AtrNode* root) {
    m_root = root;
    if (root) {
        BindTree(root);
    }
}

// Numbers in pre-order: with the next id at 5, a node with two leaf children gets 5 and the
// children 6 and 7. Binding a node again replaces its id, and actions that hold the old one no
// longer find it.
void AtrHistoryManager::BindTree(AtrNode* node) {
    if (!node) {
        return;
    }
    node->SetHistoryManagerRaw(this);
    node->SetHistoryId(NextId());
    if (node->HasAttribute(kHistoryId)) {
        Unrecorded(node, [&] { node->DeleteAttribute(kHistoryId); });
    }
    for (AtrNode* c = node->GetFirstChild(); c; c = c->GetNext()) {
        BindTree(c);
    }
}

// Leaves the ids alone. RestoreSubtree needs this, since the ids it took from the kept text are
// what older actions refer to.
void AtrHistoryManager::BindManagerOnly(AtrNode* node) {
    if (!node) {
        return;
    }
    node->SetHistoryManagerRaw(this);
    for (AtrNode* c = node->GetFirstChild(); c; c = c->GetNext()) {
        BindManagerOnly(c);
    }
}

void AtrHistoryManager::UnbindTree(AtrNode* node) {
    if (!node) {
        return;
    }
    node->SetHistoryManagerRaw(nullptr);
    for (AtrNode* c = node->GetFirstChild(); c; c = c->GetNext()) {
        UnbindTree(c);
    }
}

// ---- recording --------------------------------------------------------------------------

void AtrHistoryManager::DeleteAfter(AtrAction* action) {
    AtrAction* a = action->next;
    action->next = nullptr;
    while (a) {
        AtrAction* next = a->next;
        delete a;
        --m_count;
        a = next;
    }
    m_last = action;
}

AtrAction* AtrHistoryManager::Record(int32_t kind, AtrNode* node, const char* message) {
    if (IsFailed()) {
        return nullptr;
    }
    // Actions undone earlier cannot be redone once a new edit follows. With A, B, C recorded and
    // two undone, recording D leaves A, D.
    if (m_current != m_last) {
        DeleteAfter(m_current);
    }
    AtrAction* action = new AtrAction();
    if (!action) {
        SetFailed();
        return nullptr;
    }
    // Room is made before the new action is linked. At capacity 1 the oldest action is also
    // m_current and m_last; DropOldest moves both back to the sentinel, and the new action then
    // hangs there.
    if (++m_count > m_capacity) {
        DropOldest(1);
        m_count = m_capacity;
    }
    action->kind = kind;
    action->message = message;
    if (node) {
        action->nodeId = node->GetHistoryId();
        action->parentId = node->GetParent() ? node->GetParent()->GetHistoryId() : -1;
    }
    action->prev = m_last;
    m_last->next = action;
    m_last = action;
    m_current = action;
    return action;
}

// Writes the subtree to the action's text together with its history ids, so that nodes rebuilt
// from it answer to the ids used by older actions. The node must still sit in its parent, because
// its index is read here for the later insertion.
bool AtrHistoryManager::KeepSubtree(AtrAction* action, AtrNode* node, bool) {
    const uint32_t saved = node->GetFlags();
    node->SetFlagWord(saved & ~ATR_NODE_RECORD);
    node->StoreHistoryIds();
    node->SetFlagWord(saved & ~(ATR_NODE_RECORD | ATR_NODE_DELETING));
    // Without its next sibling the node is written alone; the link is put back right after.
    AtrNode* next = node->GetNext();
    node->SetNextRaw(nullptr);
    action->text = m_parser->WriteText(node, false);
    node->SetNextRaw(next);
    node->TakeHistoryIds();
    node->SetFlagWord(saved);
    action->index = node->GetIndex();
    return true;
}

// Binding comes first because Record copies the node's id, and the node must already hang in its
// parent for the parent id and index to be right. No text is kept yet; undo writes it.
int AtrHistoryManager::RecordNodeAdded(AtrNode* node, const char* message) {
    if (!node || IsFailed()) {
        return 0;
    }
    BindTree(node);
    AtrAction* a = Record(ATR_ACTION_NODE_ADDED, node, message);
    if (!a) {
        return 0;
    }
    a->index = node->GetIndex();
    return 1;
}

int AtrHistoryManager::RecordNodeDeleted(AtrNode* node, const char* message) {
    AtrAction* a = node ? Record(ATR_ACTION_NODE_DELETED, node, message) : nullptr;
    return a && KeepSubtree(a, node, false) ? 1 : 0;
}

int AtrHistoryManager::RecordNodeCut(AtrNode* node, const char* message) {
    AtrAction* a = node ? Record(ATR_ACTION_NODE_CUT, node, message) : nullptr;
    return a && KeepSubtree(a, node, false) ? 1 : 0;
}

int AtrHistoryManager::RecordAttributeAdded(AtrNode* node, const char* message,
                                            const AtrAttribute* attribute) {
    AtrAction* a = node && attribute ? Record(ATR_ACTION_ATTRIBUTE_ADDED, node, message) : nullptr;
    if (!a) {
        return 0;
    }
    a->newValue.Set(attribute->GetName(), *attribute->GetValue());
    return 1;
}

int AtrHistoryManager::RecordAttributeDeleted(AtrNode* node, const char* message,
                                              const AtrAttribute* attribute) {
    AtrAction* a = node && attribute ? Record(ATR_ACTION_ATTRIBUTE_DELETED, node, message) : nullptr;
    if (!a) {
        return 0;
    }
    a->oldValue.Set(attribute->GetName(), *attribute->GetValue());
    return 1;
}

int AtrHistoryManager::RecordAttributeSet(AtrNode* node, const char* message, const AtrAttribute* old,
                                          const LwVariant& value) {
    // Must run before the value changes, because the old value is copied from the attribute here.
    AtrAction* a = node && old ? Record(ATR_ACTION_ATTRIBUTE_SET, node, message) : nullptr;
    if (!a) {
        return 0;
    }
    a->oldValue.Set(old->GetName(), *old->GetValue());
    a->newValue.Set(old->GetName(), value);
    return 1;
}

int AtrHistoryManager::RecordDataAdded(AtrNode* node, const char* message, const LwVariant& value,
                                       int position) {
    AtrAction* a = node ? Record(ATR_ACTION_DATA_ADDED, node, message) : nullptr;
    if (!a) {
        return 0;
    }
    a->newValue.SetValue(value);
    a->index = position;
    return 1;
}

int AtrHistoryManager::RecordDataDeleted(AtrNode* node, const char* message, const LwVariant& value,
                                         int position) {
    AtrAction* a = node ? Record(ATR_ACTION_DATA_DELETED, node, message) : nullptr;
    if (!a) {
        return 0;
    }
    a->oldValue.SetValue(value);
    a->index = position;
    return 1;
}

int AtrHistoryManager::RecordDataSet(AtrNode* node, const char* message, int index, const LwVariant& value) {
    // The old value is read from the node itself, so the call must come before the change. An
    // index without an item records nothing.
    const AtrData* old = node ? node->DataAt(index) : nullptr;
    AtrAction* a = old ? Record(ATR_ACTION_DATA_SET, node, message) : nullptr;
    if (!a) {
        return 0;
    }
    a->oldValue.SetValue(*old);
    a->newValue.SetValue(value);
    a->index = index;
    return 1;
}

int AtrHistoryManager::RecordFlags(AtrNode* node, const char* message, uint32_t old, uint32_t now) {
    AtrAction* a = node ? Record(ATR_ACTION_FLAGS, node, message) : nullptr;
    if (!a) {
        return 0;
    }
    a->oldValue.SetUInt(old);
    a->newValue.SetUInt(now);
    return 1;
}

// ---- undo and redo ----------------------------------------------------------------------

bool AtrHistoryManager::RestoreSubtree(AtrAction* action) {
    AtrNode* parent = m_root ? m_root->FindByHistoryId(action->parentId) : nullptr;
    if (!parent) {
        return false;
    }
    AtrNode* sub = m_parser->ParseText(action->text.GetText(), nullptr);
    if (!sub) {
        return false;
    }
    if (sub->GetNext()) { // a kept text holds one subtree
        for (AtrNode* extra = sub->GetNext(); extra;) {
            AtrNode* next = extra->GetNext();
            delete extra;
            extra = next;
        }
    }
    sub->TakeHistoryIds();
    BindManagerOnly(sub);
    const uint32_t saved = parent->GetFlags();
    // The new subtree's top node takes over the parent's record bit, and the parent's own bit is
    // off during the insertion, so the restore is not logged as a new edit.
    sub->SetFlagWord((sub->GetFlags() & ~ATR_NODE_RECORD) | (saved & ATR_NODE_RECORD));
    parent->SetFlagWord(saved & ~ATR_NODE_RECORD);
    parent->InsertChild(sub, action->index);
    parent->SetFlagWord(saved);
    m_lastNode = sub;
    return true;
}

bool AtrHistoryManager::UndoStep(AtrAction* a) {
    // A removed node cannot be found by its id, so these kinds are handled before the search.
    if (a->kind == ATR_ACTION_NODE_DELETED || a->kind == ATR_ACTION_NODE_CUT) {
        return RestoreSubtree(a);
    }
    AtrNode* node = m_root ? m_root->FindByHistoryId(a->nodeId) : nullptr;
    if (!node) {
        return false;
    }
    m_lastNode = node;
    switch (a->kind) {
    case ATR_ACTION_NODE_ADDED: {
        AtrNode* parent = node->GetParent();
        if (!parent) {
            return false; // the root itself is never taken out
        }
        node->SetFlagWord(node->GetFlags() & ~ATR_NODE_RECORD);
        // The text is written now, while the node still exists; RedoStep rebuilds the node from
        // it.
        KeepSubtree(a, node, false);
        node->SetFlagWord(node->GetFlags() & ~ATR_NODE_RECORD);
        AtrDestroyNode(node);
        m_lastNode = parent;
        return true;
    }
    case ATR_ACTION_ATTRIBUTE_ADDED:
        Unrecorded(node, [&] {
            // An attribute that is gone already leaves the node and the kept value as they are.
            if (const AtrAttribute* now = node->FindAttribute(a->newValue.GetName())) {
                a->newValue.Set(now->GetName(), *now->GetValue());
                node->DeleteAttribute(a->newValue.GetName());
            }
        });
        return true;
    case ATR_ACTION_ATTRIBUTE_DELETED:
        Unrecorded(node, [&] { node->InsertAttribute(a->oldValue.GetName(), *a->oldValue.GetValue(), -1); });
        return true;
    case ATR_ACTION_ATTRIBUTE_SET:
        Unrecorded(node, [&] { node->SetAttributeValue(a->oldValue.GetName(), *a->oldValue.GetValue()); });
        return true;
    case ATR_ACTION_DATA_ADDED:
        // The position still fits because undo runs strictly newest first, with all later edits
        // already taken back.
        Unrecorded(node, [&] { node->DeleteDataAt(a->index); });
        return true;
    case ATR_ACTION_DATA_DELETED:
        Unrecorded(node, [&] { node->AddDataCopy(*a->oldValue.GetValue(), a->index); });
        return true;
    case ATR_ACTION_DATA_SET:
        Unrecorded(node, [&] { node->SetDataValue(a->index, *a->oldValue.GetValue()); });
        return true;
    case ATR_ACTION_FLAGS:
        // Set directly, because Unrecorded would put the present word back.
        node->SetFlagWord(a->oldValue.GetUInt());
        return true;
    default:
        return false;
    }
}

bool AtrHistoryManager::RedoStep(AtrAction* a) {
    if (a->kind == ATR_ACTION_NODE_ADDED) {
        return RestoreSubtree(a);
    }
    AtrNode* node = m_root ? m_root->FindByHistoryId(a->nodeId) : nullptr;
    if (!node) {
        return false;
    }
    m_lastNode = node;
    switch (a->kind) {
    case ATR_ACTION_NODE_DELETED:
    case ATR_ACTION_NODE_CUT: {
        // The node leaves the tree again; nothing outside the tree holds it any more.
        if (node == m_root) {
            return false;
        }
        // Set before the node is destroyed, so m_lastNode does not point at freed memory.
        m_lastNode = node->GetParent();
        node->SetFlagWord(node->GetFlags() & ~ATR_NODE_RECORD);
        AtrDestroyNode(node);
        return true;
    }
    case ATR_ACTION_ATTRIBUTE_ADDED:
        Unrecorded(node, [&] { node->InsertAttribute(a->newValue.GetName(), *a->newValue.GetValue(), -1); });
        return true;
    case ATR_ACTION_ATTRIBUTE_DELETED:
        Unrecorded(node, [&] { node->DeleteAttribute(a->oldValue.GetName()); });
        return true;
    case ATR_ACTION_ATTRIBUTE_SET:
        Unrecorded(node, [&] { node->SetAttributeValue(a->newValue.GetName(), *a->newValue.GetValue()); });
        return true;
    case ATR_ACTION_DATA_ADDED:
        Unrecorded(node, [&] { node->AddDataCopy(*a->newValue.GetValue(), a->index); });
        return true;
    case ATR_ACTION_DATA_DELETED:
        Unrecorded(node, [&] { node->DeleteDataAt(a->index); });
        return true;
    case ATR_ACTION_DATA_SET:
        Unrecorded(node, [&] { node->SetDataValue(a->index, *a->newValue.GetValue()); });
        return true;
    case ATR_ACTION_FLAGS:
        node->SetFlagWord(a->newValue.GetUInt());
        return true;
    default:
        return false;
    }
}

// Acts on m_current and then steps back, so a failed step leaves m_current on the action that
// failed. Undo(5) with three applied actions undoes three and stops at the sentinel.
void AtrHistoryManager::Undo(int n) {
    for (int i = 0; i < n && !IsFailed(); ++i) {
        if (m_current == m_sentinel) {
            return;
        }
        if (!UndoStep(m_current)) {
            SetFailed();
            return;
        }
        m_current = m_current->prev;
    }
}

// Steps forward first and then acts, the reverse of Undo, which keeps m_current on the newest
// applied action.
void AtrHistoryManager::Redo(int n) {
    for (int i = 0; i < n && !IsFailed(); ++i) {
        if (!m_current->next) {
            return;
        }
        m_current = m_current->next;
        if (!RedoStep(m_current)) {
            SetFailed();
            return;
        }
    }
}

// The error flag, the bound nodes and the id counter stay as they are.
void AtrHistoryManager::Clear() {
    DeleteAfter(m_sentinel);
    m_current = m_sentinel;
    m_last = m_sentinel;
    m_count = 0;
}

// Asking for more than the list holds empties it. Both marks fall back to the sentinel when the
// action they point at goes, so neither is left dangling.
void AtrHistoryManager::DropOldest(int n) {
    for (int i = 0; i < n && m_sentinel && m_sentinel->next; ++i) {
        AtrAction* oldest = m_sentinel->next;
        m_sentinel->next = oldest->next;
        if (oldest->next) {
            oldest->next->prev = m_sentinel;
        }
        if (m_current == oldest) {
            m_current = m_sentinel;
        }
        if (m_last == oldest) {
            m_last = m_sentinel;
        }
        delete oldest;
        --m_count;
    }
}
