/*
 * Points the library at a throwaway folder tree through two environment variables, and collects
 * its debug output in one buffer. The buffer and call counter are file-level because the callbacks
 * are plain functions without a context argument. Captures must therefore not overlap: ending one
 * switches both callbacks off.
 */
#include "kclib_testing.h"

#include <stdlib.h>

#include <filesystem>

#include "kclib/kc_debug.h"

namespace kclibtest {

namespace {

std::string g_captured;
int g_calls = 0;

void CaptureNarrow(const char* text) {
    g_captured += text;
    ++g_calls;
}

void CaptureWide(const wchar_t* text) {
    // A wide character from 0x80 up becomes a single '?'.
    for (; *text; ++text)
        g_captured.push_back(*text < 0x80 ? char(*text) : '?');
    ++g_calls;
}

} // namespace

FreshDirs::FreshDirs() {
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/kclib_test_XXXXXX";
    const char* root = mkdtemp(pattern);
    EXPECT_NE(root, nullptr);
    m_root = root ? root : "/tmp";
    // Only the names are made here; the two subfolders are not created.
    m_state = m_root + "/state";
    m_runtime = m_root + "/runtime";
    setenv("VELOTREK_STATE_DIR", m_state.c_str(), 1);
    setenv("VELOTREK_RUNTIME_DIR", m_runtime.c_str(), 1);
}

FreshDirs::~FreshDirs() {
    std::error_code error;
    std::filesystem::remove_all(m_root, error);
    unsetenv("VELOTREK_STATE_DIR");
    unsetenv("VELOTREK_RUNTIME_DIR");
}

void FreshDirs::RemoveRuntime() {
    std::error_code error;
    std::filesystem::remove_all(m_runtime, error);
}

ReportCapture::ReportCapture() {
    g_captured.clear();
    g_calls = 0;
    kcDebugSetCallback(CaptureNarrow);
    kcyDebugSetCallback(CaptureWide);
}

ReportCapture::~ReportCapture() {
    kcDebugSetCallback(nullptr);
    kcyDebugSetCallback(nullptr);
}

std::string ReportCapture::Text() const {
    return g_captured;
}
void ReportCapture::Clear() {
    g_captured.clear();
    g_calls = 0;
}
int ReportCapture::Calls() const {
    return g_calls;
}

std::u16string U16(const char* ascii) {
    std::u16string out;
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended.
    for (; *ascii; ++ascii)
        out.push_back(char16_t(static_cast<unsigned char>(*ascii)));
    return out;
}

std::string Narrow(const char16_t* text) {
    std::string out;
    if (!text)
        return out;
    for (; *text; ++text)
        out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

} // namespace kclibtest
