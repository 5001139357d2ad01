// platform/media, file kit: whole-sector reads of host files and of files inside archive
// partitions (afs_archive.h), driven by a server step that the caller runs once per frame.
//
// Contract
// - Set-up: adxf_Setup, adxf_Initialize, adxf_Start in that order make the kit usable;
//   adxf_Shutdown closes every handle, forgets every partition and makes it unusable again.
//   Before adxf_Start and after adxf_Shutdown every open and every partition load is refused.
// - Nothing happens between calls: the kit has no thread. A read started with adxf_ReadNw32 is
//   carried out by the next adxf_RunServer; until then its handle answers kAdxfStatReading, then
//   kAdxfStatReadEnd (or kAdxfStatError when the host read failed). A partition load started
//   with adxf_StartPartitionLoad is carried out by the next adxf_RunServer in the same way.
// - Files are read in whole sectors of kAdxfSectorSize bytes. The bytes of the last sector past
//   the end of the file read as zeros; a read never passes the file's last sector (it is cut
//   there, and adxf_ReadNw32 answers the number of sectors it will read).
// - Host paths are those of platform/os: "\" separates folders as "/" does.
// - Handles: at most kAdxfMaxHandles are open at once; an open beyond that is refused.
// - Partitions are numbered 0 to kAdxfMaxPartitions - 1. A load replaces what the partition held;
//   handles opened before keep reading what they opened.
// - Errors are answered by the call (null, -1 or kAdxfStatError) and, for opens, partition loads
//   and host read failures, reported as one text to the error callback.
//
// Not thread safe: every call belongs to one thread.
#pragma once

#include "platform/afs_archive.h"

#include <cstdint>

namespace plat {

constexpr int32_t kAdxfSectorSize = int32_t(kAfsSectorSize);
constexpr int kAdxfMaxHandles = 64;
constexpr int kAdxfMaxPartitions = 256;

// Handle and partition statuses.
constexpr int kAdxfStatIdle = 1;
constexpr int kAdxfStatReading = 2; // a read or a partition load is pending
constexpr int kAdxfStatReadEnd = 3; // the last read or load has completed
constexpr int kAdxfStatError = 4;   // the last read or load failed, or no such handle or partition

struct AdxfFile;

// Set-up record: a text and a word that the kit keeps (this backend has no use for them).
struct AdxfSetupRecord {
    const char* text;
    int32_t word;
};

typedef void (*AdxfErrorCallback)(void* argument, const char* message);

// ---- set-up and shutdown ------------------------------------------------------------------

// `record` may be null. `framework` selects how the caller drives the server: 1 from its frame
// loop, 0 from a thread of its own; this backend behaves the same either way.
void adxf_Setup(const AdxfSetupRecord* record, int framework);
void adxf_Initialize();
// A server setting the kit keeps (answered by adxf_GetServerSetting).
void adxf_SetServerSetting(int32_t setting);
int32_t adxf_GetServerSetting();
// Null removes the callback.
void adxf_SetErrorCallback(AdxfErrorCallback callback, void* argument);
// `mode` -1 selects the defaults.
void adxf_Start(int32_t mode);
void adxf_Shutdown();
bool adxf_IsStarted();

// Read-only volume set-up. Files on such a volume are not supported by this backend: start
// answers 1 and keeps the sizes, finish forgets them.
int adxf_RofsStart(int32_t max_files, int32_t count_c, int32_t count_d, void* work);
void adxf_RofsFinish();

// ---- files --------------------------------------------------------------------------------

// Opens a host file. `value` is reserved (0). Null when the kit is not started, the file
// cannot be opened or no handle is free.
AdxfFile* adxf_OpenByPath(const char* path, int32_t value);
// Opens file `file_id` of a loaded partition. Null as above, or when the partition is not loaded
// or has no such file.
AdxfFile* adxf_OpenInPartition(int32_t partition_id, int32_t file_id);
// 1 when the handle is open and usable (opens complete at once in this backend), else 0.
int adxf_HandleReady(AdxfFile* file);
// Drops a pending read. A null handle is ignored.
void adxf_CloseHandle(AdxfFile* file);

// Starts reading `sectors` whole sectors at the handle's position into `buffer` (which must hold
// that many sectors). Answers the number of sectors that will be read (cut at the file's last
// sector; the position advances by it), or -1 for a null handle, a read already pending, a
// negative count or a null buffer.
int32_t adxf_ReadNw32(AdxfFile* file, int32_t sectors, void* buffer);
// kAdxfStatIdle after the open, kAdxfStatReading while a read is pending, then kAdxfStatReadEnd
// or kAdxfStatError; kAdxfStatError for a null handle.
int adxf_GetStat(AdxfFile* file);
// Moves the position to `sector`, counted from the start (origin 0), the position (1) or the end
// (2). Answers the new position, or -1 when it would leave 0..sector count, a read is pending or
// the handle or the origin is bad.
int32_t adxf_Seek(AdxfFile* file, int32_t sector, int32_t origin);
// Size in whole sectors and in bytes; -1 for a null handle.
int32_t adxf_GetFsizeSct(AdxfFile* file);
int64_t adxf_GetFsizeByte64(AdxfFile* file);

// ---- partitions ---------------------------------------------------------------------------

// Starts loading the index of the archive at `path` into partition `partition_id`. `folder` is
// reserved (null). `work` is the caller's area for the partition; it must not be null (this
// backend keeps the index in memory of its own). Answers 1 when the load is pending; 0 when it is
// refused (kit not started, bad id, null path or work area), and the partition is then failed.
int adxf_StartPartitionLoad(int32_t partition_id, const char* path, const void* folder, void* work);
// kAdxfStatReading while the load is pending, kAdxfStatReadEnd once loaded, kAdxfStatError when
// the load failed, the partition was never loaded or the id is out of range.
int adxf_PartitionStatus(int32_t partition_id);
// Number of files of a loaded partition, -1 otherwise.
int32_t adxf_PartitionFileCount(int32_t partition_id);

// ---- server -------------------------------------------------------------------------------

// Carries out every pending partition load, then every pending read.
void adxf_RunServer();
// Sleeps up to the next sixtieth of a second of the monotonic clock, at least 1 ms and at most
// 17 ms.
void adxf_WaitFrame();

} // namespace plat
