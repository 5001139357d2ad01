/*
 * Turns the cabinet's UTF-16 paths into host paths. A path is first narrowed to Shift-JIS; one
 * that starts with a drive letter or a double backslash then has its components checked and goes
 * through the platform's path map, while another path only gets its backslashes turned into
 * slashes. A null, empty or unconvertible path gives false.
 */
#include "kclib/kcs_path_map.h"

#include <cctype>
#include <vector>

#include "platform/os.h"
#include "platform/windows_path.h"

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

} // namespace

// Null, empty and unconvertible text all give an empty string, so a caller can't tell them apart.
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
    // The cast matters because isalpha is undefined for negative values, which Shift-JIS lead
    // bytes have where char is signed.
    const bool drive = text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
    const bool share = text.size() >= 2 && text[0] == '\\' && text[1] == '\\';
    if (drive || share) {
        // The cabinet's drives and shares through the platform's one path map; a "." component
        // is refused here as well as "..".
        std::vector<std::string> parts;
        // Skips the two characters of "K:" or of the leading double backslash, so only the
        // components behind them are checked.
        if (!SafeComponents(text.substr(2), &parts) || !plat::WindowsPathToHost(text.c_str(), host, true))
            return false;
        if (trailing && (host->empty() || host->back() != '/'))
            *host += "/";
        return true;
    }
    std::string out = text;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    *host = out;
    return true;
}
