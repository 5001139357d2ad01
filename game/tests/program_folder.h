// A program folder of a program test's own: the binary hard-linked (or copied) into bin/, the data
// folder's entries linked but for the scripts, which are copied with automatic play switched on.
// Answers the program's path; a configuration script without the switch is a test failure.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline std::string LayOutAutoplayProgram(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "fs");
    const fs::path program = VELOTREK_PROGRAM;
    std::error_code error;
    fs::create_hard_link(program, root / "bin" / "velotrek", error);
    if (error) {
        fs::copy_file(program, root / "bin" / "velotrek");
    }
    const fs::path data = program.parent_path().parent_path() / "fs";
    for (const fs::directory_entry& entry : fs::directory_iterator(data)) {
        const fs::path name = entry.path().filename();
        if (name == "script") {
            fs::copy(entry.path(), root / "fs" / name, fs::copy_options::recursive);
        } else {
            fs::create_symlink(entry.path(), root / "fs" / name);
        }
    }
    const fs::path config = root / "fs" / "script" / "config.lua";
    std::ifstream in(config);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::string off = "AUTOPLAY_ENABLE = false";
    const size_t at = text.find(off);
    EXPECT_NE(at, std::string::npos) << "the configuration script names the switch";
    if (at != std::string::npos) {
        text.replace(at, off.size(), "AUTOPLAY_ENABLE = true");
    }
    std::ofstream(config) << text;
    return (root / "bin" / "velotrek").string();
}
