// Undo and redo for an attribute tree. A manager numbers the nodes it binds with history ids
// and keeps one action per recorded edit; removed subtrees are kept as attribute text. Not
// thread safe. A node or parent that cannot be found again, a text that does not parse, or no
// memory sets the manager's error flag; from then on nothing is recorded and undo and redo do
// nothing.
#pragma once

#include "utility/atre/atr_tree.h"

class AtrParser;

enum : int32_t {
    ATR_ACTION_NODE_ADDED = 0,
    ATR_ACTION_NODE_DELETED = 1,
    ATR_ACTION_NODE_CUT = 2,
    ATR_ACTION_ATTRIBUTE_ADDED = 3,
    ATR_ACTION_ATTRIBUTE_DELETED = 4,
    ATR_ACTION_ATTRIBUTE_SET = 5,
    ATR_ACTION_DATA_ADDED = 6,
    ATR_ACTION_DATA_DELETED = 7,
    ATR_ACTION_DATA_SET = 8,
    ATR_ACTION_FLAGS = 9,
};

class AtrAction : public LwkBase {
public:
    AtrAction();
    ~AtrAction() override;
    AtrAction(const AtrAction&) = delete;
    AtrAction& operator=(const AtrAction&) = delete;

    const char* message; // static text, not owned
    AtrAction* prev;
    AtrAction* next;
    LwString text;         // a subtree in attribute text
    AtrAttribute newValue; // name and value after the edit
    AtrAttribute oldValue; // name and value before the edit
    int32_t kind;
    int32_t nodeId;
    int32_t parentId;
    int32_t index;
};

class AtrHistoryManager : public LwkBase {
public:
    // Capacity 0 means 1. A given root is bound.
    AtrHistoryManager(AtrNode* root, int capacity);
    ~AtrHistoryManager() override;
    AtrHistoryManager(const AtrHistoryManager&) = delete;
    AtrHistoryManager& operator=(const AtrHistoryManager&) = delete;

    void SetRoot(AtrNode* root);
    AtrNode* GetRoot() const { return m_root; }
    // Binds and numbers the node and its descendants; "ATR_HISTORY_ID" attributes are dropped.
    void BindTree(AtrNode* node);
    void BindManagerOnly(AtrNode* node);
    void UnbindTree(AtrNode* node);
    // Hands out the next history id.
    int32_t NextId() { return m_nextId++; }
    int32_t PeekNextId() const { return m_nextId; }

    // Each answers 1 when an action was recorded.
    int RecordNodeAdded(AtrNode* node, const char* message);
    int RecordNodeDeleted(AtrNode* node, const char* message);
    int RecordNodeCut(AtrNode* node, const char* message);
    int RecordAttributeAdded(AtrNode* node, const char* message, const AtrAttribute* attribute);
    int RecordAttributeDeleted(AtrNode* node, const char* message, const AtrAttribute* attribute);
    int RecordAttributeSet(AtrNode* node, const char* message, const AtrAttribute* old,
                           const LwVariant& value);
    int RecordDataAdded(AtrNode* node, const char* message, const LwVariant& value, int position);
    int RecordDataDeleted(AtrNode* node, const char* message, const LwVariant& value, int position);
    int RecordDataSet(AtrNode* node, const char* message, int index, const LwVariant& value);
    int RecordFlags(AtrNode* node, const char* message, uint32_t old, uint32_t now);

    void Undo(int n);
    void Redo(int n);
    void Clear();
    void DropOldest(int n);

    AtrAction* GetFirstAction() const { return m_sentinel; }
    AtrAction* GetCurrent() const { return m_current; }
    AtrAction* GetLast() const { return m_last; }
    int GetActionCount() const { return m_count; }
    int GetCapacity() const { return m_capacity; }
    AtrNode* GetLastNode() const { return m_lastNode; }
    AtrParser* GetParser() const { return m_parser; }

private:
    AtrAction* Record(int32_t kind, AtrNode* node, const char* message);
    void DeleteAfter(AtrAction* action);
    bool KeepSubtree(AtrAction* action, AtrNode* node, bool keep_record_bit);
    bool RestoreSubtree(AtrAction* action);
    bool UndoStep(AtrAction* action);
    bool RedoStep(AtrAction* action);

    AtrNode* m_root;
    AtrNode* m_lastNode;
    AtrParser* m_parser;
    AtrAction* m_sentinel;
    AtrAction* m_current;
    AtrAction* m_last;
    int32_t m_nextId;
    int32_t m_capacity;
    int32_t m_count;
};
