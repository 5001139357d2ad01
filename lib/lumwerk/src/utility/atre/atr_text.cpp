/*
 * Reads attribute trees from a tag-based text and writes them back in a plain or an XML-like
 * style. Parsing is recursive descent over a NUL-terminated text: ReadToken classifies what stands
 * at m_p, ReadContent files values under a node and hands tags to ReadElement, which calls
 * ReadContent again for an element's body. They share m_p, m_line and m_token, and the next
 * ReadToken overwrites m_token, so callers must use or copy it first. Syntax errors go to m_error
 * with the current line, and a failed parse drops the whole tree. Definitions have to be loaded
 * before a text that uses their names. Writing needs no scanning state: it walks the nodes and
 * appends to one string.
 */
#include "utility/atre/atr_text.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

// The literal is split before the B because a hex escape takes every hex digit that follows:
// "\x81B" would be one escape, too large for a char.
const char ATR_MSG_BAD_TOKEN[] = "\x83g\x81[\x83N\x83\x93\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7\x81"
                                 "B";
const char ATR_MSG_BAD_END[] = "\x95s\x90\xB3\x82\xC8\x8FI\x97\xB9\x81"
                               "B";
// Takes two names: first the element still open, then the name in the closing tag that was found.
const char ATR_MSG_CLOSE_ORDER[] =
    "%s\x82\xAA\x95\xC2\x82\xB6\x82\xE7\x82\xEA\x82\xE9\x91O\x82\xC9%s\x82\xAA\x95\xC2"
    "\x82\xB6\x82\xE7\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81"
    "B";
const char ATR_MSG_LINE_FORMAT[] = "[%d\x8Ds\x96\xDA] : %s\n";

namespace {

// Bits that combine: a tab is both kSpace and kControl, NUL both kControl and kDelimiter. Bytes
// from 0x80 up get no bit, so an unquoted value cannot start with one.
enum : uint8_t {
    kLetter = 0x80,
    kDigit = 0x40,
    kSpace = 0x20,
    kControl = 0x10,
    kNumberMark = 0x08,
    kQuote = 0x04,
    kDelimiter = 0x02,
};

// The order of the value codes matters: callers test the range kTokInt to kTokText and pass code -
// kTokInt on as the value type, so 2000, 2002 and 2003 become 0, 2 and 3. kTokInvalid means the
// error has already been reported.
enum : int {
    kTokEnd = 0,
    kTokInvalid = -1,
    kTokComment = 33,
    kTokTagEnd = 62,
    kTokDecl = 63,
    kTokElement = 1001,
    kTokClose = 1002,
    kTokAttribute = 1003,
    kTokInt = 2000,
    kTokFloat = 2002,
    kTokText = 2003,
    kTokConstant = 3000,
};

struct CharClasses {
    uint8_t flags[256];
    CharClasses() : flags() {
        for (int c = 0; c < 256; ++c) {
            uint8_t f = 0;
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
                f |= kLetter;
            }
            if (c >= '0' && c <= '9') {
                f |= kDigit;
            }
            if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
                f |= kSpace;
            }
            if (c < 32 || c == 127) {
                f |= kControl;
            }
            if (c == '+' || c == '-' || c == '.') {
                f |= kNumberMark;
            }
            if (c == '"') {
                f |= kQuote;
            }
            if (c == '<' || c == '>' || c == ',' || c == '=' || c == 0) {
                f |= kDelimiter;
            }
            flags[c] = f;
        }
    }
};

uint8_t ClassOf(char c) {
    // Built on the first call, so no other static initializer can see an unfilled table.
    static const CharClasses classes;
    // The cast keeps Shift_JIS bytes from becoming negative indexes where char is signed.
    return classes.flags[uint8_t(c)];
}

// Texts may hold the layout controls (tab, line feed, form feed, carriage return); any other
// control character makes them invalid, so that everything read can be written back quoted.
bool IsTextControl(char c) {
    // NUL counts as a text control too, since it is kControl without kSpace.
    return (ClassOf(c) & kControl) && !(ClassOf(c) & kSpace);
}

bool HasTextControl(const char* begin, const char* end) {
    for (const char* p = begin; p < end; ++p) {
        if (IsTextControl(*p)) {
            return true;
        }
    }
    return false;
}

// For callers that move m_p over a stretch in one jump and must catch m_line up afterwards.
int CountLines(const char* begin, const char* end) {
    int n = 0;
    for (const char* p = begin; p < end; ++p) {
        n += *p == '\n' ? 1 : 0;
    }
    return n;
}

// Name of the temporary root that ParseText makes and deletes again. It can still appear in a
// message, as the parent of a stray closing tag at the top level.
const char kRootName[] = "_ATR_ROOT";

} // namespace

// Byte by byte: a double quote is never the second byte of a Shift_JIS character, and the reader
// finds the closing quote byte by byte as well.
LwString AtrEscapeQuotes(const char* text) {
    // Each quote becomes the mark ATR_TEXT_DQ, so a"b is written as aATR_TEXT_DQb. Null gives an
    // empty string.
    LwString s;
    for (const char* p = text ? text : ""; *p;) {
        const char* quote = std::strchr(p, '"');
        if (!quote) {
            s.AppendText(p);
            break;
        }
        s.AppendRange(p, quote);
        s.AppendText("ATR_TEXT_DQ");
        p = quote + 1;
    }
    return s;
}

// Inverse of AtrEscapeQuotes. The mark is 11 characters long and sizeof counts its terminator as
// well, hence the - 1 when stepping over it.
LwString AtrUnescapeQuotes(const char* text) {
    static const char kMark[] = "ATR_TEXT_DQ";
    LwString s;
    for (const char* p = text ? text : ""; *p;) {
        const char* mark = std::strstr(p, kMark);
        if (!mark) {
            s.AppendText(p);
            break;
        }
        s.AppendRange(p, mark);
        s.AppendText("\"");
        p = mark + sizeof kMark - 1;
    }
    return s;
}

AtrParser::AtrParser() : m_defs(new AtrDefAnalyzer()), m_line(1), m_size(0), m_p(nullptr), m_constant(0) {
    SetTag(LWK_TAG('A', 'T', 'R', 'P'));
    // Without the analyzer ParseText and ReadDefinitions refuse to work, while the writing methods
    // do not use it.
    if (!m_defs) {
        SetFailed();
    }
}

AtrParser::~AtrParser() {
    delete m_defs;
}

// Messages add up in m_error until the next ParseText clears it. The line is m_line at the time of
// the call, so a caller that skips text has to count its line feeds before reporting.
void AtrParser::ReportError(const char* format, ...) {
    LwString message;
    va_list args;
    va_start(args, format);
    message.FormatV(format, args);
    va_end(args);
    // The formatted message goes in as an argument, so a percent sign taken from the parsed text
    // is not read as a format.
    m_error.AppendFormat(ATR_MSG_LINE_FORMAT, m_line, message.GetText());
    SetFailed();
}

// Returns the code so that the token readers can report and leave in one statement; ReadContent
// and ReadElement call it just for the report.
int AtrParser::Invalid() {
    ReportError("%s", ATR_MSG_BAD_TOKEN);
    return kTokInvalid;
}

void AtrParser::SkipBlanks() {
    for (;;) {
        const char c = *m_p;
        if (c != '\0' && (ClassOf(c) & kSpace)) {
            m_line += c == '\n' ? 1 : 0;
            ++m_p;
        } else if (c == '\'' || (c == '/' && m_p[1] == '/')) {
            while (*m_p && *m_p != '\n') {
                ++m_p;
            }
            if (*m_p) {
                ++m_line;
                ++m_p;
            }
        } else if (c == '/' && m_p[1] == '*') {
            m_p += 2;
            while (*m_p && !(m_p[0] == '*' && m_p[1] == '/')) {
                m_line += *m_p == '\n' ? 1 : 0;
                ++m_p;
            }
            if (*m_p) {
                m_p += 2;
            }
        } else {
            return;
        }
    }
}

// Takes letters, digits and underscores and stops at anything else: "a-b" gives "a". It accepts an
// empty run, so callers check for a leading letter first.
void AtrParser::ReadName() {
    const char* start = m_p;
    while (ClassOf(*m_p) & (kLetter | kDigit)) {
        ++m_p;
    }
    m_token.SetRange(start, m_p);
}

// Reads a value that starts with a quote, a digit or one of + - . and also swallows one comma
// after it. A second comma is left for ReadToken, which refuses it. m_token gets the text, and the
// result tells how to convert it.
int AtrParser::ReadValue() {
    if (*m_p == '"') {
        const char* q = m_p + 1;
        for (; *q != '"'; ++q) {
            if (*q == '\n') {
                ++m_line;
            } else if (*q == '\0' || IsTextControl(*q)) {
                return Invalid(); // a control character or the end of the text
            }
        }
        // The marks are turned back after the closing quote is found, so a restored quote cannot
        // end the text early. Quoted digits such as "12" stay kTokText.
        m_token = AtrUnescapeQuotes(LwString(m_p + 1, q).GetText());
        m_p = q + 1;
        SkipBlanks();
        if (*m_p == ',') {
            ++m_p;
        }
        return kTokText;
    }
    const char* start = m_p;
    bool point = false;
    // Letters are taken along so that forms like 0x1F or 1e5 stay in one piece. The type depends
    // on the point alone: 1.5 is kTokFloat, 1e5 is kTokInt.
    while (ClassOf(*m_p) & (kLetter | kDigit | kNumberMark)) {
        point = point || *m_p == '.';
        ++m_p;
    }
    int code = point ? kTokFloat : kTokInt;
    const char c = *m_p;
    // A run that does not end at a blank, a comma or an angle bracket was no number after all, and
    // is widened to a text up to the next bracket: "12%<" gives the text "12%". A run that touches
    // the end of the input gets here too, finds no bracket and is reported as a bad end.
    if (!(c != '\0' && ((ClassOf(c) & kSpace) || c == ',' || c == '<' || c == '>'))) {
        const char* q = m_p;
        while (*q && *q != '<' && *q != '>') {
            ++q;
        }
        if (!*q) {
            m_p = q;
            ReportError("%s", ATR_MSG_BAD_END);
            return kTokInvalid;
        }
        if (HasTextControl(m_p, q)) {
            return Invalid();
        }
        m_line += CountLines(m_p, q);
        m_p = q;
        code = kTokText;
    }
    m_token.SetRange(start, m_p);
    if (code == kTokText) {
        m_token = AtrUnescapeQuotes(m_token.GetText());
    }
    SkipBlanks();
    if (*m_p == ',') {
        ++m_p;
    }
    return code;
}

// Returns the next token and leaves its name or text in m_token. For a comment it stops right
// after the opening "<!--", and for elements and declarations right after the name; ReadElement
// takes the rest.
int AtrParser::ReadToken() {
    SkipBlanks();
    m_token.Clear();
    const char c = *m_p;
    if (c == '\0') {
        return kTokEnd;
    }
    if (c == '<') {
        ++m_p;
        SkipBlanks();
        if (*m_p == '?') {
            ++m_p;
            SkipBlanks();
            if (!(ClassOf(*m_p) & kLetter)) {
                return Invalid();
            }
            ReadName();
            return kTokDecl;
        }
        // The tests run left to right and stop at the first mismatch, so they do not read past the
        // terminator.
        if (m_p[0] == '!' && m_p[1] == '-' && m_p[2] == '-') {
            m_p += 3;
            return kTokComment;
        }
        if (*m_p == '/') {
            ++m_p;
            SkipBlanks();
            if (!(ClassOf(*m_p) & kLetter)) {
                return Invalid();
            }
            ReadName();
            SkipBlanks();
            if (*m_p != '>') {
                return Invalid();
            }
            ++m_p;
            return kTokClose;
        }
        if (ClassOf(*m_p) & kLetter) {
            ReadName();
            return kTokElement;
        }
        return Invalid();
    }
    if (c == '>') {
        ++m_p;
        return kTokTagEnd;
    }
    if (c == '?' && m_p[1] == '>') {
        m_p += 2;
        return kTokTagEnd;
    }
    // Ends a tag as "/>" or "/name>". With "/>" m_token stays empty.
    if (c == '/') {
        ++m_p;
        SkipBlanks();
        if (ClassOf(*m_p) & kLetter) {
            ReadName();
        }
        SkipBlanks();
        if (*m_p != '>') {
            return Invalid();
        }
        ++m_p;
        return kTokClose;
    }
    if (ClassOf(c) & (kDigit | kNumberMark | kQuote)) {
        return ReadValue();
    }
    if (ClassOf(c) & kLetter) {
        const char* start = m_p;
        ReadName();
        const char* after = m_p;
        // Looking for '=' may cross line feeds that SkipBlanks counts. When no '=' follows,
        // position and line are both put back, or those lines would be counted twice.
        const int line = m_line;
        SkipBlanks();
        if (*m_p == '=') {
            ++m_p;
            SkipBlanks();
            return kTokAttribute;
        }
        m_p = after;
        m_line = line;
        // A defined name wins over plain text: with MAX defined, "MAX items<" gives the constant
        // and then the text "items".
        if (m_defs && m_defs->IsDefined(m_token.GetText())) {
            m_constant = m_defs->FindConstant(m_token.GetText())->GetInt();
            SkipBlanks();
            if (*m_p == ',') {
                ++m_p;
            }
            return kTokConstant;
        }
        const char* q = start;
        // An unquoted text runs to the next '<' and takes commas and '>' with it. A word used as
        // an attribute value therefore needs quotes unless it is a defined constant.
        while (*q && *q != '<') {
            ++q;
        }
        if (!*q || HasTextControl(after, q)) {
            m_p = q;
            return Invalid();
        }
        m_line += CountLines(after, q);
        m_token = AtrUnescapeQuotes(LwString(start, q).GetText());
        m_p = q;
        return kTokText;
    }
    return Invalid();
}

// Reads values and child tags into parent. Depth 0 is the temporary root, which has to end with
// the input; any deeper level has to end with a closing tag of the parent's own name. False stops
// every level above.
bool AtrParser::ReadContent(AtrNode* parent, int depth) {
    for (;;) {
        const int code = ReadToken();
        switch (code) {
        case kTokInt:
        case kTokFloat:
        case kTokText:
            if (!parent->AddDataFromText(m_token.GetText(), code - kTokInt, -1)) {
                SetFailed();
                return false;
            }
            break;
        case kTokConstant:
            if (!parent->AddIntData(m_constant)) {
                SetFailed();
                return false;
            }
            break;
        // Outside a tag the name and '=' are dropped and the value that follows becomes ordinary
        // data: "x = 5" adds 5.
        case kTokAttribute:
            break;
        case kTokComment:
        case kTokDecl:
        case kTokElement:
            if (!ReadElement(m_token, parent, depth, code)) {
                return false;
            }
            break;
        case kTokClose:
            if (depth > 0 && m_token == parent->GetNameObject()) {
                return true;
            }
            ReportError(ATR_MSG_CLOSE_ORDER, parent->GetName(), m_token.GetText());
            return false;
        case kTokEnd:
            if (depth == 0) {
                return true;
            }
            ReportError("%s", ATR_MSG_BAD_END);
            return false;
        case kTokTagEnd:
            Invalid();
            return false;
        default:
            // The token reader has already reported the error, so no second message is added.
            return false;
        }
        if (*m_p == '\0' && depth > 0) {
            ReportError("%s", ATR_MSG_BAD_END);
            return false;
        }
    }
}

// Reads one element, declaration or comment into a new child of parent. On failure the child stays
// where it is, since ParseText discards the temporary root.
bool AtrParser::ReadElement(const LwString& name, AtrNode* parent, int depth, int code) {
    // Bounds the mutual recursion with ReadContent, and so the stack that a deeply nested text can
    // use.
    if (depth >= ATR_TEXT_MAX_DEPTH) {
        Invalid();
        return false;
    }
    AtrNode* node = AtrCreateChild(parent, nullptr);
    if (!node) {
        SetFailed();
        return false;
    }
    node->SetFlagWord(0); // a text's flag words come from its elements alone
    if (code == kTokComment) {
        node->SetFlagWord(node->GetFlags() | ATR_NODE_COMMENT);
        // The body is kept as it stands: no marks are turned back and control characters are not
        // checked.
        const char* end = std::strstr(m_p, "-->");
        if (!end) {
            m_line += CountLines(m_p, m_p + std::strlen(m_p));
            m_p += std::strlen(m_p);
            ReportError("%s", ATR_MSG_BAD_END);
            return false;
        }
        const LwString text(m_p, end);
        m_line += CountLines(m_p, end);
        m_p = end + 3;
        if (!node->AddStringData(text.GetText())) {
            SetFailed();
            return false;
        }
        return true;
    }
    if (code == kTokDecl) {
        node->SetFlagWord(node->GetFlags() | ATR_NODE_DECL);
    }
    // The name has to be set before the next ReadToken: ReadContent passes m_token itself by
    // reference, and ReadToken clears it.
    node->SetName(name.GetText());
    for (;;) {
        const int token = ReadToken();
        if (token == kTokAttribute) {
            // A copy, because reading the value overwrites m_token.
            const LwString attribute = m_token;
            const int value = ReadToken();
            if (attribute == "ATR_NODE_FLAG" &&
                (value == kTokConstant || (value >= kTokInt && value <= kTokText))) {
                // The element's own kind (declaration or comment) is not the attribute's to change.
                const uint32_t kinds = ATR_NODE_DECL | ATR_NODE_COMMENT;
                // A quoted number arrives as kTokText and is parsed like a bare one, so both
                // writing styles can be read back.
                const uint32_t word =
                    uint32_t(value == kTokConstant ? m_constant : LwkParseInt(m_token.GetText()));
                node->SetFlagWord((word & ~kinds) | (node->GetFlags() & kinds));
            } else if (value == kTokConstant) {
                node->AddIntAttribute(attribute.GetText(), m_constant);
            } else if (value == kTokInt || value == kTokFloat || value == kTokText) {
                node->AddAttributeFromText(attribute.GetText(), m_token.GetText(), value - kTokInt);
            } else {
                if (value != kTokInvalid) {
                    Invalid();
                }
                return false;
            }
        } else if (token == kTokTagEnd) {
            // A declaration has no body, so its tag end finishes it. For other elements the body
            // follows, one level deeper.
            if (code == kTokDecl) {
                return true;
            }
            return ReadContent(node, depth + 1);
        } else if (token == kTokClose) {
            return true;
        } else {
            if (token != kTokInvalid) {
                if (token == kTokEnd) {
                    ReportError("%s", ATR_MSG_BAD_END);
                } else {
                    Invalid();
                }
            }
            return false;
        }
    }
}

// Returns the first top-level node with its siblings behind it; with a parent given they are
// inserted there. A text without any element gives null without setting the error flag. Values at
// the top level belong to the temporary root and go away with it.
AtrNode* AtrParser::ParseText(const char* text, AtrNode* parent) {
    m_error.Clear();
    m_line = 1;
    // Clears what an earlier parse left, so one parser can read several texts.
    ClearFlags(LWK_BASE_FAILED);
    if (!text || !m_defs) {
        SetFailed();
        return nullptr;
    }
    AtrNode* root = new AtrNode(nullptr, kRootName);
    if (!root) {
        SetFailed();
        return nullptr;
    }
    m_p = text;
    const bool ok = ReadContent(root, 0);
    // The text belongs to the caller and may be freed after the call, as ReadFile does.
    m_p = nullptr;
    if (!ok || IsFailed() || root->IsFailed()) {
        SetFailed();
        delete root;
        return nullptr;
    }
    AtrNode* first = root->DetachChildren();
    delete root;
    if (parent && first) {
        parent->InsertChild(first, -1);
    }
    return first;
}

// The parser stops at NUL and is given no length, so it relies on the loaded block being
// terminated. A file that cannot be loaded sets the error flag but leaves m_error empty.
AtrNode* AtrParser::ReadFile(const char* path) {
    m_size = 0;
    uint32_t size = 0;
    uint8_t* block = AtrLoadWholeFile(AtrExpandPath(path).GetText(), &size);
    if (!block) {
        m_error.Clear();
        SetFailed();
        return nullptr;
    }
    AtrNode* node = ParseText(reinterpret_cast<const char*>(block), nullptr);
    LwkFreeData(block, __FILE__, __LINE__);
    m_size = node ? int32_t(size) : 0;
    return node;
}

int AtrParser::ReadDefinitions(const char* header_path) {
    if (!m_defs) {
        return 0;
    }
    uint32_t size = 0;
    uint8_t* block = AtrLoadWholeFile(AtrExpandPath(header_path).GetText(), &size);
    if (!block) {
        // A header that cannot be loaded does not set this parser's error flag; the result is the
        // analyzer's present state.
        return m_defs->GetSuccess();
    }
    const int result = m_defs->ReadHeaderText(reinterpret_cast<const char*>(block));
    LwkFreeData(block, __FILE__, __LINE__);
    return result;
}

// ---- writing ----------------------------------------------------------------------------

namespace {

// Picks the format for a float: 2.0 is written as "2.0" and 0.5 as "0.500000". The point is kept
// even for whole values, because without it ReadValue would return kTokInt.
bool IsWhole(float f) {
    return std::fabs(f - std::trunc(f)) < 0.0000001f;
}

} // namespace

void AtrParser::WriteAttributes(LwString& out, const AtrNode* node, bool quoted) {
    bool first = true;
    // Called inside each case and not ahead of the switch, so a type that is not written leaves no
    // stray comma. Plain style gives " n = 3, m = 4", quoted style puts no commas between
    // attributes.
    auto separate = [&]() {
        if (!first && !quoted) {
            out.AppendText(",");
        }
        first = false;
    };
    // The declaration and comment bits are left out because the tag syntax already expresses them.
    // A zero word is not written, as the reader starts each node from 0.
    const uint32_t flags = node->GetFlags() & ~(ATR_NODE_DECL | ATR_NODE_COMMENT);
    if (flags != 0) {
        separate();
        out.AppendFormat(quoted ? " %s = \"%d\"" : " %s = %d", "ATR_NODE_FLAG", int32_t(flags));
    }
    for (const AtrAttribute* a = node->GetFirstAttribute(); a; a = a->GetNext()) {
        switch (a->GetType()) {
        case LW_VARIANT_SINT:
        case LW_VARIANT_UINT:
            separate();
            out.AppendFormat(quoted ? " %s = \"%d\"" : " %s = %d", a->GetName(), a->GetInt());
            break;
        case LW_VARIANT_FLOAT: {
            separate();
            const double f = a->GetFloat();
            out.AppendFormat(quoted ? " %s = \"%f\"" : (IsWhole(float(f)) ? " %s = %.1f" : " %s = %f"),
                             a->GetName(), f);
            break;
        }
        case LW_VARIANT_STRING:
            separate();
            // Strings are quoted in both styles, since a bare word would run on to the next '<'
            // when read.
            out.AppendFormat(" %s = \"%s\"", a->GetName(), AtrEscapeQuotes(a->GetText()).GetText());
            break;
        case LW_VARIANT_BUF:
            separate();
            // The bytes are not written: the attribute keeps its name, with 0 as its value.
            out.AppendFormat(" %s = 0", a->GetName());
            break;
        default:
            break;
        }
    }
}

// Writes a node with its values first and its children after them, so a text that mixed the two
// comes back in this order.
void AtrParser::WriteNode(LwString& out, const AtrNode* node, int depth, bool quoted) {
    const LwString indent(depth, '\t');
    out.AppendFormat("%s<", indent.GetText());
    if (node->TestFlags(ATR_NODE_DECL)) {
        out.AppendText("?");
    }
    if (node->TestFlags(ATR_NODE_COMMENT)) {
        const AtrData* text = node->GetFirstData();
        out.AppendFormat("!--%s-->\n", text ? text->GetString() : "");
        return;
    }
    out.AppendText(node->GetName());
    WriteAttributes(out, node, quoted);
    if (node->TestFlags(ATR_NODE_DECL)) {
        out.AppendText(" ?>\n");
        return;
    }
    if (node->GetDataCount() == 0 && node->GetChildCount() == 0) {
        // The blank before the slash matters after a bare number: "5/>" would be read as the text
        // "5/".
        out.AppendText(" />\n");
        return;
    }
    out.AppendText(">\n");
    const LwString inner(depth + 1, '\t');
    for (const AtrData* d = node->GetFirstData(); d; d = d->GetNext()) {
        switch (d->GetType()) {
        case LW_VARIANT_SINT:
        case LW_VARIANT_UINT:
            // The comma after the last value is harmless, because the reader swallows one after
            // each value.
            out.AppendFormat("%s%d,\n", inner.GetText(), d->GetInt());
            break;
        case LW_VARIANT_FLOAT: {
            const float f = d->GetFloat();
            out.AppendFormat(IsWhole(f) ? "%s%.1f,\n" : "%s%f,\n", inner.GetText(), double(f));
            break;
        }
        case LW_VARIANT_STRING:
            out.AppendFormat("%s\"%s\",\n", inner.GetText(), AtrEscapeQuotes(d->GetString()).GetText());
            break;
        default:
            break;
        }
    }
    for (const AtrNode* c = node->GetFirstChild(); c; c = c->GetNext()) {
        WriteNode(out, c, depth + 1, quoted);
    }
    out.AppendFormat("%s</%s>\n", indent.GetText(), node->GetName());
}

// Writes node and the siblings after it. The declaration flag also selects the quoted style. The
// tree is not const because an existing xml node without an encoding gets that attribute added for
// good.
LwString AtrParser::WriteText(AtrNode* node, bool declaration) {
    LwString out;
    if (!node) {
        return out;
    }
    if (declaration) {
        AtrNode* decl = std::strcmp(node->GetName(), "xml") == 0 ? node : node->FindDescendant("xml");
        if (!decl) {
            out.AppendText("<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>\n");
        } else if (!decl->HasAttribute("encoding")) {
            decl->AddStringAttribute("encoding", "Shift_JIS");
        }
    }
    for (const AtrNode* n = node; n; n = n->GetNext()) {
        WriteNode(out, n, 0, declaration);
    }
    return out;
}

int AtrParser::WriteFile(AtrNode* node, const char* path, bool declaration) {
    const LwString text = WriteText(node, declaration);
    const int result =
        AtrSaveWholeFile(AtrExpandPath(path).GetText(), text.GetText(), uint32_t(text.GetLength()));
    m_size = result ? text.GetLength() : 0;
    return result;
}

// Writes the tag of this one node, without its values, children or indentation.
LwString AtrParser::WriteElementLine(const AtrNode* node, bool quoted) {
    LwString out;
    if (node) {
        out.AppendFormat("<%s", node->GetName());
        WriteAttributes(out, node, quoted);
        out.AppendText("/>\n");
    }
    return out;
}

AtrNode* AtrReadTextFile(const char* path, const char* header_path, LwString* error) {
    AtrParser* parser = new AtrParser();
    if (!parser) {
        return nullptr;
    }
    if (header_path) {
        // The result is ignored: if the header cannot be read, parsing goes on and its names are
        // not known as constants.
        parser->ReadDefinitions(header_path);
    }
    AtrNode* node = parser->ReadFile(path);
    if (!node && error) {
        // Copied before the parser that holds the message is deleted. On success the caller's
        // string is left untouched.
        error->Assign(parser->GetError());
    }
    delete parser;
    return node;
}

// The same for a text in memory, but the error message is lost with the parser and the caller sees
// just null.
AtrNode* AtrParseTextMemory(const char* text, const char* header_path) {
    AtrParser* parser = new AtrParser();
    if (!parser) {
        return nullptr;
    }
    if (header_path) {
        parser->ReadDefinitions(header_path);
    }
    AtrNode* node = parser->ParseText(text, nullptr);
    delete parser;
    return node;
}

int AtrWriteTextFile(AtrNode* node, const char* path) {
    AtrParser* parser = new AtrParser();
    if (!parser) {
        return 0;
    }
    // Uses the plain style: no declaration line, numbers unquoted, commas between attributes.
    const int result = parser->WriteFile(node, path, false);
    delete parser;
    return result;
}
