/*
 * Builds, searches, edits, copies and merges trees of named nodes, where a node owns a singly
 * linked list of attributes, another of data values and a doubly linked list of children. The
 * typed add and set forms wrap their argument in a variant and pass it to a few shared routines,
 * which change the lists and keep the cached counts in step. Moves between parents work on whole
 * sibling chains given by their head, and Renumber then repairs parent pointers, indexes and the
 * child count. Where an edit is reported to the history manager, removals and new values are
 * reported before the change and additions after linking. Merging and the storing of history ids
 * switch the record flag off while they work.
 */
#include "utility/atre/atr_tree.h"

#include "utility/atre/atr_defs.h"
#include "utility/atre/atr_history.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Labels handed to the history manager along with the attribute and data edits it is told about.
const char kAddAttribute[] = "ADD ATTRIBUTE";
const char kDeleteAttribute[] = "DELETE ATTRIBUTE";
const char kSetAttribute[] = "SET ATTRIBUTE";
const char kAddData[] = "ADD DATA";
const char kDeleteData[] = "DELETE DATA";
const char kSetData[] = "SET DATA";
// Name of the attribute that carries a node's history id through text. StoreHistoryIds writes it
// and TakeHistoryIds looks for the same name, so a change here makes ids in text already written
// unreadable.
const char kHistoryId[] = "ATR_HISTORY_ID";

// A null name counts as the empty name, so searching for null finds entries whose name is empty.
bool SameName(const LwString& a, const char* b) {
    return std::strcmp(a.GetText(), b ? b : "") == 0;
}

// Copies a text into a fixed buffer: at most `length` bytes, zero-filled after a shorter text,
// no terminator when the text fills the buffer.
void CopyFixed(const char* text, char* buffer, int length) {
    // A negative length would turn into a huge size_t in the arithmetic below.
    if (length <= 0) {
        return;
    }
    const size_t n = std::strlen(text);
    // With length 4, "ab" gives two text bytes and two zeros, while "abcdef" gives "abcd" and a
    // zero fill of no bytes.
    const size_t take = n < size_t(length) ? n : size_t(length);
    std::memcpy(buffer, text, take);
    std::memset(buffer + take, 0, size_t(length) - take);
}

// Numbers a sibling chain from its head and gives it the parent.
int RenumberChain(AtrNode* head, AtrNode* parent) {
    // The running index ends up as the length of the chain, which Renumber stores as the child
    // count and CutChildrenFrom subtracts from it.
    int i = 0;
    for (AtrNode* c = head; c; c = c->GetNext()) {
        c->SetParent(parent);
        c->SetIndex(i++);
    }
    return i;
}

// Nodes without a parent can still have siblings, so the head of such a chain can only be reached
// by walking back.
AtrNode* ChainHead(AtrNode* node) {
    while (node->GetPrev()) {
        node = node->GetPrev();
    }
    return node;
}

// True when `node` is `of` or one of its ancestors.
bool IsSelfOrAncestor(const AtrNode* node, const AtrNode* of) {
    for (const AtrNode* a = of; a; a = a->GetParent()) {
        if (a == node) {
            return true;
        }
    }
    return false;
}

} // namespace

// ---- AtrData ----------------------------------------------------------------------------

AtrData::AtrData() : m_next(nullptr) {}
// The link is copied too, so the copy points at the same following value as its source without
// being part of the list itself.
AtrData::AtrData(const AtrData& other) : LwVariant(other), m_next(other.m_next) {}
AtrData::AtrData(const char* text) : LwVariant(text ? text : ""), m_next(nullptr) {}
AtrData::AtrData(const char* text, LwVariantType type) : LwVariant(text ? text : "", type), m_next(nullptr) {}
AtrData::AtrData(int32_t value) : LwVariant(value), m_next(nullptr) {}
AtrData::AtrData(uint32_t value) : LwVariant(value), m_next(nullptr) {}
AtrData::AtrData(float value) : LwVariant(value), m_next(nullptr) {}
// Does not free the values that follow. The destructor of the owning node walks the list and
// deletes them one by one.
AtrData::~AtrData() = default;

void AtrData::Assign(const AtrData& other) {
    if (this == &other) {
        return;
    }
    LwVariant::operator=(other);
    m_next = other.m_next;
}

// ---- AtrAttribute -----------------------------------------------------------------------

AtrAttribute::AtrAttribute() : m_next(nullptr) {
    SetTag(LWK_TAG('A', 'T', 'R', 'A'));
}

AtrAttribute::AtrAttribute(const char* name, const LwVariant& value)
    : m_name(name ? name : ""), m_next(nullptr) {
    SetTag(LWK_TAG('A', 'T', 'R', 'A'));
    m_value.SetValue(value);
}

AtrAttribute::~AtrAttribute() = default;

// Bit numbers wrap at 32 because of the mask, so 32 tests bit 0 again. A string is read as a
// decimal number first: "6" is binary 110, so bits 1 and 2 answer 1 and bit 0 answers 0. Types
// outside the listed ones answer 0.
int AtrAttribute::TestBit(int n) const {
    switch (m_value.GetType()) {
    case LW_VARIANT_SINT:
    case LW_VARIANT_UINT:
    case LW_VARIANT_FLOAT:
        return (uint32_t(m_value.GetInt()) >> (uint32_t(n) & 31)) & 1;
    case LW_VARIANT_STRING:
        return (uint32_t(std::atoi(m_value.GetString())) >> (uint32_t(n) & 31)) & 1;
    default:
        return 0;
    }
}

void AtrAttribute::SetName(const char* name) {
    m_name.Set(name ? name : "");
}

void AtrAttribute::Set(const char* name, const LwVariant& value) {
    SetValue(value, name);
}

// A null name keeps the present name and a null text counts as empty. A type other than 0, 1 or 2
// stores the text as a string, whereas AddAttributeFromText refuses kinds it does not know.
void AtrAttribute::SetFromText(const char* name, const char* text, int type) {
    if (name) {
        SetName(name);
    }
    text = text ? text : "";
    switch (type) {
    case 0:
        m_value.SetInt(std::atoi(text));
        break;
    case 1:
        m_value.SetUInt(uint32_t(std::atoi(text)));
        break;
    case 2:
        m_value.SetFloat(float(std::atof(text)));
        break;
    default:
        m_value.SetString(text);
        break;
    }
}

// Here and in the typed setters below, a null name means that only the value changes. An empty
// name is not null and does replace the old one.
void AtrAttribute::SetValue(const LwVariant& value, const char* name) {
    if (name) {
        SetName(name);
    }
    m_value.SetValue(value);
}

void AtrAttribute::SetInt(int32_t value, const char* name) {
    if (name) {
        SetName(name);
    }
    m_value.SetInt(value);
}

void AtrAttribute::SetUInt(uint32_t value, const char* name) {
    if (name) {
        SetName(name);
    }
    m_value.SetUInt(value);
}

void AtrAttribute::SetFloat(float value, const char* name) {
    if (name) {
        SetName(name);
    }
    m_value.SetFloat(value);
}

void AtrAttribute::SetString(const char* text, const char* name) {
    if (name) {
        SetName(name);
    }
    m_value.SetString(text ? text : "");
}

void AtrAttribute::SetBuffer(const void* bytes, uint32_t size, const char* name) {
    if (name) {
        SetName(name);
    }
    m_value.SetBuffer(bytes, size);
}

void AtrAttribute::SetBits(uint32_t mask, uint32_t bits, const char* name) {
    if (name) {
        SetName(name);
    }
    m_value.SetBits(mask, bits);
}

// ---- AtrNode: life ----------------------------------------------------------------------

AtrNode::AtrNode(AtrNode* parent, const char* name)
    : m_name(name ? name : ""), m_parent(parent), m_firstChild(nullptr), m_prev(nullptr), m_next(nullptr),
      m_firstAttribute(nullptr), m_firstData(nullptr), m_history(nullptr), m_index(0), m_childCount(0),
      m_attributeCount(0), m_dataCount(0), m_historyId(-1), m_compiledAddress(nullptr), m_nodeFlags(0) {
    SetTag(LWK_TAG('A', 'T', 'R', 'N'));
    // Appends the new node to the parent's children. Nothing is reported to the history here;
    // AtrCreateNode does that once the node is complete.
    if (parent) {
        // Taken before the count goes up: under a parent with three children the new node gets
        // index 3.
        m_index = parent->m_childCount;
        AtrNode* last = parent->LastChild();
        if (last) {
            last->m_next = this;
            m_prev = last;
        } else {
            parent->m_firstChild = this;
        }
        parent->m_childCount++;
        m_history = parent->m_history;
        // Only the record bit is inherited. The parent's other flags, such as the deleting or
        // matched mark, describe that node alone.
        m_nodeFlags = parent->m_nodeFlags & ATR_NODE_RECORD;
    }
}

AtrNode::~AtrNode() {
    // The children are taken off the list and stripped of their links before they are deleted.
    // Each child's own destructor then finds no parent or siblings to repair, and the parent is
    // not renumbered once per child.
    AtrNode* c = m_firstChild;
    m_firstChild = nullptr;
    while (c) {
        AtrNode* next = c->m_next;
        c->m_parent = nullptr;
        c->m_prev = nullptr;
        c->m_next = nullptr;
        delete c;
        c = next;
    }
    for (AtrAttribute* a = m_firstAttribute; a;) {
        AtrAttribute* next = a->GetNext();
        delete a;
        a = next;
    }
    for (AtrData* d = m_firstData; d;) {
        AtrData* next = d->GetNext();
        delete d;
        d = next;
    }
    // Closes the gap among the siblings, so a node may be deleted while it still hangs in a tree.
    // The remaining children are then renumbered.
    if (m_prev) {
        m_prev->m_next = m_next;
    }
    if (m_next) {
        m_next->m_prev = m_prev;
    }
    if (m_parent) {
        if (m_parent->m_firstChild == this) {
            m_parent->m_firstChild = m_next;
        }
        m_parent->Renumber();
    }
}

// Use this rather than the bare constructor where the addition has to reach the history. The
// report follows construction because the node must already be linked under its parent.
AtrNode* AtrCreateNode(AtrNode* parent, const char* name) {
    AtrNode* node = new AtrNode(parent, name);
    if (node && parent && parent->Records()) {
        parent->GetHistoryManager()->RecordNodeAdded(node, "ADD NEW NORD");
    }
    return node;
}

AtrNode* AtrCreateChild(AtrNode* parent, const char* name) {
    return AtrCreateNode(parent, name);
}

// Reports a deletion once, for the topmost node: one without a parent, or whose parent is already
// being deleted, loses its record flag instead. The report is made before the delete, while the
// node still has its place and contents. Null is accepted, which DeleteChild relies on when its
// search finds nothing.
void AtrDestroyNodeRecorded(AtrNode* node, const char* message) {
    if (!node) {
        return;
    }
    node->SetFlagWord(node->GetFlags() | ATR_NODE_DELETING);
    AtrNode* parent = node->GetParent();
    if (!parent || parent->TestFlags(ATR_NODE_DELETING)) {
        node->SetFlagWord(node->GetFlags() & ~ATR_NODE_RECORD);
    } else if (node->Records()) {
        node->GetHistoryManager()->RecordNodeDeleted(node, message);
    }
    delete node;
}

void AtrDestroyNode(AtrNode* node) {
    AtrDestroyNodeRecorded(node, nullptr);
}

// ---- attributes -------------------------------------------------------------------------

AtrAttribute* AtrNode::LinkAttribute(AtrAttribute* attribute, int position) {
    // Position 0 puts the attribute in front, a negative one at the end, and one past the end also
    // appends. In an empty list the attribute becomes the first whatever the position is.
    if (position == 0 || !m_firstAttribute) {
        if (position == 0) {
            attribute->SetNext(m_firstAttribute);
            m_firstAttribute = attribute;
        } else {
            m_firstAttribute = attribute;
        }
    } else {
        AtrAttribute* after = m_firstAttribute;
        // Stops at the entry the new one has to follow. For position 2 in a, b, c the walk goes
        // from a to b, and the new attribute lands between b and c, at index 2.
        for (int i = 1; after->GetNext() && (position < 0 || i < position); ++i) {
            after = after->GetNext();
        }
        attribute->SetNext(after->GetNext());
        after->SetNext(attribute);
    }
    m_attributeCount++;
    return attribute;
}

void AtrNode::RecordAttributeAdded(AtrAttribute* attribute) {
    if (Records()) {
        m_history->RecordAttributeAdded(this, kAddAttribute, attribute);
    }
}

// The typed Add forms below all come through here, so linking, counting and reporting stay
// together. Names are not checked for duplicates: a second attribute of the same name is simply
// added, and FindAttribute reaches it with n = 1.
AtrAttribute* AtrNode::InsertAttribute(const char* name, const LwVariant& value, int position) {
    AtrAttribute* a = new AtrAttribute(name, value);
    if (!a) {
        return nullptr;
    }
    LinkAttribute(a, position);
    RecordAttributeAdded(a);
    return a;
}

AtrAttribute* AtrNode::AddIntAttribute(const char* name, int32_t value) {
    return InsertAttribute(name, LwVariant(value), -1);
}

AtrAttribute* AtrNode::AddUIntAttribute(const char* name, uint32_t value) {
    return InsertAttribute(name, LwVariant(value), -1);
}

AtrAttribute* AtrNode::AddFloatAttribute(const char* name, float value) {
    return InsertAttribute(name, LwVariant(value), -1);
}

AtrAttribute* AtrNode::AddStringAttribute(const char* name, const char* text) {
    return InsertAttribute(name, LwVariant(text ? text : ""), -1);
}

AtrAttribute* AtrNode::AddBufferAttribute(const char* name, const void* bytes, uint32_t size) {
    return InsertAttribute(name, LwVariant(bytes, size), -1);
}

// Kinds 0 and 1 both give a signed integer attribute, 2 a float and 3 a string. With another kind
// nothing is added and the answer is null.
AtrAttribute* AtrNode::AddAttributeFromText(const char* name, const char* text, int kind) {
    text = text ? text : "";
    switch (kind) {
    case 0:
    case 1:
        return AddIntAttribute(name, LwkParseInt(text));
    case 2:
        return AddFloatAttribute(name, float(std::atof(text)));
    case 3:
        return AddStringAttribute(name, text);
    default:
        return nullptr;
    }
}

// A negative or too large index does nothing. Unlike DeleteDataAt, a negative index does not mean
// the last entry.
void AtrNode::DeleteAttributeAt(int n) {
    if (n < 0) {
        return;
    }
    AtrAttribute* prev = nullptr;
    AtrAttribute* a = m_firstAttribute;
    for (int i = 0; a && i < n; ++i) {
        prev = a;
        a = a->GetNext();
    }
    if (!a) {
        return;
    }
    // The history is told while the attribute is still linked and its value intact, since it is
    // deleted a few lines further down.
    if (Records()) {
        m_history->RecordAttributeDeleted(this, kDeleteAttribute, a);
    }
    if (prev) {
        prev->SetNext(a->GetNext());
    } else {
        m_firstAttribute = a->GetNext();
    }
    m_attributeCount--;
    delete a;
}

// Deletes the first attribute of the name only. The loop has to end there, because the attribute
// it stands on has just been freed.
void AtrNode::DeleteAttribute(const char* name) {
    int i = 0;
    for (AtrAttribute* a = m_firstAttribute; a; a = a->GetNext(), ++i) {
        if (SameName(a->GetNameObject(), name)) {
            DeleteAttributeAt(i);
            return;
        }
    }
}

// The setters change attributes that exist and never create one, so a name that is not found makes
// them do nothing.
AtrAttribute* AtrNode::SetterTarget(const char* name) {
    return FindAttribute(name);
}

void AtrNode::RecordAttributeSet(AtrAttribute* attribute, const LwVariant& value) {
    if (Records()) {
        m_history->RecordAttributeSet(this, kSetAttribute, attribute, value);
    }
}

// The new value is reported before it is stored, so the attribute still holds the old value when
// the history is called.
void AtrNode::SetAttributeValue(const char* name, const LwVariant& value) {
    AtrAttribute* a = SetterTarget(name);
    if (!a) {
        return;
    }
    RecordAttributeSet(a, value);
    a->SetValue(value);
}

void AtrNode::SetStringAttribute(const char* name, const char* text) {
    SetAttributeValue(name, LwVariant(text ? text : ""));
}

void AtrNode::SetStringAttributeN(const char* name, const char* text, int length) {
    LwVariant v;
    v.SetString(text ? text : "", length);
    SetAttributeValue(name, v);
}

void AtrNode::SetIntAttribute(const char* name, int32_t value) {
    SetAttributeValue(name, LwVariant(value));
}

void AtrNode::SetFloatAttribute(const char* name, float value) {
    SetAttributeValue(name, LwVariant(value));
}

void AtrNode::SetBufferAttribute(const char* name, const void* bytes, uint32_t size) {
    // Looked up ahead so that no buffer variant is built for a name that is not there.
    // SetAttributeValue repeats the search.
    if (!SetterTarget(name)) {
        return;
    }
    SetAttributeValue(name, LwVariant(bytes, size));
}

void AtrNode::SetUIntAttribute(const char* name, uint32_t value) {
    SetAttributeValue(name, LwVariant(value));
}

// Hangs in a list built elsewhere and recounts it. The former list is let go without being
// deleted, so the caller must already hold it, and the history hears nothing.
void AtrNode::SetAttributeList(AtrAttribute* first) {
    m_firstAttribute = first;
    CountAttributes();
}

int AtrNode::CountAttributes() {
    int n = 0;
    for (AtrAttribute* a = m_firstAttribute; a; a = a->GetNext()) {
        ++n;
    }
    m_attributeCount = n;
    return n;
}

// A negative index answers null here, while DataAt takes it as the last value.
AtrAttribute* AtrNode::AttributeAt(int n) const {
    if (n < 0) {
        return nullptr;
    }
    AtrAttribute* a = m_firstAttribute;
    for (int i = 0; a && i < n; ++i) {
        a = a->GetNext();
    }
    return a;
}

AtrAttribute* AtrNode::FindAttribute(const char* name, int n) const {
    for (AtrAttribute* a = m_firstAttribute; a; a = a->GetNext()) {
        // The counter goes down only on a matching name, because the comparison comes first. With
        // n = 1 the first match lowers it to 0 and the second match is returned.
        if (SameName(a->GetNameObject(), name) && n-- == 0) {
            return a;
        }
    }
    return nullptr;
}

AtrAttribute* AtrNode::LastAttribute() const {
    AtrAttribute* a = m_firstAttribute;
    while (a && a->GetNext()) {
        a = a->GetNext();
    }
    return a;
}

// The fallback is returned by reference, not copied. A temporary passed as fallback is gone at the
// end of the full expression, so the result must not be kept beyond it.
const LwVariant& AtrNode::AttributeValueAt(int n, const LwVariant& fallback) const {
    const AtrAttribute* a = AttributeAt(n);
    return a ? *a->GetValue() : fallback;
}

const LwVariant& AtrNode::AttributeValue(const char* name, const LwVariant& fallback) const {
    const AtrAttribute* a = FindAttribute(name);
    return a ? *a->GetValue() : fallback;
}

// Gives direct access to the value, so a change made through the pointer does not reach the
// history. Use the setters where it has to.
AtrData* AtrNode::AttributeDataAt(int n) const {
    AtrAttribute* a = AttributeAt(n);
    return a ? a->GetValue() : nullptr;
}

AtrData* AtrNode::AttributeData(const char* name) const {
    AtrAttribute* a = FindAttribute(name);
    return a ? a->GetValue() : nullptr;
}

namespace {

// The getters by index and by name share these five helpers. They answer 1 on success; when the
// attribute or an output pointer is missing they answer 0 and leave the outputs as they were.
int TextOf(const AtrAttribute* a, char* buffer, int length) {
    if (!a || !buffer) {
        return 0;
    }
    CopyFixed(a->GetText(), buffer, length);
    return 1;
}

int StringOf(const AtrAttribute* a, LwString* out) {
    if (!a || !out) {
        return 0;
    }
    out->Assign(a->GetValue()->GetStringObject());
    return 1;
}

int IntOf(const AtrAttribute* a, int32_t* out) {
    if (!a || !out) {
        return 0;
    }
    *out = a->GetInt();
    return 1;
}

int FloatOf(const AtrAttribute* a, float* out) {
    if (!a || !out) {
        return 0;
    }
    *out = a->GetFloat();
    return 1;
}

// Passes on the pointer and size that the attribute answers. No bytes are copied into memory of
// the caller.
int BufferOf(const AtrAttribute* a, void** data, uint32_t* size) {
    if (!a || !data || !size) {
        return 0;
    }
    *data = a->GetBuffer();
    *size = a->GetBufferSize();
    return 1;
}

} // namespace

int AtrNode::GetAttributeTextAt(int n, char* buffer, int length) const {
    return TextOf(AttributeAt(n), buffer, length);
}
int AtrNode::GetAttributeStringAt(int n, LwString* out) const {
    return StringOf(AttributeAt(n), out);
}
int AtrNode::GetAttributeIntAt(int n, int32_t* out) const {
    return IntOf(AttributeAt(n), out);
}
int AtrNode::GetAttributeFloatAt(int n, float* out) const {
    return FloatOf(AttributeAt(n), out);
}
int AtrNode::GetAttributeBufferAt(int n, void** data, uint32_t* size) const {
    return BufferOf(AttributeAt(n), data, size);
}
int AtrNode::GetAttributeText(const char* name, char* buffer, int length) const {
    return TextOf(FindAttribute(name), buffer, length);
}
int AtrNode::GetAttributeString(const char* name, LwString* out) const {
    return StringOf(FindAttribute(name), out);
}
int AtrNode::GetAttributeInt(const char* name, int32_t* out) const {
    return IntOf(FindAttribute(name), out);
}
int AtrNode::GetAttributeFloat(const char* name, float* out) const {
    return FloatOf(FindAttribute(name), out);
}
int AtrNode::GetAttributeBuffer(const char* name, void** data, uint32_t* size) const {
    return BufferOf(FindAttribute(name), data, size);
}

// ---- data values ------------------------------------------------------------------------

AtrData* AtrNode::LinkData(AtrData* value, int position) {
    // The value may be the head of a chain, which goes in as a whole. The chain has to end in
    // null, since its last entry is searched for here and then linked to the rest of the list.
    AtrData* last = value;
    int n = 1;
    while (last->GetNext()) {
        last = last->GetNext();
        ++n;
    }
    // Positions work as in LinkAttribute. A chain of two put at position 1 of a list of four
    // follows the first value and fills indexes 1 and 2, and the count becomes six.
    if (position == 0 || !m_firstData) {
        last->SetNext(m_firstData);
        m_firstData = value;
    } else {
        AtrData* after = m_firstData;
        for (int i = 1; after->GetNext() && (position < 0 || i < position); ++i) {
            after = after->GetNext();
        }
        last->SetNext(after->GetNext());
        after->SetNext(value);
    }
    m_dataCount += n;
    return value;
}

// Links an empty value for the caller to fill. It is not reported to the history, unlike a value
// added through AddDataCopy.
AtrData* AtrNode::NewData(int position) {
    AtrData* d = new AtrData();
    if (!d) {
        SetFailed();
        return nullptr;
    }
    return LinkData(d, position);
}

namespace {

// The requested position can be negative or past the end, so the place the value really took is
// searched for afterwards and given to the history.
int PositionOf(const AtrNode* node, const AtrData* value) {
    int i = 0;
    for (const AtrData* d = node->GetFirstData(); d; d = d->GetNext(), ++i) {
        if (d == value) {
            return i;
        }
    }
    return -1;
}

} // namespace

AtrData* AtrNode::AddDataCopy(const LwVariant& value, int position) {
    AtrData* d = new AtrData();
    if (!d) {
        SetFailed();
        return nullptr;
    }
    // The value is filled in before it is linked and reported, so the history sees its contents.
    // Because the parameter is a plain variant, the link of an AtrData passed in, as Clone does,
    // is not taken over.
    d->SetValue(value);
    LinkData(d, position);
    if (Records()) {
        m_history->RecordDataAdded(this, kAddData, *d, PositionOf(this, d));
    }
    return d;
}

AtrData* AtrNode::AddIntData(int32_t value) {
    return AddDataCopy(LwVariant(value), -1);
}

AtrData* AtrNode::AddUIntData(uint32_t value) {
    return AddDataCopy(LwVariant(value), -1);
}

AtrData* AtrNode::AddFloatData(float value) {
    return AddDataCopy(LwVariant(value), -1);
}

AtrData* AtrNode::AddBufferData(const void* bytes, uint32_t size) {
    return AddDataCopy(LwVariant(bytes, size), -1);
}

AtrData* AtrNode::AddStringData(const char* text, int length) {
    LwVariant v;
    v.SetString(text ? text : "", length);
    return AddDataCopy(v, -1);
}

// Type 1 gives an unsigned value here, while AddAttributeFromText stores its kind 1 as signed. An
// unknown type adds nothing and answers null.
AtrData* AtrNode::AddDataFromText(const char* text, int type, int position) {
    text = text ? text : "";
    switch (type) {
    case 0:
        return AddDataCopy(LwVariant(LwkParseInt(text)), position);
    case 1:
        return AddDataCopy(LwVariant(uint32_t(std::atoi(text))), position);
    case 2:
        return AddDataCopy(LwVariant(float(std::atof(text))), position);
    case 3:
        return AddDataCopy(LwVariant(text), position);
    default:
        return nullptr;
    }
}

// The node takes over the chain and deletes each entry in its destructor, so the entries must come
// from new and must not be in another list. No history entry is made.
void AtrNode::InsertDataChain(AtrData* first, int position) {
    if (first) {
        LinkData(first, position);
    }
}

void AtrNode::DeleteDataAt(int n) {
    // A negative index means the last value. With an empty list it becomes 0 - 1 = -1, which the
    // second test catches.
    if (n < 0) {
        n = m_dataCount - 1;
    }
    if (n < 0) {
        return;
    }
    AtrData* prev = nullptr;
    AtrData* d = m_firstData;
    for (int i = 0; d && i < n; ++i) {
        prev = d;
        d = d->GetNext();
    }
    if (!d) {
        return;
    }
    // Reported before unlinking, with the index already resolved: -1 in a list of three is passed
    // on as 2.
    if (Records()) {
        m_history->RecordDataDeleted(this, kDeleteData, *d, n);
    }
    if (prev) {
        prev->SetNext(d->GetNext());
    } else {
        m_firstData = d->GetNext();
    }
    m_dataCount--;
    delete d;
}

// Finds the value to change and reports the new contents before SetDataValue overwrites the old
// ones. When there is no such value, nothing is reported or changed.
AtrData* AtrNode::DataSetterTarget(int n, const LwVariant& value) {
    AtrData* d = DataAt(n);
    if (d && Records()) {
        m_history->RecordDataSet(this, kSetData, n, value);
    }
    return d;
}

void AtrNode::SetDataValue(int n, const LwVariant& value) {
    if (AtrData* d = DataSetterTarget(n, value)) {
        d->SetValue(value);
    }
}

void AtrNode::SetIntData(int n, int32_t value) {
    SetDataValue(n, LwVariant(value));
}

void AtrNode::SetUIntData(int n, uint32_t value) {
    SetDataValue(n, LwVariant(value));
}

void AtrNode::SetFloatData(int n, float value) {
    SetDataValue(n, LwVariant(value));
}

void AtrNode::SetStringData(int n, const char* text) {
    SetDataValue(n, LwVariant(text ? text : ""));
}

// As in DeleteDataAt, a negative index means the last value, here worked out from the cached
// count. Each change to the list therefore has to keep m_dataCount exact.
AtrData* AtrNode::DataAt(int n) const {
    if (n < 0) {
        n = m_dataCount - 1;
    }
    if (n < 0) {
        return nullptr;
    }
    AtrData* d = m_firstData;
    for (int i = 0; d && i < n; ++i) {
        d = d->GetNext();
    }
    return d;
}

int AtrNode::GetDataText(int n, char* buffer, int length) const {
    const AtrData* d = DataAt(n);
    if (!d || !buffer) {
        return 0;
    }
    CopyFixed(d->GetString(), buffer, length);
    return 1;
}

// A missing value writes 0 to the output, unlike the attribute getters, which leave it alone; the
// answer 0 tells it from a stored zero. The output may be null to test only whether the value
// exists.
int AtrNode::GetDataInt(int n, int32_t* out) const {
    const AtrData* d = DataAt(n);
    if (out) {
        *out = d ? d->GetInt() : 0;
    }
    return d ? 1 : 0;
}

int AtrNode::GetDataFloat(int n, float* out) const {
    const AtrData* d = DataAt(n);
    if (out) {
        *out = d ? d->GetFloat() : 0.0f;
    }
    return d ? 1 : 0;
}

// ---- structure --------------------------------------------------------------------------

void AtrNode::Renumber() {
    // Rebuilds parent pointer, index and count from the chain itself. The insert routines only
    // join the sibling links and leave the rest to this call.
    m_childCount = RenumberChain(m_firstChild, this);
}

int AtrNode::InsertChild(AtrNode* node, int position) {
    // The node must be the head of its chain, and its following siblings move along with it. A
    // node with a previous sibling is refused with 0.
    if (!node || node->m_prev) {
        return 0;
    }
    for (AtrNode* c = node; c; c = c->m_next) {
        if (IsSelfOrAncestor(c, this)) {
            return 0; // would hang the node below itself
        }
    }
    // The node is a first child here, so cutting from it takes all the children of its old parent,
    // which may even be this node.
    if (node->m_parent) {
        node->m_parent->CutChildrenFrom(node);
    }
    AtrNode* last = node;
    while (last->m_next) {
        last = last->m_next;
    }
    // Read only after the cut, which may have lowered the count of this very node.
    if (position < 0) {
        position = m_childCount;
    }
    if (position == 0 || !m_firstChild) {
        last->m_next = m_firstChild;
        if (m_firstChild) {
            m_firstChild->m_prev = last;
        }
        m_firstChild = node;
    } else {
        // Positions past the end are clamped: with three children, position 9 looks up child 2 and
        // appends after it, while position 1 inserts after child 0.
        AtrNode* after = ChildAt((position < m_childCount ? position : m_childCount) - 1);
        last->m_next = after->m_next;
        if (after->m_next) {
            after->m_next->m_prev = last;
        }
        after->m_next = node;
        node->m_prev = after;
    }
    // The inserted nodes get their new parent here, so this must come before they are reported.
    Renumber();
    // Runs over the inserted nodes only. It has to stop at the last of them, because its next link
    // may now lead on to older children. Without recording, the nodes are still given this node's
    // history manager, with their record flag off.
    for (AtrNode* c = node;; c = c->m_next) {
        if (Records()) {
            m_history->RecordNodeAdded(c, "INSERT CHILD NODE");
        } else if (m_history) {
            c->SetHistoryManager(m_history, false);
        }
        if (c == last) {
            break;
        }
    }
    return 1;
}

// Puts a whole chain right behind this node on the same level. It does nothing when the chain does
// not start at its head, or when this node is in the chain or below one of its members.
void AtrNode::AddNext(AtrNode* chain) {
    if (!chain || chain->m_prev || chain == this) {
        return;
    }
    for (AtrNode* c = chain; c; c = c->m_next) {
        if (IsSelfOrAncestor(c, this)) {
            return;
        }
    }
    if (chain->m_parent) {
        chain->m_parent->CutChildrenFrom(chain);
    }
    AtrNode* last = chain;
    while (last->m_next) {
        last = last->m_next;
    }
    last->m_next = m_next;
    if (m_next) {
        m_next->m_prev = last;
    }
    m_next = chain;
    chain->m_prev = this;
    // With a parent the whole child list is renumbered. Without one, the chain is numbered from
    // its head, as there is no count to update.
    if (m_parent) {
        m_parent->Renumber();
    } else {
        RenumberChain(ChainHead(this), nullptr);
    }
    if (Records()) {
        for (AtrNode* c = chain;; c = c->m_next) {
            m_history->RecordNodeAdded(c, "ADD NEXT NODE");
            if (c == last) {
                break;
            }
        }
    }
}

AtrNode* AtrNode::AddNextNew(const char* name) {
    // Created without a parent on purpose: the constructor would otherwise append it to the end of
    // the children, and AddNext has to choose the place.
    AtrNode* node = new AtrNode(nullptr, name);
    if (node) {
        AddNext(node);
    }
    return node;
}

// Mirror of AddNext, with the same conditions on the chain, but without a history entry.
void AtrNode::InsertBefore(AtrNode* chain) {
    if (!chain || chain->m_prev || chain == this) {
        return;
    }
    for (AtrNode* c = chain; c; c = c->m_next) {
        if (IsSelfOrAncestor(c, this)) {
            return;
        }
    }
    if (chain->m_parent) {
        chain->m_parent->CutChildrenFrom(chain);
    }
    AtrNode* last = chain;
    while (last->m_next) {
        last = last->m_next;
    }
    chain->m_prev = m_prev;
    // When this node was the first child, the parent has to point at the head of the chain
    // instead. Without a parent the chain just becomes the new head.
    if (m_prev) {
        m_prev->m_next = chain;
    } else if (m_parent) {
        m_parent->m_firstChild = chain;
    }
    last->m_next = this;
    m_prev = last;
    if (m_parent) {
        m_parent->Renumber();
    } else {
        RenumberChain(ChainHead(this), nullptr);
    }
}

// Takes this node alone out of its siblings, together with everything below it. The history is
// called first, while the old parent and neighbours can still be read from the node.
void AtrNode::Cut() {
    if (Records()) {
        m_history->RecordNodeCut(this, "CUT NORD");
    }
    if (m_prev) {
        m_prev->m_next = m_next;
    } else if (m_parent) {
        m_parent->m_firstChild = m_next;
    }
    if (m_next) {
        m_next->m_prev = m_prev;
    }
    // The parent is remembered because the node's own pointer is cleared before the remaining
    // children are renumbered.
    AtrNode* old = m_parent;
    m_parent = nullptr;
    m_prev = nullptr;
    m_next = nullptr;
    m_index = 0;
    if (old) {
        old->Renumber();
    }
}

// Cuts off the child and all siblings after it as a chain without a parent, numbered from 0. With
// five children and a cut at index 3, the chain has two nodes and the count falls to three. The
// children before the cut keep their indexes, so no renumbering is needed.
void AtrNode::CutChildrenFrom(AtrNode* child) {
    if (!child || child->m_parent != this) {
        return;
    }
    if (child->m_prev) {
        child->m_prev->m_next = nullptr;
    } else {
        m_firstChild = nullptr;
    }
    child->m_prev = nullptr;
    m_childCount -= RenumberChain(child, nullptr);
}

// Takes the node itself out of its tree first, then releases its children. They stay linked to one
// another as a chain without a parent, and the caller owns them from the returned head on. The
// answer is null when there were none.
AtrNode* AtrNode::DetachChildren() {
    Cut();
    AtrNode* head = m_firstChild;
    for (AtrNode* c = head; c; c = c->m_next) {
        c->m_parent = nullptr;
    }
    m_firstChild = nullptr;
    m_childCount = 0;
    return head;
}

// The given node takes the place of this one and receives its children behind its own. This node
// survives without links or children but with its attributes and data, and deleting it is left to
// the caller. A node that is an ancestor of this one is refused.
void AtrNode::ReplaceWith(AtrNode* node) {
    if (!node || node == this || IsSelfOrAncestor(node, this)) {
        return;
    }
    // Out of wherever it hangs now (unrecorded).
    if (node->m_prev) {
        node->m_prev->m_next = node->m_next;
    } else if (node->m_parent) {
        node->m_parent->m_firstChild = node->m_next;
    }
    if (node->m_next) {
        node->m_next->m_prev = node->m_prev;
    }
    if (node->m_parent) {
        AtrNode* p = node->m_parent;
        node->m_parent = nullptr;
        p->Renumber();
    }
    // Copied only after the node has been taken out. If the two were neighbours, the unlinking
    // above has just changed the links of this node.
    node->m_prev = m_prev;
    node->m_next = m_next;
    node->m_parent = m_parent;
    if (m_prev) {
        m_prev->m_next = node;
    } else if (m_parent) {
        m_parent->m_firstChild = node;
    }
    if (m_next) {
        m_next->m_prev = node;
    }
    if (m_firstChild) {
        AtrNode* last = node->LastChild();
        if (last) {
            last->m_next = m_firstChild;
            m_firstChild->m_prev = last;
        } else {
            node->m_firstChild = m_firstChild;
        }
    }
    m_firstChild = nullptr;
    m_childCount = 0;
    // Gives the children taken over their new parent and continues the indexes after the node's
    // own children.
    node->Renumber();
    if (m_parent) {
        m_parent->Renumber();
    } else {
        // Without a parent nothing is renumbered, so the index is carried over by hand.
        node->m_index = m_index;
    }
    m_parent = nullptr;
    m_prev = nullptr;
    m_next = nullptr;
    m_index = 0;
}

void AtrNode::DeleteChild(const char* name, int n) {
    AtrDestroyNodeRecorded(FindChild(name, n), nullptr);
}

AtrNode* AtrNode::Clone(AtrNode* parent) const {
    // Creating the copy under its parent makes it inherit that parent's history manager and record
    // flag, so a clone made under a recording node is reported piece by piece.
    AtrNode* copy = AtrCreateNode(parent, m_name.GetText());
    if (!copy) {
        return nullptr;
    }
    // Adds the flags that may be copied to those the constructor inherited, without clearing any.
    copy->m_nodeFlags |= m_nodeFlags & ATR_NODE_CLONE_KEEP;
    if (parent) {
        copy->m_index = m_index;
    }
    for (const AtrAttribute* a = m_firstAttribute; a; a = a->GetNext()) {
        copy->InsertAttribute(a->GetName(), *a->GetValue(), -1);
    }
    for (const AtrData* d = m_firstData; d; d = d->GetNext()) {
        copy->AddDataCopy(*d, -1);
    }
    for (const AtrNode* c = m_firstChild; c; c = c->m_next) {
        // Each child is appended to the copy in turn, which keeps the order of the children at
        // every level.
        c->Clone(copy);
    }
    return copy;
}

AtrNode* AtrNode::ChildAt(int n) const {
    if (n < 0) {
        return nullptr;
    }
    AtrNode* c = m_firstChild;
    for (int i = 0; c && i < n; ++i) {
        c = c->m_next;
    }
    return c;
}

// n counts only children of the given name: with children a, b, a, asking for "a" with n = 1 finds
// the third one.
AtrNode* AtrNode::FindChild(const char* name, int n) const {
    for (AtrNode* c = m_firstChild; c; c = c->m_next) {
        if (SameName(c->m_name, name) && n-- == 0) {
            return c;
        }
    }
    return nullptr;
}

AtrNode* AtrNode::LastChild() const {
    AtrNode* c = m_firstChild;
    while (c && c->m_next) {
        c = c->m_next;
    }
    return c;
}

int AtrNode::CountChildrenNamed(const char* name) const {
    int n = 0;
    for (AtrNode* c = m_firstChild; c; c = c->m_next) {
        n += SameName(c->m_name, name) ? 1 : 0;
    }
    return n;
}

// A null text accepts any value, so it asks only whether the attribute exists. If a child has
// several attributes of the name, only the first is compared.
AtrNode* AtrNode::FindChildByAttribute(const char* attribute, const char* text) const {
    for (AtrNode* c = m_firstChild; c; c = c->m_next) {
        const AtrAttribute* a = c->FindAttribute(attribute);
        if (a && (!text || std::strcmp(a->GetText(), text) == 0)) {
            return c;
        }
    }
    return nullptr;
}

namespace {

// Goes depth first: a child is tested before its own children, and those before its next sibling.
// The counter is passed by pointer so that matches found in one branch still count in the next.
// The starting node itself is not tested.
AtrNode* FindInSubtree(const AtrNode* node, const char* name, int* n) {
    for (AtrNode* c = node->GetFirstChild(); c; c = c->GetNext()) {
        if (SameName(c->GetNameObject(), name) && (*n)-- == 0) {
            return c;
        }
        if (AtrNode* found = FindInSubtree(c, name, n)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

AtrNode* AtrNode::FindDescendant(const char* name, int n) const {
    return n < 0 ? nullptr : FindInSubtree(this, name, &n);
}

AtrNode* AtrNode::FindNextSibling(const char* name) const {
    for (AtrNode* c = m_next; c; c = c->m_next) {
        if (SameName(c->m_name, name)) {
            return c;
        }
    }
    return nullptr;
}

AtrNode* AtrNode::FindPrevSibling(const char* name) const {
    for (AtrNode* c = m_prev; c; c = c->m_prev) {
        if (SameName(c->m_name, name)) {
            return c;
        }
    }
    return nullptr;
}

AtrNode* AtrNode::FindAncestor(const char* name) const {
    for (AtrNode* c = m_parent; c; c = c->m_parent) {
        if (SameName(c->m_name, name)) {
            return c;
        }
    }
    return nullptr;
}

// Tests this node as well as those below it. A new node starts with the id -1, so searching for -1
// finds the first one that still has it.
AtrNode* AtrNode::FindByHistoryId(int32_t id) {
    if (m_historyId == id) {
        return this;
    }
    for (AtrNode* c = m_firstChild; c; c = c->m_next) {
        if (AtrNode* found = c->FindByHistoryId(id)) {
            return found;
        }
    }
    return nullptr;
}

// Keeps the old bits under the mask and then sets the new ones: 0x103 with keep 0xFF and bits
// 0x200 becomes 0x203. The change covers 0x300 and may be recorded, while a change within the low
// eight bits is not. The record bit is looked up in the new flags, so a call that clears it leaves
// no entry.
void AtrNode::SetFlags(uint32_t keep, uint32_t bits, const char* message) {
    const uint32_t old = m_nodeFlags;
    m_nodeFlags = (m_nodeFlags & keep) | bits;
    if ((m_nodeFlags & ATR_NODE_RECORD) && m_history && ((old ^ m_nodeFlags) & ~0xFFu)) {
        m_history->RecordFlags(this, message, old, m_nodeFlags);
    }
}

void AtrNode::SetHistoryManager(AtrHistoryManager* manager, bool record) {
    // A node that already has a manager keeps it, together with its id and record flag. The walk
    // still goes on below it, so children without a manager receive the one passed in.
    if (!m_history) {
        m_history = manager;
        m_nodeFlags = record ? (m_nodeFlags | ATR_NODE_RECORD) : (m_nodeFlags & ~ATR_NODE_RECORD);
        if (manager) {
            m_historyId = manager->NextId();
        }
    }
    for (AtrNode* c = m_firstChild; c; c = c->m_next) {
        c->SetHistoryManager(manager, record);
    }
}

// Rewrites the string attributes and data values of the whole subtree in place; other types stay
// as they are. The values are set directly, so the history gets no entries.
void AtrNode::ExpandPaths() {
    for (AtrAttribute* a = m_firstAttribute; a; a = a->GetNext()) {
        if (a->GetType() == LW_VARIANT_STRING) {
            a->SetString(AtrExpandPath(a->GetText()).GetText());
        }
    }
    for (AtrData* d = m_firstData; d; d = d->GetNext()) {
        if (d->GetType() == LW_VARIANT_STRING) {
            d->SetString(AtrExpandPath(d->GetString()).GetText());
        }
    }
    for (AtrNode* c = m_firstChild; c; c = c->m_next) {
        c->ExpandPaths();
    }
}

// ---- merging ----------------------------------------------------------------------------

int AtrNode::MergeAttributes(const AtrNode* source, uint32_t flags) {
    // Flag 1 demands equal node names, and flag 2 lets the source's value win over an existing
    // one. The result has exactly the source's attribute names in its order. With own a=1, b=2 and
    // source b=5, c=6, flags 0 gives b=2, c=6, and flag 2 gives b=5, c=6; both answer 1.
    if ((flags & 1) && m_name != source->m_name) {
        return 0;
    }
    int result = 0;
    AtrAttribute* head = nullptr;
    AtrAttribute* tail = nullptr;
    for (const AtrAttribute* s = source->m_firstAttribute; s; s = s->GetNext()) {
        const AtrAttribute* own = FindAttribute(s->GetName());
        const AtrAttribute* from = s;
        if (own && !(flags & 2)) {
            from = own;
        } else {
            // Counts as a change whenever the source's value is taken, even if it equals the one
            // that was there.
            result = 1;
        }
        AtrAttribute* a = new AtrAttribute(s->GetName(), *from->GetValue());
        if (!a) {
            SetFailed();
            continue;
        }
        if (tail) {
            tail->SetNext(a);
            tail = a;
        } else {
            head = tail = a;
        }
    }
    // The old list is deleted only now, because the loop above still copied values out of it. An
    // own attribute that the source lacks disappears here and counts as a change.
    for (AtrAttribute* a = m_firstAttribute; a;) {
        if (!source->FindAttribute(a->GetName())) {
            result = 1;
        }
        AtrAttribute* next = a->GetNext();
        delete a;
        a = next;
    }
    m_firstAttribute = head;
    CountAttributes();
    return result;
}

// Makes attributes and child names follow the source, recursively, and answers 1 when something
// changed. Data values are not touched. Children item, item, x merged with a source having item, y
// become item, y: the first item is merged, y is created, and the second item and x are deleted.
int AtrNode::MergeNode(const AtrNode* source, uint32_t flags) {
    if (!source || m_name != source->m_name) {
        return 0;
    }
    const uint32_t saved = m_nodeFlags;
    // Recording is off during the merge, and children created below inherit that state from this
    // node, so their creation is not reported.
    m_nodeFlags = (m_nodeFlags | ATR_NODE_MATCHED) & ~ATR_NODE_RECORD;
    int result = MergeAttributes(source, flags);
    for (const AtrNode* s = source->m_firstChild; s; s = s->m_next) {
        AtrNode* target = nullptr;
        for (AtrNode* c = m_firstChild; c; c = c->m_next) {
            // A child already paired is passed over, so the second source child of a name meets
            // the second own child of that name and not the first again.
            if (c->m_name == s->m_name && !c->TestFlags(ATR_NODE_MATCHED)) {
                target = c;
                break;
            }
        }
        if (!target) {
            target = AtrCreateChild(this, s->GetName());
            if (!target) {
                SetFailed();
                continue;
            }
            result = 1;
        }
        result |= target->MergeNode(s, flags);
    }
    // What still has no mark met no partner in the source. The next link is read before the child
    // is deleted, and its record flag is cleared so that the deletion is not reported.
    for (AtrNode* c = m_firstChild; c;) {
        AtrNode* next = c->m_next;
        if (!c->TestFlags(ATR_NODE_MATCHED)) {
            c->m_nodeFlags &= ~ATR_NODE_RECORD;
            AtrDestroyNode(c);
            result = 1;
        }
        c = next;
    }
    // The mark has to outlive this call: the caller's loops use it to pass over the node when
    // pairing and to spare it when deleting.
    m_nodeFlags = saved | ATR_NODE_MATCHED;
    return result;
}

void AtrNode::ClearMatched() {
    m_nodeFlags &= ~ATR_NODE_MATCHED;
    for (AtrNode* c = m_firstChild; c; c = c->m_next) {
        c->ClearMatched();
    }
}

// Entry point for a merge, as MergeNode alone leaves its marks behind. Marks left over would make
// the next merge treat those children as paired already, create new ones and keep the old.
int AtrNode::MergeTree(const AtrNode* source, uint32_t flags) {
    const int result = MergeNode(source, flags);
    ClearMatched();
    return result;
}

// ---- history ids in text ----------------------------------------------------------------

void AtrNode::StoreHistoryIds() {
    // Recording is off around the change so that the helper attribute leaves no history entry. An
    // attribute already there is overwritten, so calling this twice does not add a second one.
    const uint32_t saved = m_nodeFlags;
    m_nodeFlags &= ~ATR_NODE_RECORD;
    if (AtrAttribute* a = FindAttribute(kHistoryId)) {
        a->SetInt(m_historyId);
    } else {
        AddIntAttribute(kHistoryId, m_historyId);
    }
    m_nodeFlags = saved;
    for (AtrNode* c = m_firstChild; c; c = c->m_next) {
        c->StoreHistoryIds();
    }
}

// Counterpart of StoreHistoryIds, for a tree that still carries the ids as attributes. The id is
// read before the attribute is deleted, and a node without the attribute keeps the id it has.
void AtrNode::TakeHistoryIds() {
    const uint32_t saved = m_nodeFlags;
    m_nodeFlags &= ~ATR_NODE_RECORD;
    if (AtrAttribute* a = FindAttribute(kHistoryId)) {
        m_historyId = a->GetInt();
        DeleteAttribute(kHistoryId);
    }
    m_nodeFlags = saved;
    for (AtrNode* c = m_firstChild; c; c = c->m_next) {
        c->TakeHistoryIds();
    }
}
