// Attribute trees: named nodes, each with an ordered list of named typed attributes and an
// ordered list of unnamed typed data values. Names compare byte for byte. Trees are not thread
// safe. Allocation failures never throw: an add that finds no memory changes nothing (a data
// value add also sets the node's error flag).
//
// Edits of a node whose flag word has ATR_NODE_RECORD set and that has a history manager are
// handed to that manager (atr_history.h) as undoable actions.
#pragma once

#include "common/lw_variant.h"

#include <cstdint>

class AtrHistoryManager;
class AtrNode;

// Node flag word bits.
enum : uint32_t {
    ATR_NODE_RECORD = 0x1,            // edits are recorded by the history manager
    ATR_NODE_DELETING = 0x2,          // the node is being deleted
    ATR_NODE_MATCHED = 0x4,           // matched during a merge
    ATR_NODE_DECL = 0x8,              // declaration node of the text form
    ATR_NODE_COMMENT = 0x10,          // comment node of the text form; its first data value is the text
    ATR_NODE_IGNORE = 0x100,          // the compiler leaves out the node and its subtree
    ATR_NODE_SKIP = 0x200,            // the compiler lays out the children but not the node
    ATR_NODE_PLACED = 0x400,          // the compiler laid the node out inside another node
    ATR_NODE_NO_FILE = 0x800,         // the node's file link is a placeholder without data
    ATR_NODE_CLONE_KEEP = 0xFFFF0B18, // bits a clone takes from its original
};

// A typed value in a data list. The next link is not owned.
class AtrData : public LwVariant {
public:
    AtrData();
    AtrData(const AtrData& other); // the next link is copied as well
    explicit AtrData(const char* text);
    AtrData(const char* text, LwVariantType type);
    explicit AtrData(int32_t value);
    explicit AtrData(uint32_t value);
    explicit AtrData(float value);
    ~AtrData() override;
    AtrData& operator=(const AtrData& other) {
        Assign(other);
        return *this;
    }

    // Type, value, text, next link and a fresh copy of a BUF block.
    void Assign(const AtrData& other);

    AtrData* GetNext() const { return m_next; }
    void SetNext(AtrData* next) { m_next = next; }

private:
    AtrData* m_next;
};

// A named value of a node's attribute list.
class AtrAttribute : public LwkBase {
public:
    AtrAttribute();
    AtrAttribute(const char* name, const LwVariant& value);
    ~AtrAttribute() override;
    AtrAttribute(const AtrAttribute&) = delete;
    AtrAttribute& operator=(const AtrAttribute&) = delete;

    const char* GetName() const { return m_name.GetText(); }
    const LwString& GetNameObject() const { return m_name; }
    AtrAttribute* GetNext() const { return m_next; }
    void SetNext(AtrAttribute* next) { m_next = next; }
    AtrData* GetValue() { return &m_value; }
    const AtrData* GetValue() const { return &m_value; }
    int32_t GetType() const { return m_value.GetType(); }
    int32_t GetInt() const { return m_value.GetInt(); }
    uint32_t GetUInt() const { return m_value.GetUInt(); }
    float GetFloat() const { return m_value.GetFloat(); }
    const char* GetText() const { return m_value.GetString(); }
    int GetTextLength() const { return m_value.GetStringLength(); }
    void* GetBuffer() const { return m_value.GetBuffer(); }
    uint32_t GetBufferSize() const { return m_value.GetBufferSize(); }
    // Bit n of the integer value: FLOAT truncated, STRING through atoi; 0 for other types.
    int TestBit(int n) const;

    // Each setter takes an optional new name (null keeps the name).
    void Set(const char* name, const LwVariant& value);
    void SetFromText(const char* name, const char* text,
                     int type); // 0 SINT, 1 UINT (atoi), 2 FLOAT, 3 STRING
    void SetValue(const LwVariant& value, const char* name = nullptr);
    void SetInt(int32_t value, const char* name = nullptr);
    void SetUInt(uint32_t value, const char* name = nullptr);
    void SetFloat(float value, const char* name = nullptr);
    void SetString(const char* text, const char* name = nullptr);
    void SetBuffer(const void* bytes, uint32_t size, const char* name = nullptr);
    void SetBits(uint32_t mask, uint32_t bits, const char* name = nullptr); // UINT (value & mask) | bits
    void SetName(const char* name);

private:
    LwString m_name;
    AtrData m_value;
    AtrAttribute* m_next;
};

class AtrNode : public LwkBase {
public:
    // Appended at the end of the parent's children; takes the parent's history manager and
    // record bit. Nothing is recorded (AtrCreateNode records).
    AtrNode(AtrNode* parent, const char* name);
    // Deletes the subtree and unlinks the node from its parent, renumbering the siblings.
    ~AtrNode() override;
    AtrNode(const AtrNode&) = delete;
    AtrNode& operator=(const AtrNode&) = delete;

    // ---- attributes ------------------------------------------------------------------
    // The adds answer the new attribute, or null (no memory: nothing changes).
    AtrAttribute* AddIntAttribute(const char* name, int32_t value);
    AtrAttribute* AddUIntAttribute(const char* name, uint32_t value);
    AtrAttribute* AddFloatAttribute(const char* name, float value);
    AtrAttribute* AddStringAttribute(const char* name, const char* text);
    AtrAttribute* AddBufferAttribute(const char* name, const void* bytes, uint32_t size);
    // kind 0 or 1: SINT by LwkParseInt, 2: FLOAT by atof, 3: STRING.
    AtrAttribute* AddAttributeFromText(const char* name, const char* text, int kind);
    // A copy of the value: negative position or past the end appends, n makes it the n-th.
    AtrAttribute* InsertAttribute(const char* name, const LwVariant& value, int position);
    void DeleteAttributeAt(int n);
    void DeleteAttribute(const char* name);
    // Set the first attribute of that name; nothing when there is none.
    void SetStringAttribute(const char* name, const char* text);
    void SetStringAttributeN(const char* name, const char* text, int length);
    void SetAttributeValue(const char* name, const LwVariant& value);
    void SetIntAttribute(const char* name, int32_t value);
    void SetFloatAttribute(const char* name, float value);
    void SetBufferAttribute(const char* name, const void* bytes, uint32_t size);
    void SetUIntAttribute(const char* name, uint32_t value);
    // Replaces the list head (the old list is not deleted) and recounts.
    void SetAttributeList(AtrAttribute* first);
    int CountAttributes();
    int GetAttributeCount() const { return m_attributeCount; }
    AtrAttribute* GetFirstAttribute() const { return m_firstAttribute; }
    AtrAttribute* AttributeAt(int n) const;
    AtrAttribute* FindAttribute(const char* name, int n = 0) const;
    AtrAttribute* LastAttribute() const;
    bool HasAttribute(const char* name) const { return FindAttribute(name) != nullptr; }
    const LwVariant& AttributeValueAt(int n, const LwVariant& fallback) const;
    const LwVariant& AttributeValue(const char* name, const LwVariant& fallback) const;
    AtrData* AttributeDataAt(int n) const;
    AtrData* AttributeData(const char* name) const;
    // Copy the value in the asked form and answer 1, or answer 0 leaving the output alone.
    // The fixed-buffer text getters copy at most `length` bytes, zero-fill after a shorter
    // text and write no terminator when the text fills the buffer; nothing in the system
    // calls them.
    int GetAttributeTextAt(int n, char* buffer, int length) const;
    int GetAttributeStringAt(int n, LwString* out) const;
    int GetAttributeIntAt(int n, int32_t* out) const;
    int GetAttributeFloatAt(int n, float* out) const;
    int GetAttributeBufferAt(int n, void** data, uint32_t* size) const;
    int GetAttributeText(const char* name, char* buffer, int length) const;
    int GetAttributeString(const char* name, LwString* out) const;
    int GetAttributeInt(const char* name, int32_t* out) const;
    int GetAttributeFloat(const char* name, float* out) const;
    int GetAttributeBuffer(const char* name, void** data, uint32_t* size) const;

    // ---- data values -----------------------------------------------------------------
    // An empty value at the position (0 first, negative or past the end appends); null and
    // the error flag when there is no memory.
    AtrData* NewData(int position = -1);
    AtrData* AddIntData(int32_t value);
    AtrData* AddUIntData(uint32_t value);
    AtrData* AddFloatData(float value);
    AtrData* AddBufferData(const void* bytes, uint32_t size);
    AtrData* AddStringData(const char* text, int length = 0);
    // type 0 SINT by LwkParseInt, 1 UINT by atoi, 2 FLOAT by atof, 3 STRING.
    AtrData* AddDataFromText(const char* text, int type, int position = -1);
    AtrData* AddDataCopy(const LwVariant& value, int position = -1);
    AtrData* InsertDataCopy(const LwVariant& value, int position) { return AddDataCopy(value, position); }
    // Links a chain of values in at the position; the node takes ownership of them.
    void InsertDataChain(AtrData* first, int position);
    // Negative n means the last value.
    void DeleteDataAt(int n);
    void SetDataValue(int n, const LwVariant& value);
    void SetIntData(int n, int32_t value);
    void SetUIntData(int n, uint32_t value);
    void SetFloatData(int n, float value);
    void SetStringData(int n, const char* text);
    AtrData* DataAt(int n) const;
    AtrData* GetFirstData() const { return m_firstData; }
    int GetDataText(int n, char* buffer, int length) const; // same contract as the text getters above
    int GetDataInt(int n, int32_t* out) const;
    int GetDataFloat(int n, float* out) const;
    int GetDataCount() const { return m_dataCount; }

    // ---- structure -------------------------------------------------------------------
    // Moves a sibling chain (the node must have no previous sibling) under this node: position
    // 0 or less at the front, n after the first n children; 0 for a null node or one with a
    // previous sibling, else 1.
    int InsertChild(AtrNode* node, int position);
    void AddNext(AtrNode* chain);
    AtrNode* AddNextNew(const char* name);
    void InsertBefore(AtrNode* chain);
    void Cut();
    void CutChildrenFrom(AtrNode* child);
    AtrNode* DetachChildren();
    void ReplaceWith(AtrNode* node);
    void DeleteChild(const char* name, int n = 0);
    AtrNode* Clone(AtrNode* parent) const;
    AtrNode* ChildAt(int n) const;
    AtrNode* FindChild(const char* name, int n = 0) const;
    AtrNode* LastChild() const;
    int CountChildrenNamed(const char* name) const;
    int GetChildCount() const { return m_childCount; }
    AtrNode* GetFirstChild() const { return m_firstChild; }
    AtrNode* FindChildByAttribute(const char* attribute, const char* text) const;
    AtrNode* FindDescendant(const char* name, int n = 0) const;
    AtrNode* FindNextSibling(const char* name) const;
    AtrNode* FindPrevSibling(const char* name) const;
    AtrNode* FindAncestor(const char* name) const;
    AtrNode* FindByHistoryId(int32_t id);

    const char* GetName() const { return m_name.GetText(); }
    const LwString& GetNameObject() const { return m_name; }
    void SetName(const char* name) { m_name.Set(name ? name : ""); }
    AtrNode* GetParent() const { return m_parent; }
    void SetParent(AtrNode* parent) { m_parent = parent; }
    AtrNode* GetNext() const { return m_next; }
    AtrNode* GetPrev() const { return m_prev; }
    void SetNextRaw(AtrNode* next) { m_next = next; }
    int GetIndex() const { return m_index; }
    void SetIndex(int index) { m_index = index; }
    uint32_t GetFlags() const { return m_nodeFlags; }
    uint32_t TestFlags(uint32_t mask) const { return m_nodeFlags & mask; }
    // flags = (flags & keep) | bits, recorded when the new word has the record bit and some
    // bit from 8 up changed.
    void SetFlags(uint32_t keep, uint32_t bits, const char* message = nullptr);
    void SetFlagWord(uint32_t flags) { m_nodeFlags = flags; } // unrecorded
    AtrHistoryManager* GetHistoryManager() const { return m_history; }
    void SetHistoryManagerRaw(AtrHistoryManager* manager) { m_history = manager; }
    // Binds the nodes of the subtree that have no manager yet, with the record bit set or
    // cleared by `record`, and numbers them.
    void SetHistoryManager(AtrHistoryManager* manager, bool record);
    int32_t GetHistoryId() const { return m_historyId; }
    void SetHistoryId(int32_t id) { m_historyId = id; }
    void* GetCompiledAddress() const { return m_compiledAddress; }
    void SetCompiledAddress(void* address) { m_compiledAddress = address; }
    // Recomputes the children's indexes and parent links and the child count.
    void Renumber();
    void ExpandPaths();

    // Merging: 0 when the names differ; otherwise 1 when anything of the target changed.
    // Flag bit 0: attribute names must match; bit 1: the source's values win.
    int MergeTree(const AtrNode* source, uint32_t flags);
    int MergeNode(const AtrNode* source, uint32_t flags);
    int MergeAttributes(const AtrNode* source, uint32_t flags);

    // History ids to and from "ATR_HISTORY_ID" attributes over the subtree, unrecorded.
    void StoreHistoryIds();
    void TakeHistoryIds();

    bool Records() const { return m_history != nullptr && (m_nodeFlags & ATR_NODE_RECORD) != 0; }

private:
    AtrAttribute* LinkAttribute(AtrAttribute* attribute, int position);
    AtrData* LinkData(AtrData* value, int position);
    void RecordAttributeAdded(AtrAttribute* attribute);
    AtrAttribute* SetterTarget(const char* name);
    void RecordAttributeSet(AtrAttribute* attribute, const LwVariant& value);
    AtrData* DataSetterTarget(int n, const LwVariant& value);
    void ClearMatched();

    LwString m_name;
    AtrNode* m_parent;
    AtrNode* m_firstChild;
    AtrNode* m_prev;
    AtrNode* m_next;
    AtrAttribute* m_firstAttribute;
    AtrData* m_firstData;
    AtrHistoryManager* m_history;
    int32_t m_index;
    int32_t m_childCount;
    int32_t m_attributeCount;
    int32_t m_dataCount;
    int32_t m_historyId;
    void* m_compiledAddress;
    uint32_t m_nodeFlags;
};

// A node on the object heap, recorded as "ADD NEW NORD" when the parent records; null when
// there is no memory. Without a parent it is a root.
AtrNode* AtrCreateNode(AtrNode* parent, const char* name);
AtrNode* AtrCreateChild(AtrNode* parent, const char* name);
// Deletes a node and its subtree, recording the deletion when the node records and its
// parent is not being deleted.
void AtrDestroyNodeRecorded(AtrNode* node, const char* message);
void AtrDestroyNode(AtrNode* node);
