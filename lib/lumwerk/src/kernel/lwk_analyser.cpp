/*
 * Collects timing records in memory and writes them out in numbered blocks. Start takes the folder
 * and the caller's buffer, NextFrame advances the frame number stamped on the records that follow,
 * and both record methods go through Append, which flushes a full buffer to the next log file.
 * Stop writes the remainder, so it must run before the buffer is freed. A global pointer lets
 * other code reach the analyser and ask whether it runs.
 */
#include "kernel/lwk_analyser.h"

#include "common/lwk_file.h"
#include "common/lwk_sgl_data.h"
#include "kernel/lwk_spangle.h"

#include <cstdio>
#include <cstring>

namespace {

LwkPerformanceAnalyzer* g_analyzer = nullptr;

} // namespace

LwkPerformanceAnalyzer::LwkPerformanceAnalyzer()
    : m_fileId(-1), m_nextFileId(0), m_running(0), m_frame(0), m_pBuffer(nullptr), m_capacity(0), m_count(0),
      m_serial(0) {
    SetTag(LWK_TAG('P', 'A', 'R', 'T'));
}

LwkPerformanceAnalyzer::~LwkPerformanceAnalyzer() = default;

void LwkPerformanceAnalyzer::Start(const char* folder, void* buffer, uint32_t bufferBytes) {
    if (!folder || !buffer || bufferBytes < LWK_PERF_MIN_BUFFER) {
        return;
    }
    m_folder.Set(folder);
    m_folder.Replace("\\", "/");
    int length = m_folder.GetLength();
    // The slash is added because WriteFile joins folder and file name without one. An empty folder
    // becomes "/" too.
    if (length == 0 || m_folder.GetAt(length - 1) != '/') {
        m_folder.AppendText("/");
    }
    m_fileId = -1;
    m_nextFileId = 0;
    m_frame = 0;
    m_count = 0;
    m_serial = 0;
    m_pBuffer = static_cast<LwkPerformanceRecord*>(buffer);
    // Whole records only: the smallest buffer, 262144 bytes, gives 6553 records of 40 bytes and
    // leaves 24 bytes unused.
    m_capacity = bufferBytes / sizeof(LwkPerformanceRecord);
    m_running = 1;
}

void LwkPerformanceAnalyzer::NextFrame() {
    if (m_running) {
        ++m_frame;
    }
}

void LwkPerformanceAnalyzer::RecordSpangle(LwkSpangle* spangle, int32_t updateMicros, int32_t drawMicros,
                                           int32_t postUpdateFlag) {
    if (!m_running || !m_pBuffer || !spangle || !spangle->GetNode() || !spangle->GetData()) {
        return;
    }
    uint32_t typeId = spangle->GetTypeId();
    if (typeId <= 1 || (typeId >= 4 && typeId <= 7)) {
        return;
    }
    // The number is cached on the spangle and on its tree top, so the first recorded spangle of a
    // tree writes the name file and later ones take over the top's number.
    if (spangle->GetPerfFileId() < 0) {
        LwkSpangle* top = spangle->FindTreeTop();
        if (top && top->GetPerfFileId() >= 0) {
            spangle->SetPerfFileId(top->GetPerfFileId());
        } else {
            int32_t id = m_nextFileId++;
            const char* name = spangle->GetTreeName();
            if (!name) {
                name = "";
            }
            // The + 1 writes the terminating zero too, so a nameless tree still gets a file of one
            // byte.
            WriteFile("pafn", id, name, uint32_t(std::strlen(name) + 1));
            if (top) {
                top->SetPerfFileId(id);
            }
            spangle->SetPerfFileId(id);
        }
    }
    LwkPerformanceRecord record{};
    record.kind = LWK_PERF_SPANGLE;
    record.flag = postUpdateFlag;
    record.fileId = spangle->GetPerfFileId();
    record.nodeNumber = spangle->GetNode()->patternOffset;
    record.typeId = int32_t(typeId);
    record.frame = m_frame;
    record.updateMicros = updateMicros;
    record.drawMicros = drawMicros;
    Append(record);
}

void LwkPerformanceAnalyzer::RecordCustom(int32_t id, int32_t value, int32_t firstTime, int32_t secondTime,
                                          int32_t flag) {
    if (!m_running || !m_pBuffer) {
        return;
    }
    LwkPerformanceRecord record{};
    record.kind = LWK_PERF_CUSTOM;
    record.flag = flag;
    record.fileId = id;
    record.nodeNumber = value;
    record.frame = m_frame;
    record.updateMicros = firstTime;
    record.drawMicros = secondTime;
    Append(record);
}

void LwkPerformanceAnalyzer::Append(const LwkPerformanceRecord& record) {
    if (m_count < m_capacity) {
        m_pBuffer[m_count++] = record;
    }
    // Flushing as soon as the last slot is filled leaves room for the record of the next call.
    if (m_count >= m_capacity) {
        Flush();
    }
}

void LwkPerformanceAnalyzer::Flush() {
    if (m_count == 0 || !m_pBuffer) {
        return;
    }
    WriteFile("palog", m_serial, m_pBuffer, m_count * uint32_t(sizeof(LwkPerformanceRecord)));
    // The number advances and the buffer empties whatever WriteFile answered, so a failed write
    // loses its block and leaves a gap in the numbers.
    ++m_serial;
    m_count = 0;
}

void LwkPerformanceAnalyzer::Stop() {
    // Must come first: it needs the folder, buffer, count and serial that are cleared below.
    Flush();
    m_folder.Clear();
    m_fileId = -1;
    m_nextFileId = 0;
    m_running = 0;
    m_frame = 0;
    m_pBuffer = nullptr;
    m_capacity = 0;
    m_count = 0;
    m_serial = 0;
}

bool LwkPerformanceAnalyzer::WriteFile(const char* prefix, int32_t number, const void* data, uint32_t size) {
    LwString path;
    // Folder "perf/", prefix "palog" and number 3 give "perf/palog00000003.bin".
    path.Format("%s%s%08d.%s", m_folder.GetText(), prefix, int(number), "bin");
    LwkFile* file = new LwkFile(path.GetText());
    if (!file) {
        return false;
    }
    bool ok = !file->IsFailed() && file->Write(data, size);
    delete file;
    return ok;
}

const char* LwkPerformanceAnalyzer::GetCategoryName(int32_t index) {
    return index == 0 ? "ソートマネージャ" : "";
}

const char* LwkPerformanceAnalyzer::GetCategoryShortName(int32_t index) {
    return index == 0 ? "ソート" : "";
}

void LwkSetPerformanceAnalyzer(LwkPerformanceAnalyzer* analyzer) {
    g_analyzer = analyzer;
}

LwkPerformanceAnalyzer* LwkGetPerformanceAnalyzer() {
    return g_analyzer;
}

bool LwkIsPerformanceAnalyzerRunning() {
    return g_analyzer && g_analyzer->IsRunning();
}
