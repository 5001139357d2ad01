// The performance analyser: while started, it records the update and draw time of spangles
// (and custom records) into a caller-owned buffer and writes the buffer to numbered log files
// in its folder: "palog" files of 40-byte records and "pafn" files holding one tree name each,
// named "<folder><prefix><8-digit number>.bin".
//
// Main thread only; not thread safe.
#pragma once

#include "common/lw_string.h"
#include "common/lwk_base.h"

#include <cstdint>

class LwkSpangle;

// One record, written to the "palog" files as it is in memory (little-endian).
struct LwkPerformanceRecord {
    int32_t zero0;        // 0
    int32_t kind;         // LWK_PERF_SPANGLE or LWK_PERF_CUSTOM
    int32_t flag;         // spangle records: 1 post-update, 0 draw; custom: as given
    int32_t fileId;       // the tree's "pafn" number; custom: the caller's id
    int32_t nodeNumber;   // node record word +36; custom: the caller's value
    int32_t typeId;       // spangle type id; custom: 0
    int32_t frame;        // frame counter
    int32_t updateMicros; // custom: first time
    int32_t drawMicros;   // custom: second time
    int32_t zero1;        // 0
};
static_assert(sizeof(LwkPerformanceRecord) == 40, "performance records are 40 bytes");

enum : int32_t {
    LWK_PERF_SPANGLE = 0,
    LWK_PERF_CUSTOM = 1,
};

// Smallest buffer Start accepts, in bytes.
constexpr uint32_t LWK_PERF_MIN_BUFFER = 0x40000;

// Tag "PART".
class LwkPerformanceAnalyzer : public LwkBase {
public:
    LwkPerformanceAnalyzer();
    // Does not flush; Stop first to keep what is buffered.
    ~LwkPerformanceAnalyzer() override;
    LwkPerformanceAnalyzer(const LwkPerformanceAnalyzer&) = delete;
    LwkPerformanceAnalyzer& operator=(const LwkPerformanceAnalyzer&) = delete;

    // Ignored unless folder and buffer are given and bufferBytes is at least
    // LWK_PERF_MIN_BUFFER. The folder is kept with '\' turned into '/' and one '/' at its end;
    // file ids, frame counter, record count and log serial start again; running.
    void Start(const char* folder, void* buffer, uint32_t bufferBytes);
    // Frame counter + 1 while running.
    void NextFrame();
    // Appends a spangle record (postUpdateFlag 1 after the post-update, 0 after a draw). Nothing
    // unless running, or for a spangle without node record or data file, or of type id 0, 1 or
    // 4 to 7. A tree seen for the first time gets the next file id and its "pafn" file. A full
    // buffer is flushed.
    void RecordSpangle(LwkSpangle* spangle, int32_t updateMicros, int32_t drawMicros, int32_t postUpdateFlag);
    // Appends a custom record the same way.
    void RecordCustom(int32_t id, int32_t value, int32_t firstTime, int32_t secondTime, int32_t flag);
    // Writes the buffered records to the next "palog" file and empties the buffer (also when the
    // file cannot be written); nothing without records.
    void Flush();
    // Flush, then every field is cleared (not running).
    void Stop();

    bool IsRunning() const { return m_running != 0; }
    const char* GetFolder() const { return m_folder.GetText(); }
    int32_t GetNextFileId() const { return m_nextFileId; }
    int32_t GetFrame() const { return m_frame; }
    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetCount() const { return m_count; }
    int32_t GetSerial() const { return m_serial; }

    // Category names: index 0 answers the sort manager's names, others an empty text.
    static const char* GetCategoryName(int32_t index);
    static const char* GetCategoryShortName(int32_t index);

private:
    void Append(const LwkPerformanceRecord& record);
    // Writes size bytes to "<folder><prefix><number>.bin"; false when the file failed.
    bool WriteFile(const char* prefix, int32_t number, const void* data, uint32_t size);

    LwString m_folder;
    int32_t m_fileId;
    int32_t m_nextFileId;
    int32_t m_running;
    int32_t m_frame;
    LwkPerformanceRecord* m_pBuffer; // caller-owned
    uint32_t m_capacity;             // records
    uint32_t m_count;
    int32_t m_serial;
};

// The global analyser (not owned); null when none is set.
void LwkSetPerformanceAnalyzer(LwkPerformanceAnalyzer* analyzer);
LwkPerformanceAnalyzer* LwkGetPerformanceAnalyzer();
// True when a global analyser exists and runs: the spangle passes time their work only then.
bool LwkIsPerformanceAnalyzerRunning();
