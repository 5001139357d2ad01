// The nested-text format and its tree.
//
// A document is a list of items; an item is a number, a quoted text, or a symbol that may carry a
// property list "( name = value, ... )" and a braced list "{ ... }" of further items. "//" and
// "/* */" comments are skipped. RvHslParser::Parse reads a text into a tree of RvHslTree nodes
// under an RvHslRoot; RvHslParser::Write turns a tree back into text. Bytes outside the ASCII
// letters pass through unchanged, so Shift_JIS text inside quotes is carried as it is.
//
// Not thread safe: a tree and a parser belong to one thread at a time; the character-class
// table and the error hook are process-wide.
#pragma once

#include "rovane/rv_string.h"

#include <cstddef>
#include <cstdint>

// A typed value. Copies share the text.
class RvHslValue {
public:
    enum : int32_t {
        TYPE_INT = 0,
        TYPE_REAL = 1,
        TYPE_TEXT = 2,
    };
    // Set in the type while the number has not yet been read from the text.
    static constexpr int32_t UNRESOLVED = int32_t(0x80000000u);

    // Empty text, number 0, type text.
    RvHslValue();
    // The number is read from the text on first numeric access.
    RvHslValue(const RvString& text, int32_t type);

    // The value every failed property lookup answers: empty text, 0, type text. Lives for the
    // whole run.
    static const RvHslValue& Empty();

    // The text; for a resolved integer or real without text, the number written with "%d" or
    // "%f" (and kept as the text).
    const RvString& GetText() const;
    // As GetText, in double quotes for a text value.
    RvString GetWritten() const;
    // The integer (the real truncated toward zero and clipped to the int32 range), the integer
    // reading of a text value's text, 0 for any other type.
    int GetInt() const;
    // The number as float, the floating reading of a text value's text, 0 for any other type.
    float GetFloat() const;
    // Replaces the text; a number is read from it again on the next numeric access.
    void SetText(const RvString& text);

    // The type with the unresolved bit as it stands.
    int32_t GetType() const { return m_type; }

private:
    friend class RvHslTree;
    void Resolve() const;

    mutable RvString m_text;
    mutable union {
        int32_t integer;
        float real;
    } m_number;
    mutable int32_t m_type;
};

// One name = value pair, owned by its node.
class RvHslProperty {
public:
    RvHslProperty() = default;
    RvHslProperty(const RvHslProperty&) = delete;
    RvHslProperty& operator=(const RvHslProperty&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pointer) noexcept;

    void Set(const RvString& name, const RvHslValue& value);
    void SetComment(const RvString& comment);

    const RvString& GetName() const { return m_name; }
    const RvHslValue& GetValue() const { return m_value; }
    const char* GetComment() const { return m_comment.CStr(); }
    RvHslProperty* GetNext() const { return m_next; }

private:
    friend class RvHslTree;

    RvString m_name;
    RvHslValue m_value;
    RvString m_comment;  // written as "// " lines
    RvHslProperty* m_next = nullptr;
};

class RvHslRoot;

// A node. It owns its children and properties: deleting a node deletes them and unlinks it from
// its parent and siblings. Positions are 0-based; names compare byte-wise and case-sensitively.
// Calls that make nodes or properties answer null when the heap has no room.
class RvHslTree {
public:
    enum : int32_t {
        KIND_NEW = -2,   // not yet given a role
        KIND_VALUE = 0,  // a value item
        KIND_SYMBOL = 1,
        KIND_ROOT = 2,
    };

    RvHslTree();
    RvHslTree(const RvHslTree&) = delete;
    RvHslTree& operator=(const RvHslTree&) = delete;
    virtual ~RvHslTree();

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pointer) noexcept;

    // ---- children ----
    RvHslTree* AddChild();
    // Before the child at `position`; at the front for position 0 or below, at the end for a
    // position at or beyond the count.
    RvHslTree* InsertChild(int position);
    RvHslTree* AddValue(const RvHslValue& value);
    void SetValueItem(const RvHslValue& value);
    void SetSymbol(const RvString& name);
    RvHslTree* GetChild(int position) const;
    RvHslTree* GetNext() const { return m_next; }
    RvHslTree* FindChild(const char* name, int position = 0) const;
    RvHslTree* FindNext(const char* name) const;
    int CountChildren() const;
    int CountChildren(const char* name) const;
    void DeleteChild(int position);
    void DeleteChild(const char* name, int position = 0);
    // Moves all of other's children, in order, before this node's child at `position` (clipped as
    // in InsertChild), then deletes other. Nothing happens when other is null, this node or one
    // of its ancestors.
    void MoveChildren(RvHslTree* other, int position);
    // Unlinks this node and answers a new root whose only child it is.
    RvHslRoot* Detach();
    // A new root that is a deep copy of this node (kind and name included).
    RvHslRoot* CloneRoot() const;
    // A new root whose only child is a deep copy of this node.
    RvHslRoot* CloneUnderRoot() const;
    // Copies kind, value, every property and, recursively, every child (appended after those this
    // node has); comments of nodes are not copied. Nothing happens when other is this node or one
    // of its ancestors. Needs no stack in proportion to the depth; when the heap runs out the
    // copy stops where it is.
    void CopyFrom(const RvHslTree& other);
    // The text of the value (a number formatted when there is no text).
    const char* GetName() const { return m_value.GetText().CStr(); }

    // ---- properties ----
    RvHslProperty* SetProperty(const RvString& name, const RvHslValue& value);
    RvHslProperty* SetProperty(const char* name, const RvHslValue& value);
    int HasProperty(const char* name) const;
    void RemoveProperty(const char* name);
    const RvHslValue& GetProperty(int position) const;
    const RvHslValue& GetProperty(const char* name) const;
    const RvHslValue& GetProperty(int position, const RvHslValue& fallback) const;
    const RvHslValue& GetProperty(const char* name, const RvHslValue& fallback) const;
    // Null when the property does not exist.
    const char* GetPropertyName(int position) const;
    // "" for a property without comment, null when it does not exist.
    const char* GetPropertyComment(int position) const;
    const char* GetPropertyComment(const char* name) const;
    void SetPropertyComment(int position, const RvString& comment);
    void SetPropertyComment(int position, const char* comment);
    void SetPropertyComment(const char* name, const RvString& comment);
    void SetPropertyComment(const char* name, const char* comment);
    int CountProperties() const;

    // ---- accessors ----
    int GetKind() const { return m_kind; }
    const RvHslValue& GetValue() const { return m_value; }
    const char* GetComment() const { return m_comment.CStr(); }
    // Written as "// " lines above the node.
    void SetComment(const RvString& comment) { m_comment = comment; }
    RvHslProperty* GetFirstProperty() const { return m_first_property; }
    RvHslTree* GetPrevious() const { return m_previous; }
    RvHslTree* GetParent() const { return m_parent; }
    RvHslTree* GetFirstChild() const { return m_first_child; }
    RvHslTree* GetLastChild() const { return m_last_child; }

protected:
    RvHslTree(int32_t kind, const RvString& name);

private:
    void Unlink();
    // Links `child` (unlinked) before `before`, or at the end when `before` is null.
    void Link(RvHslTree* child, RvHslTree* before);
    RvHslTree* InsertBefore(RvHslTree* before);
    RvHslTree* ChildForInsert(int position) const;
    RvHslProperty* FindProperty(const char* name) const;
    RvHslProperty* PropertyAt(int position) const;
    bool IsSelfOrAncestor(const RvHslTree* node) const;
    // Kind, value and (appended) properties of `other`; false when the heap has no room.
    bool CopyOwnFrom(const RvHslTree& other);

    int32_t m_kind;
    RvHslValue m_value;  // name of a symbol or the root, value of a value item
    RvString m_comment;
    RvHslTree* m_next;
    RvHslTree* m_previous;
    RvHslTree* m_parent;
    RvHslTree* m_first_child;
    RvHslTree* m_last_child;
    RvHslProperty* m_first_property;
};

// The top of a document: kind root, named "ROOT".
class RvHslRoot : public RvHslTree {
public:
    RvHslRoot();
    ~RvHslRoot() override;
};

// Receives each finished error text (ending in a line feed) in place of the warning print.
typedef void (*RvHslErrorHook)(const char* text);

class RvHslParser {
public:
    // Token codes besides the punctuation characters themselves (0 for the end of the text).
    enum : int32_t {
        TOKEN_ERROR = -1,
        TOKEN_SYMBOL = 1001,
        TOKEN_INT = 2000,
        TOKEN_REAL = 2001,
        TOKEN_TEXT = 2002,
    };

    // Fills the character-class table on first use.
    RvHslParser();

    // Reads a text ended by a 0 byte. Answers a new root holding the document, or null after an
    // error (the message is printed and nothing of the partial tree survives). No pointer into
    // the text is kept.
    RvHslRoot* Parse(const char* text);
    // The node's children written at depth 0 (the node itself is not written). With
    // `inline_comments` set, property comments follow their entry on the same line.
    RvString Write(const RvHslTree* node, int inline_comments);

    // The line counter of the last parse (1 at its start).
    int GetLine() const { return m_line; }

    static void BuildClassTable();
    // Null restores the warning print.
    static void SetErrorHook(RvHslErrorHook hook);

private:
    struct Token;

    void NextToken(const char*& cursor, Token& token);
    void SkipBlank(const char*& cursor);
    void ReadSymbol(const char*& cursor, Token& token);
    void ReadValue(const char*& cursor, Token& token);
    void SkipComma(const char*& cursor);
    bool ParseTree(const char*& cursor, RvHslTree* node);
    int ParseSymbol(const char*& cursor, RvHslTree* node, const Token& name);
    bool ParseProperties(const char*& cursor, RvHslTree* node);
    void Error(const char* format, const char* argument);
    void Error(const char* message);

    void WriteNode(RvString& out, const RvHslTree* node, int depth, int inline_comments);
    static RvString CommentLines(const RvString& comment, const RvString& indent);

    int32_t m_line;
};
