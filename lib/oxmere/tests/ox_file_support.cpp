/*
 * Provides the ground the file tests run on: real files on disk, a live file server, the kit layer
 * and a frame step that ticks both. The folder and the scopes set up in constructors and undo it
 * in destructors, so a test's declaration order fixes its teardown order. A failed setup is
 * recorded by EXPECT and the test carries on.
 */
#include "ox_file_support.h"

#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_fileserver.h"
#include "platform/afs_archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace oxfiletest {

TempFolder::TempFolder() {
    // Relative to the working folder, as the game's assigns are.
    std::string pattern = "velotrek-file-XXXXXX";
    // mkdtemp rewrites the X's in place, so pattern holds the real name only after success;
    // otherwise m_path stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data())) {
        m_path = pattern;
    }
    EXPECT_FALSE(m_path.empty());
}

TempFolder::~TempFolder() {
    if (!m_path.empty()) {
        std::string command = "rm -rf '" + m_path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
}

std::string TempFolder::Write(const std::string& name, const std::string& bytes) const {
    std::string path = PathOf(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
    return path;
}

std::string TempFolder::WriteArchive(const std::string& name, const std::vector<std::string>& texts) const {
    std::vector<plat::AfsMember> members;
    for (const std::string& t : texts) {
        members.push_back({t.data(), t.size()});
    }
    std::vector<uint8_t> image;
    EXPECT_TRUE(plat::AfsBuild(members.data(), members.size(), &image));
    return Write(name, std::string(image.begin(), image.end()));
}

std::string TempFolder::Read(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    if (!in) {
        return "<missing>";
    }
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string Pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The i / 2048 * 3 term adds 3 per sector: with seed 0, byte 0 is 'A' and byte 2048 is 'A'
        // + 14339 % 53 = 'A' + 29.
        bytes[i] = char('A' + (i * 7 + i / 2048 * 3 + seed) % 53);
    }
    return bytes;
}

ServerScope::ServerScope() {
    EXPECT_EQ(OxFileServerCreate(), 1);
}
ServerScope::~ServerScope() {
    // A test that destroys the server itself must create another before this runs.
    OxFileServerDestroy();
}

AdxScope::AdxScope(int thread_mode) {
    OxAdxConfig config = {};
    config.max_files = 7;
    EXPECT_EQ(OxAdxSystemInit(&config, thread_mode, 15), 1);
}

AdxScope::~AdxScope() {
    OxAdxSystemFinish();
}

void Frame() {
    OxFileServerTick();
    OxAdxSystemTick();
}

int CountOf(const std::string& text, const std::string& needle) {
    int count = 0;
    // Resuming past the whole match counts "aa" once in "aaa"; the needle must not be empty, or
    // the search stops advancing.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

} // namespace oxfiletest
