// LwkFileName: a small path utility holding one base directory. It splits, joins, compares and
// rewrites path texts (Shift_JIS); both '/' and '\' are separators, and the separator it
// inserts itself is '\'. Every result is a new string; only SetBaseDirectory changes the object.
//
// Separator scans look at single bytes. Nothing here fails or prints; not thread safe.
#pragma once

#include "common/lw_string.h"

class LwkFileName : public LwkBase {
public:
    LwkFileName();
    ~LwkFileName() override;

    // First separator at an index in [from, end) (end < 0: the length); -1 when from is outside
    // the text or there is none.
    static int FindSeparator(const LwString& text, int from, int end = -1);
    // Last separator; -1 for an empty text or when there is none.
    static int FindLastSeparator(const LwString& text);
    // Turns every '/' into '\' in place.
    static void NormalizeSeparators(LwString& text);

    // Up to and including the last separator; the whole path when it has none.
    static LwString GetDirectory(const LwString& path);
    // The directory above GetDirectory(path), with its trailing separator.
    static LwString GetParentDirectory(const LwString& path);
    // After the last separator; the whole path when it has none.
    static LwString GetFileName(const LwString& path);
    // After the last '.' anywhere in the path; empty without a dot.
    static LwString GetExtension(const LwString& path);
    // The path cut after its last '.' (one appended when there is none), then the extension.
    static LwString ChangeExtension(const LwString& path, const LwString& extension);
    // 1 when equal after lower-casing one-byte A-Z, else 0.
    static int IsSameName(const LwString& a, const LwString& b);

    // Stores the directory, adding '\' when it is not empty and does not end in a separator.
    void SetBaseDirectory(const LwString& directory);
    const LwString& GetBaseDirectory() const { return m_base; }

    // Absolute, drive-, network- and scheme-prefixed paths come back unchanged; otherwise
    // leading "..\", ".\" and separators are resolved against the base, which should end in a
    // separator.
    static LwString MakeAbsolute(const LwString& path, const LwString& base);
    LwString MakeAbsolute(const LwString& path) const;
    // The path relative to base; unchanged when the roots (drive or server) differ. The path
    // is first made absolute against the stored base directory.
    LwString MakeRelative(const LwString& path, const LwString& base) const;
    LwString MakeRelative(const LwString& path) const;

private:
    LwString m_base;
};

// "%NAME%\relative" for a path below the directory in the environment variable NAME; the path
// unchanged when the variable is not set.
LwString LwkMakeEnvPath(const LwString& path, const char* variable);
// Expands a leading "%NAME%" against the variable's directory. A text without a leading '%',
// or naming an unset variable, comes back unchanged; an unclosed '%' gives the empty string.
LwString LwkExpandEnvPath(const LwString& text);
