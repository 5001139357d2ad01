/*
 * Splits, joins and compares path texts by searching for separators, and converts between
 * relative, absolute and %NAME%-prefixed forms. MakeRelative first runs a path through
 * MakeAbsolute with the stored base, then compares it with the target base one directory at a
 * time. The two environment functions each build a temporary LwkFileName whose base is the
 * variable's value, so SetBaseDirectory has to run before the conversion. Case and separator style
 * are levelled only in copies used for comparison.
 */
#include "common/lw_filename.h"

#include <cstdlib>

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Lower-cased with backslash separators: the form in which path prefixes are compared.
LwString Canonical(const LwString& text) {
    LwString out(text);
    out.MakeLower();
    LwkFileName::NormalizeSeparators(out);
    return out;
}

// The part before the first separator at index 2 or later, lower-cased: drive or server.
LwString RootOf(const LwString& path) {
    // Index 2 steps over the two separators that open a network path: "\\Srv\a" gives "\\srv" and
    // "C:\a" gives "c:".
    const int i = LwkFileName::FindSeparator(path, 2);
    LwString root = i < 0 ? path : path.Left(i);
    root.MakeLower();
    return root;
}

} // namespace

LwkFileName::LwkFileName() = default;

LwkFileName::~LwkFileName() = default;

int LwkFileName::FindSeparator(const LwString& text, int from, int end) {
    const int length = text.GetLength();
    if (from < 0 || from >= length) {
        return -1;
    }
    if (end < 0 || end > length) {
        end = length;
    }
    const char* t = text.GetText();
    for (int i = from; i < end && t[i]; ++i) {
        if (IsSeparator(t[i])) {
            return i;
        }
    }
    return -1;
}

int LwkFileName::FindLastSeparator(const LwString& text) {
    const char* t = text.GetText();
    for (int i = text.GetLength() - 1; i >= 0; --i) {
        if (IsSeparator(t[i])) {
            return i;
        }
    }
    return -1;
}

void LwkFileName::NormalizeSeparators(LwString& text) {
    // A slash is never the second byte of a two-byte character, so the character-wise
    // replacement reaches every slash.
    text.Replace("/", "\\");
}

LwString LwkFileName::GetDirectory(const LwString& path) {
    const int i = FindLastSeparator(path);
    return i < 0 ? path : path.Left(i + 1);
}

LwString LwkFileName::GetParentDirectory(const LwString& path) {
    LwString d = GetDirectory(path);
    const int length = d.GetLength();
    // Without this trim the next search would find the same trailing separator again: "a\b\c.txt"
    // gives "a\b\", then "a\b", then "a\".
    if (length > 0 && IsSeparator(d.GetText()[length - 1])) {
        d.DeleteRight(1);
    }
    const int i = FindLastSeparator(d);
    return i < 0 ? d : d.Left(i + 1);
}

LwString LwkFileName::GetFileName(const LwString& path) {
    const int i = FindLastSeparator(path);
    return i < 0 ? path : path.Right(path.GetLength() - i - 1);
}

LwString LwkFileName::GetExtension(const LwString& path) {
    const int i = path.ReverseFind('.');
    return i < 0 ? LwString() : path.Right(path.GetLength() - i - 1);
}

LwString LwkFileName::ChangeExtension(const LwString& path, const LwString& extension) {
    const int i = path.ReverseFind('.');
    LwString out = i < 0 ? path + "." : path.Left(i + 1);
    out.Append(extension);
    return out;
}

int LwkFileName::IsSameName(const LwString& a, const LwString& b) {
    LwString x(a);
    LwString y(b);
    x.MakeLower();
    y.MakeLower();
    return x == y ? 1 : 0;
}

void LwkFileName::SetBaseDirectory(const LwString& directory) {
    m_base = directory;
    const int length = m_base.GetLength();
    if (length > 0 && !IsSeparator(m_base.GetText()[length - 1])) {
        m_base.AppendText("\\");
    }
}

// Only leading steps are resolved: "..\img\a.png" against "c:\data\snd\" first turns the root into
// "c:\data\", then gives "c:\data\img\a.png". A ".." further inside the path, or a bare ".."
// without a separator, is joined as it stands.
LwString LwkFileName::MakeAbsolute(const LwString& path, const LwString& base) {
    const char* t = path.GetText();
    if (path.GetLength() > 1) {
        if (IsSeparator(t[0]) && IsSeparator(t[1])) {
            return path; // network path
        }
        const int colon = path.Find(':');
        if (colon > 0 && (colon < 2 || FindSeparator(path, 0, colon - 1) < 0)) {
            return path; // drive letter or scheme
        }
    }
    LwString rest(path);
    LwString root(base);
    for (;;) {
        // Fetched again on each pass, since DeleteLeft gives rest another buffer.
        const char* r = rest.GetText();
        const int n = rest.GetLength();
        if (n >= 3 && r[0] == '.' && r[1] == '.' && IsSeparator(r[2])) {
            root = GetParentDirectory(root);
            rest.DeleteLeft(3);
        } else if (n >= 2 && r[0] == '.' && IsSeparator(r[1])) {
            rest.DeleteLeft(2);
        } else if (n >= 1 && IsSeparator(r[0])) {
            // A path such as "\a.txt" therefore lands below the base, not at the drive's root;
            // LwkExpandEnvPath relies on this for the text after "%NAME%".
            rest.DeleteLeft(1);
        } else {
            break;
        }
    }
    return root + rest;
}

LwString LwkFileName::MakeAbsolute(const LwString& path) const {
    return MakeAbsolute(path, m_base);
}

LwString LwkFileName::MakeRelative(const LwString& path, const LwString& base) const {
    const LwString a = MakeAbsolute(path);
    if (RootOf(a) != RootOf(base)) {
        return path;
    }
    int i = -1;
    int j = -1;
    int last = -1;
    bool base_used_up = false;
    // With "c:\data\img\x.png" and base "c:\data\snd\" the prefixes up to 2 and 7 match and those
    // up to 11 differ, so last stays at 7 and j at 11. The result is one "..\" and "img\x.png".
    for (;;) {
        last = i;
        i = FindSeparator(a, i + 1);
        j = FindSeparator(base, j + 1);
        if (j < 0) {
            base_used_up = true;
            break;
        }
        if (i < 0 || Canonical(a.Left(i)) != Canonical(base.Left(j))) {
            break;
        }
    }
    LwString out;
    if (!base_used_up) {
        const char* b = base.GetText();
        // Each separator left in the base, from the first mismatch on, stands for one directory to
        // climb out of, so the base must end in a separator for its last directory to count.
        for (int k = j; k >= 0; k = FindSeparator(base, k + 1)) {
            out.AppendText("..");
            out.AppendText(b + k, 1);
        }
    }
    out.Append(a.Right(a.GetLength() - last - 1));
    return out;
}

LwString LwkFileName::MakeRelative(const LwString& path) const {
    return MakeRelative(path, m_base);
}

LwString LwkMakeEnvPath(const LwString& path, const char* variable) {
    const char* value = variable ? std::getenv(variable) : nullptr;
    if (!value) {
        return path;
    }
    LwkFileName names;
    names.SetBaseDirectory(LwString(value));
    const LwString relative = names.MakeRelative(path);
    LwString out;
    out.Format("%%%s%%%s%s", variable, "\\", relative.GetText());
    return out;
}

LwString LwkExpandEnvPath(const LwString& text) {
    const char* t = text.GetText();
    if (t[0] != '%') {
        return text;
    }
    int i = 1;
    while (t[i] && t[i] != '%') {
        // Steps over two-byte characters whole; the check of the following byte keeps a lead byte
        // at the end of the text from carrying i past the zero.
        i += LwkIsShiftJISLead(static_cast<uint8_t>(t[i])) && t[i + 1] ? 2 : 1;
    }
    if (t[i] != '%') {
        return LwString();
    }
    const LwString name = text.Mid(1, i - 1);
    const char* value = name.GetLength() > 0 ? std::getenv(name.GetText()) : nullptr;
    if (!value) {
        return text;
    }
    LwkFileName names;
    names.SetBaseDirectory(LwString(value));
    return names.MakeAbsolute(text.Right(text.GetLength() - i - 1));
}
