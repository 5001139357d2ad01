#include "kclib/kcs_path_map.h"

#include <stdlib.h>

#include <cctype>
#include <vector>

#include "platform/os.h"

namespace {

size_t Length(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// Splits at "\" and "/", refusing "." and ".." components.
bool SafeComponents(const std::string& rest, std::vector<std::string>* parts) {
    std::string part;
    auto flush = [&]() {
        if (part == "." || part == "..")
            return false;
        if (!part.empty())
            parts->push_back(part);
        part.clear();
        return true;
    };
    for (char c : rest) {
        if (c == '\\' || c == '/') {
            if (!flush())
                return false;
        } else {
            part.push_back(c);
        }
    }
    return flush();
}

std::string Join(std::string base, const std::vector<std::string>& parts, bool trailing) {
    for (const std::string& p : parts)
        base += "/" + p;
    if (trailing)
        base += "/";
    return base;
}

} // namespace

std::string kcsPathNarrow(const char16_t* text) {
    std::string out;
    if (text == nullptr || !plat::Utf16ToSjis(text, Length(text), &out))
        return std::string();
    return out;
}

bool kcsPathMapToHost(const char16_t* path, std::string* host) {
    if (host == nullptr)
        return false;
    host->clear();
    if (path == nullptr)
        return false;
    const std::string text = kcsPathNarrow(path);
    if (text.empty())
        return false;
    const bool trailing = text.back() == '\\' || text.back() == '/';
    if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        std::vector<std::string> parts;
        if (!SafeComponents(text.substr(2), &parts))
            return false;
        std::string root;
        const std::string variable = std::string("VELOTREK_DRIVE_") + letter;
        const char* named = getenv(variable.c_str());
        if (named != nullptr && named[0] != 0) {
            root = named;
        } else {
            const std::string state = plat::StateDirectory();
            if (state.empty())
                return false;
            root = state + "/drive/" + static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
        }
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        *host = Join(root, parts, trailing);
        return true;
    }
    if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') {
        std::vector<std::string> parts;
        if (!SafeComponents(text.substr(2), &parts) || parts.size() < 2)
            return false;
        std::string root;
        const char* named = getenv("VELOTREK_SHARE_ROOT");
        if (named != nullptr && named[0] != 0) {
            root = named;
        } else {
            const std::string state = plat::StateDirectory();
            if (state.empty())
                return false;
            root = state + "/shares";
        }
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        *host = Join(root, parts, trailing);
        return true;
    }
    std::string out = text;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    *host = out;
    return true;
}
