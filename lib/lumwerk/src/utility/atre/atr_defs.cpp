/*
 * Turns structure definitions and C header text into template nodes and named constants, and
 * supplies helpers for paths and whole files. AtrBuildTemplate sorts each member by the kind of
 * its type and adds a matching attribute or child node to the target. AtrDefAnalyzer keeps its
 * constants in a linked list: ReadHeaderText takes them from enums, passes explicit values through
 * Evaluate and adds each result, so a name must be read before an expression uses it. Failures are
 * recorded in flags, because the 0 that comes back with them is also a valid value. The path
 * helpers work on backslash-separated text, and most resolve their argument with AtrPathJoin
 * first.
 */
#include "utility/atre/atr_defs.h"

#include "common/lw_filename.h"
#include "common/lwk_file.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

// ---- structure definitions --------------------------------------------------------------

int AtrMemberTypeKind(const char* type) {
    // Kinds returned here: 0 a plain value, 1 text, 2 a pointer, 3 a nested structure, 4 an
    // array's element count. AtrBuildTemplate switches on these numbers, so both places must
    // change together.
    static const char* const kScalars[] = {"SINT", "UINT", "FLOAT", "FILE_SIZE", "FILE_INDEX"};
    if (!type) {
        return 3;
    }
    for (const char* s : kScalars) {
        if (std::strcmp(type, s) == 0) {
            return 0;
        }
    }
    if (std::strcmp(type, "STRING") == 0) {
        return 1;
    }
    if (std::strcmp(type, "POINTER") == 0) {
        return 2;
    }
    if (std::strcmp(type, "ARRAY_SIZE") == 0) {
        return 4;
    }
    // A name that matches no built-in type is taken as the name of another structure.
    return 3;
}

namespace {

// The child's node name and the member it stands for can differ, so the member name is kept in the
// ATRC_NAME attribute.
void AddNamedChild(AtrNode* target, const char* child_name, const char* member) {
    if (AtrNode* c = AtrCreateChild(target, child_name)) {
        c->AddStringAttribute("ATRC_NAME", member);
    }
}

} // namespace

// Returns 1 if at least one member was refused, yet still goes through the remaining members, so
// the target may be partly filled. Null arguments give 0 and leave the target untouched.
int AtrBuildTemplate(const AtrNode* definition, AtrNode* target) {
    if (!definition || !target) {
        return 0;
    }
    target->SetName(definition->GetName());
    int result = 0;
    for (const AtrNode* m = definition->GetFirstChild(); m; m = m->GetNext()) {
        if (std::strcmp(m->GetName(), "Member") != 0) {
            continue;
        }
        const AtrAttribute* type = m->FindAttribute("type");
        const AtrAttribute* name_attribute = m->FindAttribute("name");
        // An empty type counts as missing, whereas the name only has to be present.
        if (!type || type->GetText()[0] == '\0' || !name_attribute) {
            result = 1;
            continue;
        }
        const char* name = name_attribute->GetText();
        const AtrAttribute* count = m->FindAttribute("array");
        // An array count of 1 is treated as a single member; other values, 0 included, make it an
        // array.
        const bool array = count && count->GetInt() != 1;
        const AtrAttribute* fallback = m->FindAttribute("default");
        switch (AtrMemberTypeKind(type->GetText())) {
        case 0:
            // An array of plain values becomes a child node named after the member, and its
            // default is not used. A single value becomes an attribute holding the default, or 0
            // without one.
            if (array) {
                AtrCreateChild(target, name);
            } else if (fallback) {
                target->InsertAttribute(name, *fallback->GetValue(), -1);
            } else {
                target->AddIntAttribute(name, 0);
            }
            break;
        case 1:
            // Text members exist only as single attributes, so an array of them is refused.
            if (array) {
                result = 1;
            } else {
                target->AddStringAttribute(name, fallback ? fallback->GetText() : "STRING_DATA");
            }
            break;
        case 2: {
            const AtrAttribute* link_attribute = m->FindAttribute("link");
            if (!link_attribute) {
                result = 1;
                break;
            }
            const char* link = link_attribute->GetText();
            if (array) {
                // NEXT and PREV have no array form. Other links in an array yield a child node
                // named after the member.
                if (std::strcmp(link, "NEXT") == 0 || std::strcmp(link, "PREV") == 0) {
                    result = 1;
                } else {
                    AddNamedChild(target, name, name);
                }
            } else if (std::strcmp(link, "NAME") == 0) {
                // The remaining single links differ in the node they create. NAME uses the fixed
                // node name NAME_LINK, FILE makes a node with placeholder file attributes, and
                // CHILD makes a node named like the structure itself. A link outside these three,
                // such as NEXT, adds nothing and is not reported as an error.
                AddNamedChild(target, "NAME_LINK", name);
            } else if (std::strcmp(link, "FILE") == 0) {
                if (AtrNode* c = AtrCreateChild(target, name)) {
                    c->AddStringAttribute("ATRC_FILE", "FILE_NAME");
                    c->AddIntAttribute("ATRC_INDEX", 0);
                }
            } else if (std::strcmp(link, "CHILD") == 0) {
                AddNamedChild(target, target->GetName(), name);
            }
            break;
        }
        case 3:
            // A single nested structure is named by its type, an array by its member name;
            // ATRC_NAME holds the member name in both cases.
            AddNamedChild(target, array ? name : type->GetText(), name);
            break;
        default:
            target->AddIntAttribute(name, 0);
            break;
        }
    }
    return result;
}

// ---- constants and expressions ----------------------------------------------------------

AtrDefAnalyzer::AtrDefAnalyzer() : m_constants(nullptr), m_success(1) {
    SetTag(LWK_TAG('A', 'T', 'R', 'D'));
}

AtrDefAnalyzer::~AtrDefAnalyzer() {
    for (AtrAttribute* a = m_constants; a;) {
        // The link must be read before the attribute that holds it is deleted.
        AtrAttribute* next = a->GetNext();
        delete a;
        a = next;
    }
}

// New constants go to the front of the list and FindConstant returns the first match, so a
// repeated name hides the older value without removing it. The list owns the attributes until the
// destructor runs.
void AtrDefAnalyzer::AddConstant(const char* name, int32_t value) {
    AtrAttribute* a = new AtrAttribute(name, LwVariant(value));
    if (!a) {
        SetFailed();
        return;
    }
    a->SetNext(m_constants);
    m_constants = a;
}

const AtrAttribute* AtrDefAnalyzer::FindConstant(const char* name) const {
    for (const AtrAttribute* a = m_constants; a; a = a->GetNext()) {
        if (std::strcmp(a->GetName(), name ? name : "") == 0) {
            return a;
        }
    }
    return nullptr;
}

bool AtrDefAnalyzer::IsDefined(const char* name) const {
    return FindConstant(name) != nullptr;
}

// An unknown name gives 0 and clears m_success only; unlike Fail, it does not call SetFailed.
int32_t AtrDefAnalyzer::Lookup(const char* name) {
    const AtrAttribute* a = FindConstant(name);
    if (!a) {
        m_success = 0;
        return 0;
    }
    return a->GetInt();
}

int32_t AtrDefAnalyzer::Fail() {
    m_success = 0;
    SetFailed();
    return 0;
}

namespace {

// The value 0 is no operator, which lets ReadOperator use it for "not recognised". kEnd marks both
// the end of the text and the bottom of the operator stack.
enum Op : int {
    kValue = 0,
    kAdd = 3,
    kSub = 4,
    kMul = 5,
    kDiv = 6,
    kMod = 7,
    kShl = 10,
    kShr = 11,
    kAnd = 12,
    kOr = 13,
    kOpen = 14,
    kClose = 15,
    kEnd = -1,
};

// Rank of an operator already on the stack. Evaluate applies it while the incoming rank is lower.
// Plus and minus have 9 here but 8 incoming, so they group from the left: 10 - 4 - 3 computes 6
// first, then 3. An open bracket ranks 0, so reductions stop at it.
int StackPrecedence(int op) {
    switch (op) {
    case kAdd:
    case kSub:
        return 9;
    case kMul:
    case kDiv:
    case kMod:
        return 10;
    case kShl:
    case kShr:
        return 12;
    case kAnd:
    case kOr:
        return 5;
    case kClose:
        return 14;
    default: // "(" and the bottom of the stack
        return 0;
    }
}

// Rank of the operator just read. An open bracket has 15, above each stack rank, and is pushed at
// once; a closing bracket or the end has 0 and forces reductions down to the nearest open bracket
// or the bottom. In 2 + 3 * 4 the star arrives with 11 against 9 and is pushed, so 12 is computed
// before 14.
int IncomingPrecedence(int op) {
    switch (op) {
    case kAdd:
    case kSub:
        return 8;
    case kMul:
    case kDiv:
    case kMod:
        return 11;
    case kShl:
    case kShr:
        return 13;
    case kAnd:
    case kOr:
        return 4;
    case kOpen:
        return 15;
    default: // ")" and the end of the list
        return 0;
    }
}

// Applies op to a and b; false for a division the machine cannot do.
bool Apply(int op, int32_t a, int32_t b, int32_t* out) {
    // Sums, differences, products and left shifts use unsigned operands so that overflow wraps
    // instead of being undefined. Shift counts are masked to 0 to 31, so a shift by 33 acts as a
    // shift by 1.
    const uint32_t ua = uint32_t(a);
    const uint32_t ub = uint32_t(b);
    switch (op) {
    case kAdd:
        *out = int32_t(ua + ub);
        return true;
    case kSub:
        *out = int32_t(ua - ub);
        return true;
    case kMul:
        *out = int32_t(ua * ub);
        return true;
    case kDiv:
    case kMod:
        // Besides division by zero, INT32_MIN / -1 must be refused, as its result does not fit in
        // 32 bits.
        if (b == 0 || (a == INT32_MIN && b == -1)) {
            return false;
        }
        *out = op == kDiv ? a / b : a % b;
        return true;
    case kShl:
        *out = int32_t(ua << (ub & 31));
        return true;
    case kShr:
        *out = a >> (ub & 31);
        return true;
    case kAnd:
        *out = a & b;
        return true;
    case kOr:
        *out = a | b;
        return true;
    default:
        return false;
    }
}

// The operator at p, or 0 when the characters form none; `length` gets its bytes.
int ReadOperator(const char* p, int* length) {
    *length = 1;
    switch (p[0]) {
    case '+':
        return kAdd;
    case '-':
        return kSub;
    case '*':
        return kMul;
    case '/':
        return kDiv;
    case '%':
        return kMod;
    case '&':
        return kAnd;
    case '|':
        return kOr;
    case '(':
        return kOpen;
    case ')':
        return kClose;
    case '<':
    case '>':
        // Reading p[1] stays inside the text: p[0] is not the terminator, so the next byte is at
        // worst the terminator. A lone angle bracket is not an operator.
        if (p[1] == p[0]) {
            *length = 2;
            return p[0] == '<' ? kShl : kShr;
        }
        return 0;
    default:
        return 0;
    }
}

} // namespace

// Evaluates with two stacks, one of operands and one of operators. Numbers and constants go
// straight to the operand stack; an operator first applies the stacked ones that outrank it. A
// failure returns 0 through Fail, so callers must look at the flags.
int32_t AtrDefAnalyzer::Evaluate(const char* expression) {
    if (!expression) {
        return Fail();
    }
    std::vector<int32_t> values;
    // The end marker at the bottom ranks 0, which stops the reduction loop before the stack can
    // run empty.
    std::vector<int> ops{kEnd};
    int opens = 0;
    bool any = false;
    const char* p = expression;
    // Applies the top operator to the two top operands (a missing left one counts as 0).
    auto reduce = [&]() -> bool {
        const int op = ops.back();
        ops.pop_back();
        if (values.empty()) {
            return false;
        }
        // The right operand was pushed last and therefore comes off first; the order matters for
        // subtraction, division and shifts.
        const int32_t b = values.back();
        values.pop_back();
        int32_t a = 0;
        if (!values.empty()) {
            a = values.back();
            values.pop_back();
        }
        int32_t r = 0;
        if (!Apply(op, a, b, &r)) {
            return false;
        }
        values.push_back(r);
        return true;
    };
    for (;;) {
        LwkSkipSpaceAndComments(&p);
        int op = kEnd;
        if (*p == '\0') {
            op = kEnd;
        } else if (LwkIsDigit(uint8_t(*p))) {
            const char* start = p;
            if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
                p += 2;
                // The explicit tests for x end the number at a second x, whatever LwkIsHexChar
                // accepts.
                while (LwkIsHexChar(uint8_t(*p)) && *p != 'x' && *p != 'X') {
                    ++p;
                }
            } else {
                while (LwkIsDigit(uint8_t(*p))) {
                    ++p;
                }
            }
            values.push_back(LwkParseInt(LwString(start, int(p - start)).GetText()));
            any = true;
            // One unsigned suffix is skipped; it does not change the value.
            if (*p == 'U' || *p == 'u') {
                ++p;
            }
            continue;
        } else if (LwkIsIdentChar(uint8_t(*p))) {
            const char* start = p;
            while (LwkIsIdentChar(uint8_t(*p))) {
                ++p;
            }
            const AtrAttribute* c = FindConstant(LwString(start, int(p - start)).GetText());
            if (!c) {
                return Fail();
            }
            values.push_back(c->GetInt());
            any = true;
            continue;
        } else {
            int length = 0;
            op = ReadOperator(p, &length);
            if (op == 0) {
                return Fail();
            }
            p += length;
        }
        const int incoming = IncomingPrecedence(op);
        // Once this loop ends, a closing bracket finds either its open bracket or the end marker
        // on top; the marker means the bracket had no partner.
        while (incoming < StackPrecedence(ops.back())) {
            if (!reduce()) {
                return Fail();
            }
        }
        if (op == kClose) {
            if (ops.back() != kOpen) {
                return Fail();
            }
            ops.pop_back();
            --opens;
        } else if (op == kEnd) {
            break;
        } else if (incoming > StackPrecedence(ops.back())) {
            ops.push_back(op);
            opens += op == kOpen ? 1 : 0;
        } else {
            return Fail();
        }
    }
    // Catches what the loop lets through: text without operands, an open bracket never closed, and
    // operands with no operator between them, such as "1 2", which leaves two values.
    if (!any || opens != 0 || values.size() != 1 || ops.size() != 1) {
        return Fail();
    }
    return values.back();
}

namespace {

// Skips blanks and comments; false at the end of the text.
bool SkipBlanks(const char** p) {
    LwkSkipSpaceAndComments(p);
    return **p != '\0';
}

// Matches whole words only, so "enumerate" does not count as "enum". The byte after the word is
// read only once the word itself has matched, which keeps the access within the text.
bool StartsWord(const char* p, const char* word) {
    const size_t n = std::strlen(word);
    return std::strncmp(p, word, n) == 0 && !LwkIsIdentChar(uint8_t(p[n]));
}

} // namespace

// Scans for enums and adds a constant for each enumerator; other text is passed over. Null text
// changes nothing. Constants added before an error stay in the list.
int AtrDefAnalyzer::ReadHeaderText(const char* text) {
    if (!text) {
        return m_success;
    }
    const char* p = text;
    while (SkipBlanks(&p)) {
        if (StartsWord(p, "#define")) {
            p += 7;
            continue;
        }
        if (!StartsWord(p, "enum")) {
            // Identifiers are skipped whole, so that the tail of a name such as my_enum is not
            // mistaken for the keyword.
            if (LwkIsIdentChar(uint8_t(*p))) {
                while (LwkIsIdentChar(uint8_t(*p))) {
                    ++p;
                }
            } else {
                ++p;
            }
            continue;
        }
        p += 4;
        // Passes over an optional enum name. Blanks and comments are skipped at each step, so a
        // brace inside a comment does not open the list.
        while (SkipBlanks(&p) && *p != '{') {
            ++p;
        }
        if (*p != '{') {
            break;
        }
        ++p;
        // Starting at -1 gives a first enumerator without a value 0. "A, B = 4, C" yields 0, 4 and
        // 5.
        int32_t value = -1;
        for (;;) {
            if (!SkipBlanks(&p)) {
                Fail();
                return 0;
            }
            if (*p == '}') {
                ++p;
                break;
            }
            // Commas are simply skipped, so one before the closing brace is accepted.
            if (*p == ',') {
                ++p;
                continue;
            }
            const char* start = p;
            while (LwkIsIdentChar(uint8_t(*p))) {
                ++p;
            }
            if (p == start) {
                Fail();
                return 0;
            }
            const LwString name(start, int(p - start));
            if (!SkipBlanks(&p)) {
                Fail();
                return 0;
            }
            if (*p == '=') {
                ++p;
                LwString expression;
                for (;;) {
                    const char* q = p;
                    LwkSkipSpaceAndComments(&q);
                    // A run of blanks or comments becomes one space, which keeps the tokens on
                    // either side from merging.
                    if (q != p) {
                        expression.AppendText(" ");
                        p = q;
                    }
                    if (*p == '\0') {
                        Fail();
                        return 0;
                    }
                    // The comma or brace is left unread for the outer loop, which uses it to go on
                    // or to finish the enum.
                    if (*p == ',' || *p == '}') {
                        break;
                    }
                    expression.AppendText(p, 1);
                    ++p;
                }
                value = Evaluate(expression.GetText());
                // The flag is tested because the value 0 alone cannot tell a failure from a valid
                // result.
                if (IsFailed()) {
                    return m_success;
                }
            } else {
                // The unsigned addition makes the step past INT32_MAX wrap instead of overflowing.
                value = int32_t(uint32_t(value) + 1);
            }
            // Adding the constant at once lets later enumerators refer to it: with "A = 2, B = A
            // << 1", B becomes 4.
            AddConstant(name.GetText(), value);
        }
    }
    return m_success;
}

// ---- paths ------------------------------------------------------------------------------

bool AtrIsLeadByte(uint8_t byte) {
    return LwkIsShiftJISLead(byte);
}

namespace {

LwString Backslashed(LwString text) {
    LwkFileName::NormalizeSeparators(text);
    return text;
}

// Expects backslashes already in place. Two leading backslashes or a colon anywhere make a path
// absolute; a single leading backslash does not.
bool IsAbsolute(const LwString& path) {
    const char* t = path.GetText();
    return (t[0] == '\\' && t[1] == '\\') || path.Find(':') >= 0;
}

} // namespace

LwString AtrPathSetDirectory(const char* text) {
    LwString d = Backslashed(LwString(text ? text : ""));
    const int n = d.GetLength();
    // The length test comes first because an empty text has no last character to look at. An empty
    // directory thus becomes a single backslash.
    if (n == 0 || d.GetText()[n - 1] != '\\') {
        d.AppendText("\\");
    }
    return d;
}

// An absolute path is returned with its separators normalised and the base ignored; other paths
// are resolved against the base. Null arguments count as empty text.
LwString AtrPathJoin(const char* path, const char* base) {
    const LwString p = Backslashed(LwString(path ? path : ""));
    if (IsAbsolute(p)) {
        return p;
    }
    return Backslashed(LwkFileName::MakeAbsolute(p, LwString(base ? base : "")));
}

LwString AtrPathRelative(const char* path, const char* base) {
    const LwString joined = AtrPathJoin(path, base);
    LwkFileName names;
    return Backslashed(names.MakeRelative(joined, Backslashed(LwString(base ? base : ""))));
}

LwString AtrPathDirectory(const char* path, const char* base) {
    return LwkFileName::GetDirectory(AtrPathJoin(path, base));
}

LwString AtrPathParent(const char* path, const char* base) {
    return LwkFileName::GetParentDirectory(AtrPathJoin(path, base));
}

LwString AtrPathFileName(const char* path, const char* base) {
    return LwkFileName::GetFileName(AtrPathJoin(path, base));
}

LwString AtrExpandPath(const char* path) {
    const LwString text(path ? path : "");
    // Only text starting with a percent sign is expanded. Other paths come back exactly as given,
    // separators included.
    if (text.GetText()[0] != '%') {
        return text;
    }
    const LwString expanded = LwkExpandEnvPath(text);
    // An empty or unchanged expansion is returned as it is, without normalising separators.
    if (expanded.GetLength() == 0 || expanded == text) {
        return expanded;
    }
    return Backslashed(expanded);
}

// Writes a path relative to the directory in an environment variable, in the leading-percent form
// that AtrExpandPath expands. If the variable is null or not set, the path comes back unchanged.
LwString AtrMakeEnvPath(const char* path, const char* variable) {
    const char* value = variable ? std::getenv(variable) : nullptr;
    if (!value) {
        return LwString(path ? path : "");
    }
    const LwString directory = AtrPathSetDirectory(value);
    const LwString relative = AtrPathRelative(path, directory.GetText());
    LwString out;
    // Each doubled percent sign prints as one: variable ROOT and relative path a\b.bin give
    // %ROOT%\a\b.bin.
    out.Format("%%%s%%\\%s", variable, relative.GetText());
    return out;
}

// ---- whole files ------------------------------------------------------------------------

uint8_t* AtrLoadWholeFile(const char* path, uint32_t* size) {
    // Cleared first so that each failing return below leaves a size of 0.
    if (size) {
        *size = 0;
    }
    if (!path || !*path) {
        return nullptr;
    }
    LwkFile file(path);
    if (file.HasError()) {
        return nullptr;
    }
    const uint32_t n = file.GetSize();
    // An empty file is refused too, so a null result does not tell it apart from one that cannot
    // be opened.
    if (n == 0 || n == UINT32_MAX || file.HasError()) {
        return nullptr;
    }
    // The extra byte stays zero after the read, so the contents can be used as terminated text;
    // the reported size leaves it out. Adding in size_t avoids wrapping at 32 bits. The caller
    // owns the returned block.
    auto* block = static_cast<uint8_t*>(LwkAllocData(size_t(n) + 1, 16, __FILE__, __LINE__));
    if (!block) {
        return nullptr;
    }
    std::memset(block, 0, size_t(n) + 1);
    if (!file.Read(block, 0, n)) {
        LwkFreeData(block, __FILE__, __LINE__);
        return nullptr;
    }
    if (size) {
        *size = n;
    }
    return block;
}

int AtrSaveWholeFile(const char* path, const void* data, uint32_t size) {
    // Null data is refused even when the size is 0.
    if (!path || !*path || !data) {
        return 0;
    }
    LwkFile file(path);
    if (file.HasError()) {
        return 0;
    }
    return file.Write(data, size) ? 1 : 0;
}
