// What the attribute tools share: the structure-definition vocabulary with the builder of
// default instances, named integer constants with their expression evaluator (filled from
// enum headers), and Windows-style path texts with a leading %NAME% environment reference.
// Path results use '\' separators; any path holding ':' or starting with two backslashes is
// absolute. Not thread safe.
#pragma once

#include "utility/atre/atr_tree.h"

// Kinds of member type names: 0 scalar ("SINT", "UINT", "FLOAT", "FILE_SIZE", "FILE_INDEX"),
// 1 text ("STRING"), 2 link ("POINTER"), 4 element count ("ARRAY_SIZE"), 3 any other name
// (a nested structure).
int AtrMemberTypeKind(const char* type);

// Fills the target as a default instance of the definition's "Member" children. 1 when some
// member could not be represented, 0 otherwise (also for a missing node, changing nothing).
int AtrBuildTemplate(const AtrNode* definition, AtrNode* target);

// Named integer constants. A later definition of a name hides an earlier one.
class AtrDefAnalyzer : public LwkBase {
public:
    AtrDefAnalyzer();
    ~AtrDefAnalyzer() override;
    AtrDefAnalyzer(const AtrDefAnalyzer&) = delete;
    AtrDefAnalyzer& operator=(const AtrDefAnalyzer&) = delete;

    void AddConstant(const char* name, int32_t value);
    // The value, or 0 with the success flag cleared.
    int32_t Lookup(const char* name);
    bool IsDefined(const char* name) const;
    const AtrAttribute* FindConstant(const char* name) const;
    // Integer expression over numbers, constants, + - * / % << >> & | and parentheses, with
    // C-like precedence except that & and | bind loosest. Arithmetic wraps in 32 bits. An
    // unknown name, a malformed expression or a division (or remainder) by 0 or of INT_MIN by
    // -1 answers 0 with the error flag set and the success flag cleared.
    int32_t Evaluate(const char* expression);
    // Reads the enum lists of a header text into constants; answers the success flag.
    int ReadHeaderText(const char* text);
    int GetSuccess() const { return m_success; }
    void ResetSuccess() { m_success = 1; }

private:
    int32_t Fail();

    AtrAttribute* m_constants;
    int32_t m_success;
};

// Expands a leading "%NAME%" against the directory in the environment variable NAME. A text
// without a leading '%', or naming an unset variable, comes back unchanged; an unclosed '%'
// gives the empty text.
LwString AtrExpandPath(const char* path);
// "%NAME%\relative" for the path relative to the variable's directory, or the path unchanged
// when the variable is not set.
LwString AtrMakeEnvPath(const char* path, const char* variable);
// The path resolved against a base directory ending in '\'.
LwString AtrPathJoin(const char* path, const char* base);
// The path relative to the base; unchanged when the roots (drive or server) differ.
LwString AtrPathRelative(const char* path, const char* base);
LwString AtrPathDirectory(const char* path, const char* base);
LwString AtrPathParent(const char* path, const char* base);
LwString AtrPathFileName(const char* path, const char* base);
// '\' separators with one '\' at the end.
LwString AtrPathSetDirectory(const char* text);
bool AtrIsLeadByte(uint8_t byte);

// Whole files for the attribute tools, the path used as given. The block is size + 1 bytes
// of the data heap with a zero after the content, freed with LwkFreeData; null (size 0) for a
// missing, unreadable or empty file.
uint8_t* AtrLoadWholeFile(const char* path, uint32_t* size);
// Replaces the file's content; 1 on success, 0 otherwise.
int AtrSaveWholeFile(const char* path, const void* data, uint32_t size);
