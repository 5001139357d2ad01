// Shared pieces of the file tests: a temporary folder, a file server with assigns, and the kit
// layer set up as the game sets it up.
#pragma once

#include "oxmere_testing/capture.h"

#include <string>
#include <vector>

namespace oxfiletest {

// A fresh folder in the working folder, named by a relative path, removed with its content.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string PathOf(const std::string& name) const { return m_path + "/" + name; }
    // Writes (replacing) a file; answers its path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    // Writes an archive of the texts with the archive writer; answers its path.
    std::string WriteArchive(const std::string& name, const std::vector<std::string>& texts) const;
    // The file's bytes, or "<missing>".
    std::string Read(const std::string& name) const;

private:
    std::string m_path;
};

// Bytes 0..size-1 of a recognisable pattern (no two neighbouring sectors alike).
std::string Pattern(size_t size, unsigned seed);

// Creates the file server for the test's lifetime and destroys it afterwards.
class ServerScope {
public:
    ServerScope();
    ~ServerScope();
    ServerScope(const ServerScope&) = delete;
    ServerScope& operator=(const ServerScope&) = delete;
};

// Sets the kit layer up as the game does (at most 7 open files, thread mode 0, setting 15).
class AdxScope {
public:
    explicit AdxScope(int thread_mode = 0);
    ~AdxScope();
    AdxScope(const AdxScope&) = delete;
    AdxScope& operator=(const AdxScope&) = delete;
};

// One frame of the game: the file server's tick, then the kit layer's tick.
void Frame();

// Counts the non-overlapping occurrences of `needle` in `text`.
int CountOf(const std::string& text, const std::string& needle);

} // namespace oxfiletest
