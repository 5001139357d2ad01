/*
 * Reads a brace-structured text into a tree of nodes, lets callers search, edit and copy the tree,
 * and writes it back as text. The parser moves one cursor through the text: the tree rule takes
 * tokens and passes symbols to the symbol rule, which passes property lists to the property rule.
 * Numbers keep their source text until a numeric getter converts them. Failed allocations show up
 * as null pointers and are passed up as return values. The class table and error hook are shared
 * between parsers. Comments in the text are skipped, while the writer emits those stored on nodes
 * and properties.
 */
#include "rovane/rv_hsl.h"

#include "oxmere/ox_debug.h"
#include "oxmere/ox_heap.h"
#include "oxmere/ox_memory.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Parser messages (Shift_JIS).
// 誤ったデータ'%s'が使用されました
const char kBadData[] =
    "\x8C\xEB\x82\xC1\x82\xBD\x83\x66\x81\x5B\x83\x5E'%s'\x82\xAA\x8E\x67\x97\x70\x82\xB3\x82\xEA\x82\xDC\x82"
    "\xB5\x82\xBD";
// 不正な文字'%s'が含まれています。
const char kIllegalChar[] =
    "\x95\x73\x90\xB3\x82\xC8\x95\xB6\x8E\x9A'%s'\x82\xAA\x8A\xDC\x82\xDC\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82"
    "\xB7\x81\x42";
// '}'が終端していません
const char kUnclosed[] = "'}'\x82\xAA\x8F\x49\x92\x5B\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1";
// '}'の数が多すぎます。
const char kTooManyClose[] = "'}'\x82\xCC\x90\x94\x82\xAA\x91\xBD\x82\xB7\x82\xAC\x82\xDC\x82\xB7\x81\x42";
// プロパティリストが多重定義されています。
const char kPropertiesTwice[] =
    "\x83\x76\x83\x8D\x83\x70\x83\x65\x83\x42\x83\x8A\x83\x58\x83\x67\x82\xAA\x91\xBD\x8F\x64\x92\xE8\x8B\x60"
    "\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x42";
// シンボルの解釈中に不正な文字'%s'がありました。
const char kSymbolIllegal[] =
    "\x83\x56\x83\x93\x83\x7B\x83\x8B\x82\xCC\x89\xF0\x8E\xDF\x92\x86\x82\xC9\x95\x73\x90\xB3\x82\xC8\x95\xB6"
    "\x8E\x9A'%s'\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB5\x82\xBD\x81\x42";
// シンボルの書式が不正です。
const char kSymbolFormat[] = "\x83\x56\x83\x93\x83\x7B\x83\x8B\x82\xCC\x8F\x91\x8E\xAE\x82\xAA\x95\x73\x90"
                             "\xB3\x82\xC5\x82\xB7\x81\x42";
// ツリーの解釈中に不正な文字'%s'がありました。
const char kTreeIllegal[] =
    "\x83\x63\x83\x8A\x81\x5B\x82\xCC\x89\xF0\x8E\xDF\x92\x86\x82\xC9\x95\x73\x90\xB3\x82\xC8\x95\xB6\x8E\x9A"
    "'%s'\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB5\x82\xBD\x81\x42";
// ツリーの書式が不正です
const char kTreeFormat[] =
    "\x83\x63\x83\x8A\x81\x5B\x82\xCC\x8F\x91\x8E\xAE\x82\xAA\x95\x73\x90\xB3\x82\xC5\x82\xB7";
// プロパティ'%s'が'='で結ばれていません。
const char kPropertyNoEquals[] =
    "\x83\x76\x83\x8D\x83\x70\x83\x65\x83\x42'%s'\x82\xAA'='\x82\xC5\x8C\x8B\x82\xCE\x82\xEA\x82\xC4\x82\xA2"
    "\x82\xDC\x82\xB9\x82\xF1\x81\x42";
// プロパティ'%s'のデータが不正です。
const char kPropertyBadData[] =
    "\x83\x76\x83\x8D\x83\x70\x83\x65\x83\x42'%s'\x82\xCC\x83\x66\x81\x5B\x83\x5E\x82\xAA\x95\x73\x90\xB3\x82"
    "\xC5\x82\xB7\x81\x42";
// プロパティの解釈中に不正な文字'%s'がありました。
const char kPropertyIllegal[] =
    "\x83\x76\x83\x8D\x83\x70\x83\x65\x83\x42\x82\xCC\x89\xF0\x8E\xDF\x92\x86\x82\xC9\x95\x73\x90\xB3\x82\xC8"
    "\x95\xB6\x8E\x9A'%s'\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB5\x82\xBD\x81\x42";
// プロパティの書式が不正です。
const char kPropertyFormat[] =
    "\x83\x76\x83\x8D\x83\x70\x83\x65\x83\x42\x82\xCC\x8F\x91\x8E\xAE\x82\xAA\x95\x73\x90\xB3\x82\xC5\x82\xB7"
    "\x81\x42";
// (%d行目):%s\n
const char kLinePrefix[] = "(%d\x8D\x73\x96\xDA):%s\n";

// Character classes.
constexpr uint8_t kSymbolStart = 0x80;
constexpr uint8_t kDigit = 0x40;
constexpr uint8_t kWhitespace = 0x20;
constexpr uint8_t kControl = 0x10;
constexpr uint8_t kSignOrPoint = 0x08;
constexpr uint8_t kQuote = 0x04;
constexpr uint8_t kPunctuation = 0x02;
// Digits may follow a symbol's first character but not start it: a1 is one symbol, while 1a begins
// as a number.
constexpr uint8_t kSymbolChar = kSymbolStart | kDigit;
constexpr uint8_t kValueStart = kDigit | kQuote | kSignOrPoint;
// Letters count as part of a number so that 12.5f stays one token; strtod then reads 12.5 and
// ignores the f.
constexpr uint8_t kNumberChar = kSymbolStart | kDigit | kSignOrPoint;

// Filled on the first construction of a parser. Bytes left at 0, such as those from 0x80 up, are
// illegal outside quotes and comments.
uint8_t g_class[256];
bool g_class_built = false;
RvHslErrorHook g_error_hook = nullptr;

// The cast matters where char is signed: a Shift_JIS byte such as 0x83 would otherwise become a
// negative index.
uint8_t ClassOf(char c) { return g_class[static_cast<unsigned char>(c)]; }

// The C library's readings of a number text, kept within the int32 and float ranges.
int ReadInt(const char* text) {
    // Without a leading number strtol gives 0, so an empty text reads as 0. Where long is wider
    // than int, the tests below turn 3000000000 into INT_MAX before the cast could change it.
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return int(value);
}

float ReadFloat(const char* text) {
    double value = std::strtod(text, nullptr);
    // A double can hold values no float can, such as 1e39. These become infinity here because
    // casting them to float is undefined.
    if (value > FLT_MAX) {
        return HUGE_VALF;
    }
    if (value < -FLT_MAX) {
        return -HUGE_VALF;
    }
    return float(value);
}

int TruncateToInt(float value) {
    // NaN passes every comparison below as false and would reach the cast, which is undefined for
    // it.
    if (std::isnan(value)) {
        return 0;
    }
    // This is 2 to the 31st, one more than INT_MAX, which a float cannot hold exactly; hence >=
    // here. The lower bound is itself a valid int, so that test uses a strict comparison.
    if (value >= 2147483648.0f) {
        return INT_MAX;
    }
    if (value < -2147483648.0f) {
        return INT_MIN;
    }
    return int(value);
}

// Punctuation codes.
constexpr int32_t kEnd = 0;
// Each code is the character's own byte, because NextToken stores the byte it read as the token
// code.
constexpr int32_t kOpenBrace = '{';
constexpr int32_t kCloseBrace = '}';
constexpr int32_t kOpenParen = '(';
constexpr int32_t kCloseParen = ')';
constexpr int32_t kComma = ',';
constexpr int32_t kEquals = '=';

RvString Span(const char* begin, const char* end) {
    RvString text;
    text.Assign(begin, end);
    return text;
}

// A token whose text the heap could not hold; the parse fails without a message of its own (the
// heap reports the shortage).
constexpr int32_t kNoMemory = -2;

// Relies on the integer, real and text codes being adjacent. The parser also subtracts TOKEN_INT
// from such a code to get the value type, so both sets must keep the same order.
bool IsValueCode(int32_t code) { return code >= RvHslParser::TOKEN_INT && code <= RvHslParser::TOKEN_TEXT; }

// What follows a symbol.
enum SymbolResult { kSymbolError, kSymbolEnded, kSymbolOpened, kSymbolClosed };

}  // namespace

// ---- values ------------------------------------------------------------------------------

RvHslValue::RvHslValue() : m_text(), m_type(TYPE_TEXT) { m_number.integer = 0; }

// Stores the text and only marks the number as pending, so a document whose numbers are not asked
// for costs no conversions.
RvHslValue::RvHslValue(const RvString& text, int32_t type) : m_text(text), m_type(type | UNRESOLVED) {
    m_number.integer = 0;
}

// One shared value, returned by reference when a property is missing. Being static, it outlives
// the call.
const RvHslValue& RvHslValue::Empty() {
    static const RvHslValue empty;
    return empty;
}

// Converts the stored text once, on first numeric use, although the value is const to its caller.
// Clearing the flag first leaves the bare type, which the comparisons here and the switches in the
// getters need.
void RvHslValue::Resolve() const {
    if (!(m_type & UNRESOLVED)) {
        return;
    }
    m_type &= ~UNRESOLVED;
    if (m_type == TYPE_INT) {
        m_number.integer = ReadInt(m_text.CStr());
    } else if (m_type == TYPE_REAL) {
        m_number.real = ReadFloat(m_text.CStr());
    }
}

// Text that is present is returned exactly as written, so a parsed 1.50 stays 1.50. A number
// without text is formatted here and the result kept for later calls. While the unresolved flag is
// set the type matches neither case, so an empty pending number stays empty.
const RvString& RvHslValue::GetText() const {
    if (m_text.IsEmpty()) {
        if (m_type == TYPE_INT) {
            m_text.Format("%d", m_number.integer);
        } else if (m_type == TYPE_REAL) {
            m_text.Format("%f", double(m_number.real));
        }
    }
    return m_text;
}

RvString RvHslValue::GetWritten() const {
    const RvString& text = GetText();
    // The flag has to be masked out, since a text value that no numeric getter has touched still
    // carries it.
    if ((m_type & ~UNRESOLVED) != TYPE_TEXT) {
        return text;
    }
    RvString written("\"");
    written.Append(text);
    written.Append("\"");
    return written;
}

// A text value is converted afresh on each call, so the text 42 gives 42; a real is cut toward
// zero, so 2.9 gives 2.
int RvHslValue::GetInt() const {
    Resolve();
    switch (m_type) {
    case TYPE_INT:
        return m_number.integer;
    case TYPE_REAL:
        return TruncateToInt(m_number.real);
    case TYPE_TEXT:
        return ReadInt(m_text.CStr());
    default:
        return 0;
    }
}

float RvHslValue::GetFloat() const {
    Resolve();
    switch (m_type) {
    case TYPE_INT:
        return float(m_number.integer);
    case TYPE_REAL:
        return m_number.real;
    case TYPE_TEXT:
        return ReadFloat(m_text.CStr());
    default:
        return 0.0f;
    }
}

// Keeps the type but marks the number as pending again; otherwise a value resolved earlier would
// go on returning its old number.
void RvHslValue::SetText(const RvString& text) {
    m_text = text;
    m_type |= UNRESOLVED;
}

// ---- properties --------------------------------------------------------------------------

void* RvHslProperty::operator new(size_t size) noexcept { return OxHeapAlloc(size); }

void RvHslProperty::operator delete(void* pointer) noexcept { OxHeapFree(pointer); }

void RvHslProperty::Set(const RvString& name, const RvHslValue& value) {
    m_name = name;
    m_value = value;
}

void RvHslProperty::SetComment(const RvString& comment) { m_comment = comment; }

// ---- nodes -------------------------------------------------------------------------------

void* RvHslTree::operator new(size_t size) noexcept { return OxHeapAlloc(size); }

void RvHslTree::operator delete(void* pointer) noexcept { OxHeapFree(pointer); }

RvHslTree::RvHslTree()
    : m_kind(KIND_NEW), m_value(), m_comment(), m_next(nullptr), m_previous(nullptr), m_parent(nullptr),
      m_first_child(nullptr), m_last_child(nullptr), m_first_property(nullptr) {}

RvHslTree::RvHslTree(int32_t kind, const RvString& name) : RvHslTree() {
    m_kind = kind;
    // The constructor marks the value as unresolved. A node name is finished text with nothing to
    // convert, so the next line sets the bare type.
    m_value = RvHslValue(name, RvHslValue::TYPE_TEXT);
    m_value.m_type = RvHslValue::TYPE_TEXT;
}

// The loop advances because each child's own destructor ends in Unlink, which moves this node's
// first-child pointer to the next sibling.
RvHslTree::~RvHslTree() {
    // Grandchildren are lifted into this node's list before their parent goes, so deleting a
    // deep tree needs no deep recursion.
    while (RvHslTree* child = m_first_child) {
        // With children A and D, where A holds B and C, the list becomes A, B, C, D; deleting A
        // then leaves B, C, D. The new parent must be set on each lifted node, or its later Unlink
        // would update the wrong list.
        if (RvHslTree* first = child->m_first_child) {
            RvHslTree* last = child->m_last_child;
            for (RvHslTree* lifted = first; lifted; lifted = lifted->m_next) {
                lifted->m_parent = this;
            }
            last->m_next = child->m_next;
            if (child->m_next) {
                child->m_next->m_previous = last;
            } else {
                m_last_child = last;
            }
            // The child now precedes its former children, so its Unlink makes the first of them
            // the new head. Clearing its own child pointers keeps its destructor from deleting
            // them as well.
            child->m_next = first;
            first->m_previous = child;
            child->m_first_child = nullptr;
            child->m_last_child = nullptr;
        }
        delete child;
    }
    while (RvHslProperty* property = m_first_property) {
        m_first_property = property->m_next;
        delete property;
    }
    // Takes the node out of its parent's list, so deleting a node directly leaves no dangling
    // links in the tree.
    Unlink();
}

// A missing neighbour means the node stands at that end of the list, so the parent's first or last
// pointer moves instead. For a node without parent or siblings nothing changes. The node's
// children stay attached to it.
void RvHslTree::Unlink() {
    if (m_previous) {
        m_previous->m_next = m_next;
    } else if (m_parent) {
        m_parent->m_first_child = m_next;
    }
    if (m_next) {
        m_next->m_previous = m_previous;
    } else if (m_parent) {
        m_parent->m_last_child = m_previous;
    }
    m_next = nullptr;
    m_previous = nullptr;
    m_parent = nullptr;
}

// Appends when `before` is null, otherwise inserts in front of it. The child must already be
// unlinked, as its old neighbours are not updated here, and `before` must be a child of this node.
void RvHslTree::Link(RvHslTree* child, RvHslTree* before) {
    child->m_parent = this;
    if (!before) {
        child->m_previous = m_last_child;
        child->m_next = nullptr;
        if (m_last_child) {
            m_last_child->m_next = child;
        } else {
            m_first_child = child;
        }
        m_last_child = child;
        return;
    }
    child->m_next = before;
    child->m_previous = before->m_previous;
    if (before->m_previous) {
        before->m_previous->m_next = child;
    } else {
        m_first_child = child;
    }
    before->m_previous = child;
}

RvHslTree* RvHslTree::InsertBefore(RvHslTree* before) {
    // The class operator new is noexcept, so when it returns null the constructor is skipped and
    // the expression yields null. That is why each such allocation here is tested.
    RvHslTree* child = new RvHslTree;
    if (child) {
        Link(child, before);
    }
    return child;
}

// Gives the node to insert in front of. Zero or a negative position means the front; a position
// past the end gives null, which Link takes as an append. With two children, position 5 adds a
// third at the end.
RvHslTree* RvHslTree::ChildForInsert(int position) const {
    return position <= 0 ? m_first_child : GetChild(position);
}

// Climbs from `node` to the top looking for this node. Moving and copying use it to refuse a tree
// that contains the target.
bool RvHslTree::IsSelfOrAncestor(const RvHslTree* node) const {
    for (; node; node = node->m_parent) {
        if (node == this) {
            return true;
        }
    }
    return false;
}

RvHslTree* RvHslTree::AddChild() { return InsertBefore(nullptr); }

RvHslTree* RvHslTree::InsertChild(int position) { return InsertBefore(ChildForInsert(position)); }

RvHslTree* RvHslTree::AddValue(const RvHslValue& value) {
    RvHslTree* child = AddChild();
    if (child) {
        child->SetValueItem(value);
    }
    return child;
}

void RvHslTree::SetValueItem(const RvHslValue& value) {
    m_kind = KIND_VALUE;
    m_value = value;
}

// Replaces kind and name but leaves children and properties alone. As in the constructor, the name
// is stored without the unresolved flag.
void RvHslTree::SetSymbol(const RvString& name) {
    m_kind = KIND_SYMBOL;
    m_value = RvHslValue(name, RvHslValue::TYPE_TEXT);
    m_value.m_type = RvHslValue::TYPE_TEXT;
}

RvHslTree* RvHslTree::GetChild(int position) const {
    if (position < 0) {
        return nullptr;
    }
    RvHslTree* child = m_first_child;
    for (; child && position > 0; --position) {
        child = child->m_next;
    }
    return child;
}

// `position` counts only children with the given name, because the decrement runs only after a
// name match. In a, b, a, asking for a at position 1 returns the third child.
RvHslTree* RvHslTree::FindChild(const char* name, int position) const {
    if (!name || position < 0) {
        return nullptr;
    }
    for (RvHslTree* child = m_first_child; child; child = child->m_next) {
        if (std::strcmp(child->GetName(), name) == 0 && position-- == 0) {
            return child;
        }
    }
    return nullptr;
}

// Searches the siblings after this node, so repeated calls starting from a FindChild result visit
// the remaining children of that name.
RvHslTree* RvHslTree::FindNext(const char* name) const {
    if (!name) {
        return nullptr;
    }
    for (RvHslTree* node = m_next; node; node = node->m_next) {
        if (std::strcmp(node->GetName(), name) == 0) {
            return node;
        }
    }
    return nullptr;
}

int RvHslTree::CountChildren() const {
    int count = 0;
    for (RvHslTree* child = m_first_child; child; child = child->m_next) {
        ++count;
    }
    return count;
}

int RvHslTree::CountChildren(const char* name) const {
    if (!name) {
        return 0;
    }
    int count = 0;
    for (RvHslTree* child = m_first_child; child; child = child->m_next) {
        if (std::strcmp(child->GetName(), name) == 0) {
            ++count;
        }
    }
    return count;
}

// A position with no child gives null, and deleting null does nothing. The node's destructor takes
// it out of the list.
void RvHslTree::DeleteChild(int position) { delete GetChild(position); }

void RvHslTree::DeleteChild(const char* name, int position) { delete FindChild(name, position); }

// Moves the children of `other` here in their order, then deletes the emptied `other`. If `other`
// is this node or one of its ancestors the call does nothing, since the delete would destroy this
// node too; `other` then still exists.
void RvHslTree::MoveChildren(RvHslTree* other, int position) {
    if (!other || other->IsSelfOrAncestor(this)) {
        return;
    }
    // Looked up once, before the list changes. Linking each child in front of this same node keeps
    // their order: moving x, y to position 1 of a, b gives a, x, y, b.
    RvHslTree* before = ChildForInsert(position);
    while (RvHslTree* child = other->m_first_child) {
        child->Unlink();
        Link(child, before);
    }
    delete other;
}

// Moves this node, with its subtree, out of its tree and under a new root. The root is allocated
// first, so on failure null is returned and the node is still in its old place. Deleting the root
// deletes the node.
RvHslRoot* RvHslTree::Detach() {
    RvHslRoot* root = new RvHslRoot;
    if (!root) {
        return nullptr;
    }
    Unlink();
    root->Link(this, nullptr);
    return root;
}

// The new root takes on this node's own kind, value and properties, with copies of its children
// below. CloneUnderRoot instead keeps the root as it is and places the copy one level down.
RvHslRoot* RvHslTree::CloneRoot() const {
    RvHslRoot* root = new RvHslRoot;
    if (root) {
        root->CopyFrom(*this);
    }
    return root;
}

RvHslRoot* RvHslTree::CloneUnderRoot() const {
    RvHslRoot* root = new RvHslRoot;
    if (!root) {
        return nullptr;
    }
    RvHslTree* child = root->AddChild();
    if (!child) {
        delete root;
        return nullptr;
    }
    child->CopyFrom(*this);
    return root;
}

// Adds copies of the other node's children after those already here. An `other` that is this node
// or its ancestor is refused, because the walk would meet the nodes it had just added.
void RvHslTree::CopyFrom(const RvHslTree& other) {
    if (other.IsSelfOrAncestor(this) || !CopyOwnFrom(other)) {
        return;
    }
    // The subtree in pre-order, the copy growing in step with it; the parent links bring both
    // back up, so a document of any depth copies without recursion. Stops when the heap has no
    // room.
    RvHslTree* parent = this;
    const RvHslTree* source = other.m_first_child;
    while (source) {
        RvHslTree* copy = parent->AddChild();
        if (!copy || !copy->CopyOwnFrom(*source)) {
            return;
        }
        if (source->m_first_child) {
            parent = copy;
            source = source->m_first_child;
            continue;
        }
        // Climbs out of finished lists, moving source and copy up together. For B holding C,
        // followed by D, the walk leaves C, climbs to B and goes on to D, with `parent` back at
        // this node. Stopping below `other` keeps the walk from running on into its siblings.
        while (!source->m_next && source->m_parent != &other) {
            source = source->m_parent;
            parent = parent->m_parent;
        }
        source = source->m_next;
    }
}

bool RvHslTree::CopyOwnFrom(const RvHslTree& other) {
    m_kind = other.m_kind;
    m_value = other.m_value;
    // `tail` holds the address of the last link, so an empty list needs no special case and
    // appending each copy does not walk the list again.
    RvHslProperty** tail = &m_first_property;
    while (*tail) {
        tail = &(*tail)->m_next;
    }
    for (const RvHslProperty* source = other.m_first_property; source; source = source->m_next) {
        RvHslProperty* copy = new RvHslProperty;
        if (!copy) {
            return false;
        }
        copy->Set(source->m_name, source->m_value);
        copy->SetComment(source->m_comment);
        *tail = copy;
        tail = &copy->m_next;
    }
    return true;
}

// ---- node properties ---------------------------------------------------------------------

RvHslProperty* RvHslTree::FindProperty(const char* name) const {
    if (!name) {
        return nullptr;
    }
    for (RvHslProperty* property = m_first_property; property; property = property->m_next) {
        if (std::strcmp(property->m_name.CStr(), name) == 0) {
            return property;
        }
    }
    return nullptr;
}

RvHslProperty* RvHslTree::PropertyAt(int position) const {
    if (position < 0) {
        return nullptr;
    }
    RvHslProperty* property = m_first_property;
    for (; property && position > 0; --position) {
        property = property->m_next;
    }
    return property;
}

// An existing property keeps its place and comment and only gets the new value, so parsing (a=1,
// b=2, a=3) gives a=3 followed by b=2. Returns null when a new property cannot be allocated.
RvHslProperty* RvHslTree::SetProperty(const RvString& name, const RvHslValue& value) {
    if (RvHslProperty* property = FindProperty(name.CStr())) {
        property->m_value = value;
        return property;
    }
    RvHslProperty* property = new RvHslProperty;
    if (!property) {
        return nullptr;
    }
    property->Set(name, value);
    RvHslProperty** tail = &m_first_property;
    while (*tail) {
        tail = &(*tail)->m_next;
    }
    *tail = property;
    return property;
}

RvHslProperty* RvHslTree::SetProperty(const char* name, const RvHslValue& value) {
    return name ? SetProperty(RvString(name), value) : nullptr;
}

int RvHslTree::HasProperty(const char* name) const { return FindProperty(name) ? 1 : 0; }

void RvHslTree::RemoveProperty(const char* name) {
    if (!name) {
        return;
    }
    // Walks the links rather than the properties, so removing the first one updates the node's own
    // pointer through the same assignment. Only the first match is removed.
    for (RvHslProperty** link = &m_first_property; *link; link = &(*link)->m_next) {
        RvHslProperty* property = *link;
        if (std::strcmp(property->m_name.CStr(), name) == 0) {
            *link = property->m_next;
            delete property;
            return;
        }
    }
}

const RvHslValue& RvHslTree::GetProperty(int position) const {
    return GetProperty(position, RvHslValue::Empty());
}

const RvHslValue& RvHslTree::GetProperty(const char* name) const {
    return GetProperty(name, RvHslValue::Empty());
}

// Returns a reference to the stored value or to `fallback` itself, so the fallback must live as
// long as the result is used. A stored value's reference ends when its property is removed.
const RvHslValue& RvHslTree::GetProperty(int position, const RvHslValue& fallback) const {
    RvHslProperty* property = PropertyAt(position);
    return property ? property->m_value : fallback;
}

const RvHslValue& RvHslTree::GetProperty(const char* name, const RvHslValue& fallback) const {
    RvHslProperty* property = FindProperty(name);
    return property ? property->m_value : fallback;
}

const char* RvHslTree::GetPropertyName(int position) const {
    RvHslProperty* property = PropertyAt(position);
    return property ? property->m_name.CStr() : nullptr;
}

const char* RvHslTree::GetPropertyComment(int position) const {
    RvHslProperty* property = PropertyAt(position);
    return property ? property->m_comment.CStr() : nullptr;
}

const char* RvHslTree::GetPropertyComment(const char* name) const {
    RvHslProperty* property = FindProperty(name);
    return property ? property->m_comment.CStr() : nullptr;
}

// Does nothing when there is no property at this position; the overloads taking a name behave the
// same way.
void RvHslTree::SetPropertyComment(int position, const RvString& comment) {
    if (RvHslProperty* property = PropertyAt(position)) {
        property->m_comment = comment;
    }
}

void RvHslTree::SetPropertyComment(int position, const char* comment) {
    SetPropertyComment(position, RvString(comment));
}

void RvHslTree::SetPropertyComment(const char* name, const RvString& comment) {
    if (RvHslProperty* property = FindProperty(name)) {
        property->m_comment = comment;
    }
}

void RvHslTree::SetPropertyComment(const char* name, const char* comment) {
    SetPropertyComment(name, RvString(comment));
}

int RvHslTree::CountProperties() const {
    int count = 0;
    for (RvHslProperty* property = m_first_property; property; property = property->m_next) {
        ++count;
    }
    return count;
}

RvHslRoot::RvHslRoot() : RvHslTree(KIND_ROOT, RvString("ROOT")) {}

RvHslRoot::~RvHslRoot() {}

// ---- parser ------------------------------------------------------------------------------

struct RvHslParser::Token {
    // Either a byte of punctuation, kEnd, kNoMemory or one of the parser's TOKEN codes.
    int32_t code = kEnd;
    RvString text;
    bool has_text = false;  // the end of the text counts as having a (empty) text
};

// Building the table here ensures that it exists before any parsing method classifies a character.
RvHslParser::RvHslParser() : m_line(1) { BuildClassTable(); }

void RvHslParser::BuildClassTable() {
    if (g_class_built) {
        return;
    }
    // Classes are combined with |= below because a byte can have several: tab and line feed are
    // both whitespace and control.
    OxMemFill(g_class, 0, sizeof g_class);
    for (int c = 'a'; c <= 'z'; ++c) {
        g_class[c] |= kSymbolStart;
        g_class[c - 'a' + 'A'] |= kSymbolStart;
    }
    g_class[static_cast<unsigned char>('_')] |= kSymbolStart;
    for (int c = '0'; c <= '9'; ++c) {
        g_class[c] |= kDigit;
    }
    for (const char* c = "\t\n\f\r "; *c; ++c) {
        g_class[static_cast<unsigned char>(*c)] |= kWhitespace;
    }
    for (int c = 0; c < 32; ++c) {
        g_class[c] |= kControl;
    }
    g_class[127] |= kControl;
    for (const char* c = "+-."; *c; ++c) {
        g_class[static_cast<unsigned char>(*c)] |= kSignOrPoint;
    }
    g_class[static_cast<unsigned char>('"')] |= kQuote;
    for (const char* c = "{}(),="; *c; ++c) {
        g_class[static_cast<unsigned char>(*c)] |= kPunctuation;
    }
    // Lets NextToken return the terminator as an ordinary code, kEnd. It also has the control
    // class from the loop above, which stops a quoted text at the end of the input.
    g_class[0] |= kPunctuation;  // the terminator
    g_class_built = true;
}

// The hook serves every parser, not one instance. Passing null returns the messages to
// OxPrintWarning.
void RvHslParser::SetErrorHook(RvHslErrorHook hook) { g_error_hook = hook; }

void RvHslParser::Error(const char* message) {
    RvString line;
    line.Format(kLinePrefix, m_line, message);
    if (g_error_hook) {
        g_error_hook(line.CStr());
    } else {
        // The line is passed as an argument and not as the format, since it may quote document
        // text containing a percent sign.
        OxPrintWarning("%s", line.CStr());
    }
}

void RvHslParser::Error(const char* format, const char* argument) {
    RvString message;
    message.Format(format, argument);
    Error(message.CStr());
}

// Returns a root holding the top-level items, or null if any rule failed; a partly built tree is
// deleted. The line count restarts, so one parser can read several texts in turn.
RvHslRoot* RvHslParser::Parse(const char* text) {
    m_line = 1;
    if (!text) {
        return nullptr;
    }
    RvHslRoot* root = new RvHslRoot;
    if (!root) {
        return nullptr;
    }
    const char* cursor = text;
    if (!ParseTree(cursor, root)) {
        delete root;
        return nullptr;
    }
    return root;
}

// Skips whitespace and both comment forms, and repeats because one can follow the other. Line
// feeds are counted along the way so that error messages give the right line.
void RvHslParser::SkipBlank(const char*& cursor) {
    const char* c = cursor;
    for (;;) {
        bool skipped = false;
        while (ClassOf(*c) & kWhitespace) {
            if (*c == '\n') {
                ++m_line;
            }
            ++c;
            skipped = true;
        }
        if (c[0] == '/' && c[1] == '/') {
            c += 2;
            while (*c && *c != '\n') {
                ++c;
            }
            if (*c == '\n') {
                ++m_line;
                ++c;
            }
            skipped = true;
        } else if (c[0] == '/' && c[1] == '*') {
            c += 2;
            while (*c && !(c[0] == '*' && c[1] == '/')) {
                if (*c == '\n') {
                    ++m_line;
                }
                ++c;
            }
            // An unclosed block comment runs to the terminator. Stepping two characters further
            // there would leave the text.
            if (*c) {
                c += 2;
            }
            skipped = true;
        }
        if (!skipped) {
            break;
        }
    }
    cursor = c;
}

// Takes at most one comma. Values and closing braces use this to absorb their separator, so a
// second comma remains as a token of its own.
void RvHslParser::SkipComma(const char*& cursor) {
    SkipBlank(cursor);
    if (*cursor == ',') {
        ++cursor;
    }
}

// Reads one token and leaves the cursor behind it. The class tests run in order: symbol, value,
// punctuation, and what is left is illegal.
void RvHslParser::NextToken(const char*& cursor, Token& token) {
    SkipBlank(cursor);
    token.text = RvString();
    uint8_t cls = ClassOf(*cursor);
    if (cls & kSymbolStart) {
        ReadSymbol(cursor, token);
    } else if (cls & kValueStart) {
        ReadValue(cursor, token);
    } else if (cls & kPunctuation) {
        // At the terminator the code becomes kEnd and the cursor stays, so another call would
        // return kEnd again.
        token.code = static_cast<unsigned char>(*cursor);
        if (*cursor) {
            token.text = RvString(cursor, 1);
            if (token.text.IsEmpty()) {
                token.code = kNoMemory;
            }
            ++cursor;
        }
    } else {
        // An illegal character: a two-byte character is quoted whole. The cursor stays, and the
        // rule that meets the token ends the parse.
        RvStringIteratorSJIS decoder;
        decoder.Decode(cursor);
        token.code = TOKEN_ERROR;
        token.text = RvString(decoder.GetChar());
        Error(kIllegalChar, token.text.CStr());
    }
    // Lets a rule that rejects the token choose between a message that quotes it and one that
    // reports a bad format.
    token.has_text = token.code == kEnd || !token.text.IsEmpty();
}

void RvHslParser::ReadSymbol(const char*& cursor, Token& token) {
    const char* start = cursor;
    while (ClassOf(*cursor) & kSymbolChar) {
        ++cursor;
    }
    token.text = Span(start, cursor);
    // At least one character was read, so an empty text here means that the copy failed.
    token.code = token.text.IsEmpty() ? kNoMemory : TOKEN_SYMBOL;
}

// Reads a quoted text or a number, together with the comma after it. Backslashes have no special
// meaning in a quoted text; it ends at the next quote.
void RvHslParser::ReadValue(const char*& cursor, Token& token) {
    if (*cursor == '"') {
        const char* start = ++cursor;
        // Control characters include line feed and the terminator, so an unclosed quote cannot
        // swallow the following lines. Two-byte characters pass whole, as a Shift_JIS second byte
        // is 0x40 or above and cannot be a quote mark.
        while (*cursor != '"' && !(ClassOf(*cursor) & kControl)) {
            ++cursor;
        }
        token.text = Span(start, cursor);
        if (*cursor == '"') {
            // An empty pair of quotes is a valid empty text. Only when characters stood between
            // them does an empty copy mean that memory ran out.
            token.code = (cursor > start && token.text.IsEmpty()) ? kNoMemory : TOKEN_TEXT;
            ++cursor;
            SkipComma(cursor);
            return;
        }
        // The terminator must not be stepped over, or the next read would be past the end of the
        // text.
        if (*cursor) {
            ++cursor;
        }
        SkipComma(cursor);
        token.code = TOKEN_ERROR;
        Error(kBadData, token.text.CStr());
        return;
    }
    const char* start = cursor;
    bool real = false;
    while (ClassOf(*cursor) & kNumberChar) {
        // A point anywhere makes the number real: 3 is an integer token, 3.0 a real one.
        real = real || *cursor == '.';
        ++cursor;
    }
    token.text = Span(start, cursor);
    token.code = token.text.IsEmpty() ? kNoMemory : real ? TOKEN_REAL : TOKEN_INT;
    SkipComma(cursor);
}

// Reads the items of `root` and of every braced list below it. Lists are followed through the
// nodes' parent links rather than by recursion, so deep nesting needs no deep stack.
bool RvHslParser::ParseTree(const char*& cursor, RvHslTree* root) {
    // `node` is the list being filled and `depth` counts the braces open around it; both change
    // together, so depth 0 means that `node` is `root`.
    RvHslTree* node = root;
    int depth = 0;
    Token token;
    for (;;) {
        NextToken(cursor, token);
        if (token.code == kNoMemory) {
            return false;
        }
        if (token.code == kEnd) {
            if (depth == 0) {
                return true;
            }
            Error(kUnclosed);
            return false;
        }
        if (token.code == kCloseBrace) {
            if (depth == 0) {
                Error(kTooManyClose);
                return false;
            }
            node = node->GetParent();
            --depth;
            // Absorbs the comma after the brace, which would otherwise be read as an empty item.
            SkipComma(cursor);
            continue;
        }
        if (token.code == kComma) {
            // A value has already taken its own comma, so a comma seen here marks a left-out item.
            // 1,,2 gives three values: 1, an empty integer that reads as 0, and 2.
            if (!node->AddValue(RvHslValue(RvString(), RvHslValue::TYPE_INT))) {
                return false;
            }
            continue;
        }
        if (IsValueCode(token.code)) {
            // The difference is the value type: TOKEN_INT itself gives 0, the integer type,
            // followed by real and text.
            if (!node->AddValue(RvHslValue(token.text, token.code - TOKEN_INT))) {
                return false;
            }
            continue;
        }
        if (token.code == TOKEN_SYMBOL) {
            switch (ParseSymbol(cursor, node, token)) {
            case kSymbolEnded:
                continue;
            case kSymbolOpened:
                // ParseSymbol appended the symbol's node just before, so the last child is the one
                // whose list opens here.
                node = node->GetLastChild();
                ++depth;
                continue;
            case kSymbolClosed:
                // The symbol's closing brace ends the enclosing list too.
                if (depth == 0) {
                    return true;
                }
                node = node->GetParent();
                --depth;
                SkipComma(cursor);
                continue;
            default:
                return false;
            }
        }
        if (token.has_text) {
            Error(kTreeIllegal, token.text.CStr());
        } else {
            Error(kTreeFormat);
        }
        return false;
    }
}

// Appends the symbol's node and reads what follows it; on kSymbolOpened the node's list is
// still to be read (it is the last child of `node`).
int RvHslParser::ParseSymbol(const char*& cursor, RvHslTree* node, const Token& name) {
    // The node joins the tree before the rest is read. If a later step fails, Parse frees it along
    // with the root.
    RvHslTree* child = node->AddChild();
    if (!child) {
        return kSymbolError;
    }
    child->SetSymbol(name.text);
    bool has_properties = false;
    Token token;
    for (;;) {
        NextToken(cursor, token);
        switch (token.code) {
        case kNoMemory:
            return kSymbolError;
        case kOpenParen:
            // A symbol takes one property list, so a(x=1)(y=2) is rejected.
            if (has_properties) {
                Error(kPropertiesTwice);
                return kSymbolError;
            }
            if (!ParseProperties(cursor, child)) {
                return kSymbolError;
            }
            has_properties = true;
            continue;
        case kComma:
            return kSymbolEnded;
        case kOpenBrace:
            return kSymbolOpened;
        case kCloseBrace:
            return kSymbolClosed;
        // A symbol must be followed by a comma or a brace, with an optional property list before
        // it. The end of the text also lands here, so a final symbol needs its comma.
        default:
            if (token.has_text) {
                Error(kSymbolIllegal, token.text.CStr());
            } else {
                Error(kSymbolFormat);
            }
            return kSymbolError;
        }
    }
}

// Reads name = value entries up to the closing parenthesis, with the opening one already taken.
// Reading a value absorbs the comma behind it, so commas between entries are optional and an empty
// list is accepted.
bool RvHslParser::ParseProperties(const char*& cursor, RvHslTree* node) {
    Token token;
    Token equals;
    Token value;
    for (;;) {
        NextToken(cursor, token);
        if (token.code == kNoMemory) {
            return false;
        }
        if (token.code == kCloseParen) {
            return true;
        }
        if (token.code != TOKEN_SYMBOL) {
            if (token.has_text) {
                Error(kPropertyIllegal, token.text.CStr());
            } else {
                Error(kPropertyFormat);
            }
            return false;
        }
        NextToken(cursor, equals);
        if (equals.code == kNoMemory) {
            return false;
        }
        if (equals.code != kEquals) {
            Error(kPropertyNoEquals, token.text.CStr());
            return false;
        }
        NextToken(cursor, value);
        if (value.code == kNoMemory) {
            return false;
        }
        if (!IsValueCode(value.code)) {
            Error(kPropertyBadData, token.text.CStr());
            return false;
        }
        // A repeated name replaces the earlier value, because SetProperty looks the name up first.
        if (!node->SetProperty(token.text, RvHslValue(value.text, value.code - TOKEN_INT))) {
            return false;
        }
    }
}

// ---- writer ------------------------------------------------------------------------------

RvString RvHslParser::CommentLines(const RvString& comment, const RvString& indent) {
    RvString lines;
    int start = 0;
    for (;;) {
        int feed = comment.Find('\n', start);
        int end = feed < 0 ? comment.Length() : feed;
        // After a line feed `start` is at least 1, so this holds for every line but the first,
        // whose indent the caller has already written. With a tab as indent, a and b on two lines
        // become "// a", then a tab and "// b".
        if (start > 0) {
            lines.Append("\n");
            lines.Append(indent);
        }
        lines.Append("// ");
        lines.Append(comment.CStr(), start, end);
        if (feed < 0) {
            return lines;
        }
        start = feed + 1;
    }
}

// Writes the children of `node` but not `node` itself, so a parsed root does not appear in the
// output. A null node gives an empty string.
RvString RvHslParser::Write(const RvHslTree* node, int inline_comments) {
    RvString out;
    if (node) {
        for (const RvHslTree* child = node->GetFirstChild(); child; child = child->GetNext()) {
            WriteNode(out, child, 0, inline_comments);
        }
    }
    return out;
}

// Writes one item at `depth` tabs: its comment, its name or value, its properties, then its
// children one level deeper. Each item ends in a comma, which the parser needs after a symbol that
// has no list.
void RvHslParser::WriteNode(RvString& out, const RvHslTree* node, int depth, int inline_comments) {
    RvString indent(depth, '\t');
    const RvHslValue& value = node->GetValue();
    RvString comment(node->GetComment());
    if (!comment.IsEmpty()) {
        out.Append(indent);
        out.Append(CommentLines(comment, indent));
        out.Append("\n");
    }
    out.Append(indent);
    // Only value nodes go through GetWritten, which puts quotes around text. A symbol's name has
    // to stay bare, or it would be read back as a text value.
    out.Append(node->GetKind() == RvHslTree::KIND_VALUE ? value.GetWritten() : value.GetText());

    if (const RvHslProperty* property = node->GetFirstProperty()) {
        // As wide as the indent plus the name, so the closing parenthesis lines up under the
        // opening one and the entries start two columns further in.
        RvString pad(indent);
        pad.AppendChars(value.GetText().Length(), ' ');
        out.Append("(\n");
        for (; property; property = property->GetNext()) {
            RvString written = property->GetValue().GetWritten();
            RvString property_comment(property->GetComment());
            if (property_comment.IsEmpty()) {
                out.Append(pad);
                out.Append("  ");
                out.Append(property->GetName());
                out.Append(" = ");
                out.Append(written);
                out.Append(",\n");
            } else if (inline_comments) {
                RvString entry("  ");
                entry.Append(property->GetName());
                entry.Append(" = ");
                entry.Append(written);
                // The comma comes before the comment, since // runs to the end of the line and
                // would hide it from the parser.
                entry.Append(", ");
                RvString continuation(pad);
                // Further comment lines start under the first one. For "  a = 1, " that is 9
                // spaces after the pad.
                continuation.AppendChars(entry.Length(), ' ');
                out.Append(pad);
                out.Append(entry);
                out.Append(CommentLines(property_comment, continuation));
                out.Append("\n");
            } else {
                // Here the comment gets lines of its own above the entry, both starting at the
                // same column.
                RvString lead(pad);
                lead.Append("  ");
                out.Append(lead);
                out.Append(CommentLines(property_comment, lead));
                out.Append("\n");
                out.Append(lead);
                out.Append(property->GetName());
                out.Append(" = ");
                out.Append(written);
                out.Append(",\n");
            }
        }
        out.Append(pad);
        out.Append(")");
    }

    // Braces are written only around existing children, so a symbol read with an empty list comes
    // out as the name and a comma.
    if (node->GetFirstChild()) {
        out.Append(" {\n");
        for (const RvHslTree* child = node->GetFirstChild(); child; child = child->GetNext()) {
            WriteNode(out, child, depth + 1, inline_comments);
        }
        out.Append(indent);
        out.Append("},\n");
    } else {
        out.Append(",\n");
    }
}
