// The attribute text form: an XML-like Shift_JIS text of elements with attributes and data
// values, read into attribute trees and written back from them. Reading collects
// line-numbered Japanese messages in the error text; elements nest at most
// ATR_TEXT_MAX_DEPTH deep. Not thread safe.
#pragma once

#include "utility/atre/atr_defs.h"

constexpr int ATR_TEXT_MAX_DEPTH = 256;

// The messages of the reader, Shift_JIS.
extern const char ATR_MSG_BAD_TOKEN[];   // invalid token
extern const char ATR_MSG_BAD_END[];     // the text ended inside bare text or an element
extern const char ATR_MSG_CLOSE_ORDER[]; // "%s" closed before "%s": open element, end tag
extern const char ATR_MSG_LINE_FORMAT[]; // "[%d line] : %s\n"

class AtrParser : public LwkBase {
public:
    AtrParser();
    ~AtrParser() override;
    AtrParser(const AtrParser&) = delete;
    AtrParser& operator=(const AtrParser&) = delete;

    // The first top-level node read, its following siblings the other top-level nodes; null
    // on any error (the error text says why). The path is expanded first.
    AtrNode* ReadFile(const char* path);
    // Reads text in memory. With a parent the top-level nodes are appended to its children
    // only when the whole text reads; the parent is left unchanged otherwise.
    AtrNode* ParseText(const char* text, AtrNode* parent = nullptr);
    // Fills the constants from an enum header; answers the analyser's success flag.
    int ReadDefinitions(const char* header_path);
    // The text of the node and all its following siblings. With the declaration flag the text
    // has an xml declaration (a declaration node without "encoding" gets one added) and the
    // attributes are written in the quoted style.
    LwString WriteText(AtrNode* node, bool declaration);
    int WriteFile(AtrNode* node, const char* path, bool declaration);

    const LwString& GetError() const { return m_error; }
    int GetSize() const { return m_size; }
    int GetLine() const { return m_line; }
    AtrDefAnalyzer* GetDefinitions() const { return m_defs; }

    // "<name attributes/>\n".
    static LwString WriteElementLine(const AtrNode* node, bool quoted);

private:
    int ReadToken();
    int ReadValue();
    void ReadName();
    void SkipBlanks();
    int Invalid();
    void ReportError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool ReadContent(AtrNode* parent, int depth);
    bool ReadElement(const LwString& name, AtrNode* parent, int depth, int code);
    static void WriteNode(LwString& out, const AtrNode* node, int depth, bool quoted);
    static void WriteAttributes(LwString& out, const AtrNode* node, bool quoted);

    AtrDefAnalyzer* m_defs;
    LwString m_error;
    int32_t m_line;
    int32_t m_size;
    const char* m_p;
    LwString m_token;
    int32_t m_constant;
};

// Convenience forms: a fresh parser, the header read when given. The error text is copied out
// when reading fails.
AtrNode* AtrReadTextFile(const char* path, const char* header_path, LwString* error);
AtrNode* AtrParseTextMemory(const char* text, const char* header_path);
int AtrWriteTextFile(AtrNode* node, const char* path);
// Every '"' as "ATR_TEXT_DQ", and back.
LwString AtrEscapeQuotes(const char* text);
LwString AtrUnescapeQuotes(const char* text);
