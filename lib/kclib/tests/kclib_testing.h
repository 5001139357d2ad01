// Shared test helpers: fresh state and run-time directories, and captured report output.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kclibtest {

// Points VELOTREK_STATE_DIR and VELOTREK_RUNTIME_DIR at fresh temporary folders for the
// test's life, and removes them afterwards.
class FreshDirs {
public:
    FreshDirs();
    ~FreshDirs();
    const std::string& state() const { return m_state; }
    const std::string& runtime() const { return m_runtime; }
    // Stands for a restart: the run-time directory and all it held are gone.
    void RemoveRuntime();

private:
    std::string m_root;
    std::string m_state;
    std::string m_runtime;
};

// Captures everything both report families send out while it lives (through their callbacks).
class ReportCapture {
public:
    ReportCapture();
    ~ReportCapture();
    // Narrow and wide texts so far, the wide ones as ASCII.
    std::string Text() const;
    void Clear();
    int Calls() const;
};

std::u16string U16(const char* ascii);
std::string Narrow(const char16_t* text);

} // namespace kclibtest
