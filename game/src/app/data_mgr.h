// Data banks: the 103-row bank table, the bank records (banks -1 to 102; -1 is the common-texture
// bank, which has no row) and the bank job that loads ".bnk" images (app/data_bank.h) over several
// frames into the rendering library's objects and frees them by reference count. Every load and
// free goes through the request queue (app/job_mgr.h), served one request a frame by
// DataMgr_FrameStep.
//
// Bank numbers: a query that reads a table row (group, load flag, name) treats a number outside
// 0..102 as a consistency failure (message and fatal stop); the queries that read no row answer
// false, null or 0 for it.
//
// Main thread only.
#pragma once

#include "app/data_bank.h"
#include "app/job_mgr.h"

#include <cstdint>
#include <vector>

class OxFile;
class ZeContainer;
class ZeObject3D;
class ZeTexture;

constexpr int DATABANK_COUNT = 103;
constexpr int DATABANK_COMMON = -1;
// Load flag bit of a load request's value (bit 30).
constexpr int32_t DATABANK_LOAD_FLAG = 0x4000 << 16;
// Bytes of sub-files built in one frame, at most (about).
constexpr uint32_t DATABANK_FRAME_BUDGET = 0xFFFFF;

// Bank states (low three bits of the state word); the eight bits above count the loads.
enum : uint32_t {
    DATABANK_ABSENT = 0,
    DATABANK_LOADING = 1,
    DATABANK_LOADED = 2,
    DATABANK_FREEING = 3,
};

struct DataBankFile {
    ZeContainer* object; // null for an unknown kind, a refused item or a texture table left empty
    int32_t kind;
};

struct DataBankObject {
    ZeObject3D* object;
    int16_t model;   // file index
    int16_t texture; // file index of the texture list
};

struct DataBankRecord {
    int32_t file_count;
    DataBankFile* files;
    int32_t object_count;
    DataBankObject* objects;
    uint32_t state;
    // The standard-shader feature table of the bank's models; for bank -1 the common texture list.
    void* user;
};

class DataMgr {
public:
    // Idle (step -1), every record cleared, user words set from the table.
    DataMgr();
    // Releases nothing (see DataMgr_Exit).
    ~DataMgr();
    DataMgr(const DataMgr&) = delete;
    DataMgr& operator=(const DataMgr&) = delete;

    // One step of a bank job: 0 or 1 finished, 2 goes on next frame.
    int Run(int32_t type, int32_t value);
    // The record of banks -1..102, or null.
    DataBankRecord* Record(int bank);
    void FreeBank(int bank);

    int32_t m_jobType = 0;
    int32_t m_jobValue = 0;
    int32_t m_step = -1;
    OxFile* m_pFile = nullptr;
    int32_t m_bank = -1;
    DataBankRecord* m_pRecord = nullptr;
    unsigned char* m_pImage = nullptr;
    uint32_t m_uImageSize = 0;
    int32_t m_iChunkCount = 0;
    int32_t m_iChunk = 0;
    int32_t m_iItem = 0;
    int32_t m_iChunkFirstFile = 0;
    int32_t m_iFile = 0;
    int32_t m_iModels = 0;
    bool m_bLoadFlag = false;
    ZeTexture* m_pTextures = nullptr; // the bank's texture list while it loads
    // Texture tables of the current chunk, built when the chunk is done.
    struct PendingTable {
        int32_t file;
        const unsigned char* table;
        uint32_t size;
    };
    std::vector<PendingTable> m_Tables;
    bool m_freeAll = false;
    ZeTexture* m_pCommonTextures = nullptr;
    DataBankRecord m_Records[DATABANK_COUNT + 1]; // bank b at b + 1
    unsigned char* m_apImages[DATABANK_COUNT + 1]; // loaded images, kept while loaded
    uint32_t m_auImageSizes[DATABANK_COUNT + 1];

private:
    int Load(int32_t value);
    int StepEntry();
    int StepRead();
    int StepParse();
    int StepBuild();
    int StepFinish();
    void BuildTextureTables();
    void FinishEmpty();
    void FinishJob();
    void ReleaseFiles(DataBankRecord* record);
    ZeContainer* MakeObject(int32_t kind, unsigned char* subfile, uint32_t file_bytes, uint32_t payload_size,
                            uint32_t payload_offset);
};

extern DataMgr* g_DataMgr;

// Makes the bank job (an existing one is deleted first), switches deferred texture creation on
// with copy data off.
void DataMgr_Init();
// Copy data back on, deferred creation off, the object manager's released objects let go (two
// frame ends), the job deleted. Frees no bank.
void DataMgr_Exit();

// ---- queue ----
// The general form: a negative value is refused (answers 0). 1 when queued or cancelled.
int DataMgr_Request(int32_t kind, int32_t type, int32_t value, bool at_front);
// Each spec of the list up to kind 0, with `type` in place of each type when non-zero.
int DataMgr_RequestList(const JobRequestSpec* list, int32_t type);
void DataMgr_RequestLoad(int bank, int load_flag);
void DataMgr_RequestLoad(int bank, int sub_number, int load_flag);
// The frees remove the queued loads of the banks they free, never the load under way: a bank that
// is loading finishes its load and is then freed by the free queued behind it.
void DataMgr_RequestFree(int bank, int mode);
void DataMgr_RequestFreeGroup(int group);
void DataMgr_FreeGroupAndWait(int group);
void DataMgr_RequestFreeAll();
void DataMgr_FreeAllAndWait();
void DataMgr_RequestSetFlag(int index, int value, bool replace);
// Index outside 0..31: flag 0.
int32_t DataMgr_GetFlag(int index);
void DataMgr_SetFlag(int index, int32_t value);
void DataMgr_RequestGarbageCollection();
int DataMgr_GetPendingCount();
// 0 when the queue is empty, 1 when a request finished in this call, 2 when the current request
// goes on next frame.
int DataMgr_FrameStep();
// DataMgr_FrameStep, and FrameServices while it answers non-zero; then every pending texture.
void DataMgr_WaitIdle();
// Debug text of up to 33 queued requests.
void DataMgr_PrintQueue();
// Requests every bank of the group that is not loaded, with its load flag.
void DataMgr_LoadBankGroup(int group);

// ---- table ----
int DataMgr_GetBankGroup(int bank);
int DataMgr_GetBankLoadFlag(int bank);
int DataMgr_GetBankShaderTable(int bank);
// The file name (language variant by the cabinet's setting 1..5).
const char* DataMgr_GetBankName(int bank);

// ---- bank queries (no row read) ----
bool DataMgr_IsBankLoaded(int bank);
int DataMgr_CountLoadedBanks();
uint32_t DataMgr_GetBankState(int bank);
int DataMgr_GetBankFileCount(int bank);
// Null unless loaded and 0 <= index < file count.
ZeContainer* DataMgr_GetBankFile(int bank, int index);
ZeContainer* DataMgr_GetBankFile(int32_t packed_id);
int32_t DataMgr_GetBankFileKind(int bank, int index);
int32_t DataMgr_GetBankFileKind(int32_t packed_id);
int DataMgr_GetBankObjectCount(int bank);
ZeObject3D* DataMgr_GetBankObject(int bank, int index);
ZeObject3D* DataMgr_GetBankObject(int32_t packed_id);
// -1 when not loaded.
int DataMgr_GetBankObjectModelIndex(int bank, int index);
int DataMgr_GetBankObjectTextureIndex(int bank, int index);
// A new object copied from the bank's object, or null.
ZeObject3D* DataMgr_CreateBankObject(int32_t packed_id);
ZeObject3D* DataMgr_CreateBankObject(int bank, int index);
bool DataMgr_IsFreeingAll();
void* DataMgr_GetBankUserWord(int bank);
void DataMgr_SetBankUserWord(int bank, void* value);
// The common texture list (bank -1's), or null.
ZeTexture* DataMgr_GetCommonTextureList();
