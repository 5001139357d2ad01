// The bank job: loading a ".bnk" image into the rendering library's objects over several frames,
// and freeing a bank's objects.
#include "app/data_mgr.h"

#include "app/data_bank.h"
#include "oxmere/ox_chunk.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_file.h"
#include "oxmere/ox_filebase.h"
#include "render/data_container.h"
#include "sound/sound_mgr.h"
#include "zerith/ze_camera_motion.h"
#include "zerith/ze_container.h"
#include "zerith/ze_light.h"
#include "zerith/ze_morph.h"
#include "zerith/ze_scene_object.h"
#include "zerith/ze_stdshader.h"
#include "zerith/ze_texture.h"
#include "zerith/ze_texture_file.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Which rendering-library object each sub-file tag makes:
// - models ("ZMDL", "VMDL"): ZeModel from the payload (a model-library chunk file), with the load
//   flag asking for the device buffers in place;
// - motions ("ZMOT") and material motions ("ZMAT"): ZeMotion from the payload, a chunk file whose
//   first motion chunk is the motion in both cases;
// - textures ("ZTEX", "ZTSF", "ZDDM"): ZeTexture from the payload, a texture file image (a DDS file
//   or a "DDM " container); "ZTEX" is also the bank's texture list;
// - "ZCAM" ZeCameraMotion and "ZLIT" ZeLightMotion from their chunk files;
// - "ZMMT" ZeMorphMotion and "ZMRT" ZeMorphTarget from their morph files;
// - "ZTTB": a texture list of references into the bank's and the common texture list, built when
//   its chunk is done;
// - every other known tag (cell, effect, font, sound and shader data) a data container over the
//   whole sub-file, since its readers live above the rendering library.
struct TagRow {
    uint32_t tag;
    int32_t kind;
};

// DataBankKindOfTag scans these rows for a match. A tag without a row becomes DATABANK_KIND_NONE,
// for which MakeObject makes nothing, so a new sub-file type needs a row here before it can load.
const TagRow kTagTable[] = {
    {DATABANK_TAG_ZMDL, DATABANK_KIND_MODEL},
    {DATABANK_TAG_ZMOT, DATABANK_KIND_MOTION},
    {DATABANK_TAG_ZMAT, DATABANK_KIND_MATERIAL_MOTION},
    {DATABANK_TAG_ZTEX, DATABANK_KIND_TEXTURE},
    {DATABANK_TAG_ZTSF, DATABANK_KIND_TEXTURE_SURFACE},
    {DATABANK_TAG_ZCCL, DATABANK_KIND_CELL_DATA},
    {DATABANK_TAG_ZBCL, DATABANK_KIND_CELL_BANK},
    {DATABANK_TAG_ZCAM, DATABANK_KIND_CAMERA_MOTION},
    {DATABANK_TAG_ZLIT, DATABANK_KIND_LIGHT_MOTION},
    {DATABANK_TAG_FILS, DATABANK_KIND_EFFECT_FILES},
    {DATABANK_TAG_ZCSA, DATABANK_KIND_CELL_ANIMATION},
    {DATABANK_TAG_ZCSC, DATABANK_KIND_CELL_SCENE},
    {DATABANK_TAG_ZNFN, DATABANK_KIND_FONT},
    {DATABANK_TAG_ZMMT, DATABANK_KIND_MORPH_MOTION},
    {DATABANK_TAG_ZMRT, DATABANK_KIND_MORPH_TARGET},
    {DATABANK_TAG_ZTTB, DATABANK_KIND_TEXTURE_TABLE},
    {DATABANK_TAG_ZSND, DATABANK_KIND_SOUND},
    {DATABANK_TAG_ZDDM, DATABANK_KIND_TEXTURE_PACK},
    {DATABANK_TAG_VMDL, DATABANK_KIND_MODEL_V},
    {DATABANK_TAG_ZHSL, DATABANK_KIND_SHADER_DATA},
};

// The feature tables a bank's models are built with, by the table's shader column.
const ZeStdShaderFeature kFeaturesPlain[] = {{0x10000, 0}, {0x10000, 2}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
const ZeStdShaderFeature kFeaturesShadow[] = {
    {0x10000, 0}, {0x10000, 2}, {0x10000, 0}, {0x10000, 0x80002}, {0xFFFFFFFFu, 0xFFFFFFFFu}};

// The record's user word is a plain void pointer, hence the const_cast; MakeObject casts it back
// to const before use. A column outside 0 to 2 gives null, and MakeObject then leaves the current
// feature table in force.
void* FeatureTableOf(int column) {
    if (column == 0 || column == 1) {
        return const_cast<ZeStdShaderFeature*>(kFeaturesPlain);
    }
    if (column == 2) {
        return const_cast<ZeStdShaderFeature*>(kFeaturesShadow);
    }
    return nullptr;
}

// Hands a container to the object manager, or deletes it when there is none.
void ReleaseObject(ZeContainer* object) {
    if (object != nullptr && object->Release() != nullptr) {
        delete object;
    }
}

bool IsModel(int32_t kind) {
    return kind == DATABANK_KIND_MODEL || kind == DATABANK_KIND_MODEL_V;
}

uint32_t Word(const unsigned char* at) {
    uint32_t word;
    std::memcpy(&word, at, sizeof(word));
    return word;
}

} // namespace

int32_t DataBankKindOfTag(uint32_t tag) {
    for (const TagRow& row : kTagTable) {
        if (row.tag == tag) {
            return row.kind;
        }
    }
    return DATABANK_KIND_NONE;
}

// Bank n sits at index n + 1 in m_Records, m_apImages and m_auImageSizes, so bank 0 uses slot 1.
// The shader column comes from the static bank table, which can be read although g_DataMgr is not
// assigned until this constructor ends.
DataMgr::DataMgr() : m_Records{}, m_apImages{}, m_auImageSizes{} {
    for (int bank = 0; bank < DATABANK_COUNT; ++bank) {
        m_Records[bank + 1].user = FeatureTableOf(DataMgr_GetBankShaderTable(bank));
    }
}

DataMgr::~DataMgr() {
    delete m_pFile;
    std::free(m_pImage);
    for (unsigned char* image : m_apImages) {
        if (image != m_pImage) {
            std::free(image);
        }
    }
}

DataBankRecord* DataMgr::Record(int bank) {
    if (bank < DATABANK_COMMON || bank >= DATABANK_COUNT) {
        return nullptr;
    }
    return &m_Records[bank + 1];
}

// Runs one step of a bank job: 1 means finished, 2 means call again with the same request. Only a
// load can answer 2; a free is done within one call.
int DataMgr::Run(int32_t type, int32_t value) {
    switch (type) {
    case JOB_BANK_LOAD:
        return Load(value);
    case JOB_BANK_FREE: {
        DataBankRecord* record = Record(int16_t(value & 0xFFFF));
        if (record != nullptr && (record->state & 7) == DATABANK_LOADED) {
            // The state word holds the phase in bits 0 to 2 and the number of loads in bits 3 to
            // 10. A bank loaded twice has count 2, stored as 16; the first free lowers it to 1 and
            // keeps the objects, and the second frees the bank.
            const uint32_t count = (record->state >> 3) & 0xFF;
            // Bits 28 and 29 come from the mode of DataMgr_RequestFree and force the bank out
            // whatever its count.
            if ((value & 0x30000000) != 0 || count < 2) {
                FreeBank(int16_t(value & 0xFFFF));
            } else {
                record->state = (record->state & ~(0xFFu << 3)) | ((count - 1) << 3);
            }
        }
        return 1;
    }
    case JOB_BANK_FREE_GROUP:
        for (int bank = 0; bank < DATABANK_COUNT; ++bank) {
            // Group and free-all jobs ignore the load count; a bank that is not in the loaded
            // phase is passed over.
            if (DataMgr_GetBankGroup(bank) == value && (Record(bank)->state & 7) == DATABANK_LOADED) {
                FreeBank(bank);
            }
        }
        return 1;
    case JOB_BANK_FREE_ALL:
        m_freeAll = true;
        for (int bank = 0; bank < DATABANK_COUNT; ++bank) {
            if ((Record(bank)->state & 7) == DATABANK_LOADED) {
                FreeBank(bank);
            }
        }
        m_freeAll = false;
        return 1;
    default:
        return 1;
    }
}

// Scene objects go before the models and texture lists they were built from, and both arrays are
// walked backwards. Counts and pointers are reset, so a call on an empty record does nothing.
void DataMgr::ReleaseFiles(DataBankRecord* record) {
    for (int i = record->object_count - 1; i >= 0; --i) {
        ReleaseObject(record->objects[i].object);
    }
    delete[] record->objects;
    record->objects = nullptr;
    record->object_count = 0;
    for (int i = record->file_count - 1; i >= 0; --i) {
        ReleaseObject(record->files[i].object);
    }
    delete[] record->files;
    record->files = nullptr;
    record->file_count = 0;
}

void DataMgr::FreeBank(int bank) {
    DataBankRecord* record = Record(bank);
    if (record == nullptr || (record->state & 7) != DATABANK_LOADED) {
        return;
    }
    // Writing the whole word drops the load count along with the phase, so the next load starts
    // counting from 1.
    record->state = DATABANK_FREEING;
    OxPrint("free : %s\n", DataMgr_GetBankName(bank));
    if (record->file_count > 0 && record->files[0].kind == DATABANK_KIND_SOUND) {
        SoundMgr_UnloadSEBank(bank);
    }
    ReleaseFiles(record);
    if (bank == DATABANK_COMMON) {
        OxPrint("CommonTexDelete %d %d\n", -1, 0);
        // BuildTextureTables looks up list 1 through this pointer, whose texture list has just
        // been released. Null makes later references to it count as missing.
        m_pCommonTextures = nullptr;
        record->user = nullptr;
    }
    std::free(m_apImages[bank + 1]);
    m_apImages[bank + 1] = nullptr;
    m_auImageSizes[bank + 1] = 0;
    record->state = DATABANK_ABSENT;
}

// Steps 0 to 4 are entry, read, parse, build and finish, with one step function run per call.
// m_step below 0 means idle; the value is taken over only then, and later calls continue the
// stored job whatever value they pass.
int DataMgr::Load(int32_t value) {
    if (m_step < 0) {
        m_jobType = JOB_BANK_LOAD;
        m_jobValue = value;
        m_bank = int16_t(value & 0xFFFF);
        m_step = 0;
    }
    switch (m_step) {
    case 0:
        return StepEntry();
    case 1:
        return StepRead();
    case 2:
        return StepParse();
    case 3:
        return StepBuild();
    default:
        return StepFinish();
    }
}

int DataMgr::StepEntry() {
    const char* name = DataMgr_GetBankName(m_bank); // a bank without a row stops here
    m_pRecord = Record(m_bank);
    // The load is counted before the phase is looked at, so a request for a bank that is already
    // loaded costs one call and only raises its count.
    const uint32_t count = ((m_pRecord->state >> 3) + 1) & 0xFF;
    m_pRecord->state = (m_pRecord->state & 7) | (count << 3);
    if ((m_pRecord->state & 7) != DATABANK_ABSENT) {
        // The step is reset by hand because FinishJob would put the empty m_pImage over the image
        // pointer of the loaded bank.
        m_step = -1;
        return 1;
    }
    OxPrint("entry : %s\n", name);
    m_pRecord->state |= DATABANK_LOADING;
    m_pFile = new OxFile("data+", (std::string(name) + ".bnk").c_str());
    m_pFile->LoadAsync(nullptr, 0, 0);
    m_step = 1;
    return 2;
}

// A failed read still ends with the bank in the loaded phase, only with no files. Code that waits
// for the bank thus gets an end, and a later free resets it.
int DataMgr::StepRead() {
    if (m_pFile->IsError()) {
        OxPrint("m_CurJob.file->GetLastError() = %d\n", m_pFile->GetErrorCode());
        FinishEmpty();
        return 1;
    }
    if (m_pFile->IsBusy() != 0) {
        return 2;
    }
    const int32_t bytes = m_pFile->GetByteSize();
    const void* buffer = m_pFile->GetBuffer();
    // A negative size counts as 0. The copy is rounded up to 16 bytes with a zeroed tail: 100
    // bytes take a block of 112.
    m_uImageSize = bytes > 0 ? uint32_t(bytes) : 0;
    // Our own copy, aligned for the chunk array, kept while the bank is loaded.
    m_pImage = static_cast<unsigned char*>(std::calloc((m_uImageSize + 15) & ~15u, 1));
    // calloc may give null for zero bytes, which is no shortage of memory; StepParse ends the job
    // for a null image.
    if (m_pImage == nullptr && m_uImageSize > 0) {
        OxPrint("m_CurJob.file->GetLastError() = %d\n", OX_FILE_ERROR_ALLOC);
        FinishEmpty();
        return 1;
    }
    if (buffer != nullptr && m_uImageSize > 0) {
        std::memcpy(m_pImage, buffer, m_uImageSize);
    }
    delete m_pFile;
    m_pFile = nullptr;
    m_step = 2;
    return 2;
}

int DataMgr::StepParse() {
    m_bLoadFlag = (m_jobValue & DATABANK_LOAD_FLAG) != 0;
    if (m_pImage == nullptr || !OxChunkArrayRelocate(m_pImage, m_uImageSize, nullptr)) {
        OxPrint("couldn't init databank (%s,%d)\n", DataMgr_GetBankName(m_bank), -1);
        FinishEmpty();
        return 1;
    }
    m_iChunkCount = OxChunkArrayGetGroupCount(m_pImage);
    const int files = OxChunkArrayCountItems(m_pImage);
    // There is one slot per item of the image, and the parentheses below set each to a null object
    // and kind 0. Items that StepBuild skips keep such a slot, so file numbers match the position
    // in the image.
    m_pRecord->file_count = files;
    m_pRecord->files = files > 0 ? new DataBankFile[files]() : nullptr;
    m_iChunk = 0;
    m_iItem = 0;
    m_iFile = 0;
    m_iChunkFirstFile = 0;
    m_iModels = 0;
    m_pTextures = nullptr;
    m_Tables.clear();
    m_step = 3;
    return 2;
}

ZeContainer* DataMgr::MakeObject(int32_t kind, unsigned char* subfile, uint32_t file_bytes, uint32_t payload_size,
                                 uint32_t payload_offset) {
    const unsigned char* payload = subfile + payload_offset;
    switch (kind) {
    case DATABANK_KIND_MODEL:
    case DATABANK_KIND_MODEL_V: {
        const ZeStdShaderFeature* previous = ZeStdShaderGetFeatureTable();
        // The common bank's user word is its texture list, not a feature table, and must not be
        // cast to one.
        if (m_pRecord->user != nullptr && m_bank != DATABANK_COMMON) {
            ZeStdShaderSetFeatureTable(static_cast<const ZeStdShaderFeature*>(m_pRecord->user));
        }
        ZeContainer* model = new (std::nothrow) ZeModel(payload, payload_size, m_bLoadFlag ? 1 : 0);
        ZeStdShaderSetFeatureTable(previous);
        return model;
    }
    case DATABANK_KIND_MOTION:
    case DATABANK_KIND_MATERIAL_MOTION:
        return new (std::nothrow) ZeMotion(payload, payload_size);
    case DATABANK_KIND_TEXTURE:
    case DATABANK_KIND_TEXTURE_SURFACE:
    case DATABANK_KIND_TEXTURE_PACK:
        return new (std::nothrow) ZeTexture(payload, payload_size);
    case DATABANK_KIND_CAMERA_MOTION:
        return new (std::nothrow) ZeCameraMotion(payload, payload_size);
    case DATABANK_KIND_LIGHT_MOTION:
        return new (std::nothrow) ZeLightMotion(payload, payload_size);
    case DATABANK_KIND_MORPH_MOTION:
        return new (std::nothrow) ZeMorphMotion(payload, payload_size);
    case DATABANK_KIND_MORPH_TARGET:
        return new (std::nothrow) ZeMorphTarget(payload, payload_size);
    case DATABANK_KIND_TEXTURE_TABLE:
    case DATABANK_KIND_NONE:
        return nullptr;
    default:
        return new (std::nothrow) CDataContainer(subfile, file_bytes);
    }
}

int DataMgr::StepBuild() {
    // The position lives in m_iChunk, m_iItem and m_iFile, so a call goes on where the last one
    // stopped. This byte count is local, which starts the budget afresh on every call.
    uint64_t handled = 0;
    const char* name = DataMgr_GetBankName(m_bank);
    while (m_iChunk < m_iChunkCount) {
        const int items = OxChunkArrayGetItemCount(m_pImage, m_iChunk);
        while (m_iItem < items) {
            auto* subfile = static_cast<unsigned char*>(OxChunkArrayGetItem(m_pImage, m_iChunk, m_iItem));
            const int file = m_iFile;
            if (subfile == nullptr) {
                ++m_iItem;
                ++m_iFile;
                continue;
            }
            // The item and its payload must lie inside the image.
            const size_t at = size_t(subfile - m_pImage);
            const size_t left = at <= m_uImageSize ? m_uImageSize - at : 0;
            if (left < DATABANK_SUBFILE_WORDS) {
                OxPrint("couldn't init databank (%s,%d)\n", name, file);
                ++m_iItem;
                ++m_iFile;
                continue;
            }
            const uint32_t tag = Word(subfile);
            const uint32_t size = Word(subfile + 4);
            const uint32_t offset = Word(subfile + 8);
            // The offset is tested before the size so that left - offset cannot wrap, and no sum
            // is formed that could overflow. With 100 bytes left and offset 16, a size of 84
            // passes and 85 is refused.
            if (offset < DATABANK_SUBFILE_WORDS || offset > left || size > left - offset) {
                OxPrint("couldn't init databank (%s,%d)\n", name, file);
                ++m_iItem;
                ++m_iFile;
                continue;
            }
            const int32_t kind = DataBankKindOfTag(tag);
            // Leaving before m_iItem moves makes the next call read this same item again. The
            // sub-file has not been changed at this point, so the repeat gives the same result.
            if ((kind == DATABANK_KIND_TEXTURE || kind == DATABANK_KIND_TEXTURE_PACK) && ZeTextureSystemHasPending()) {
                return 2;
            }
            uint32_t size_word = size;
            if (tag == DATABANK_TAG_FILS) {
                // The enlarged size is written into the image itself. No return lies between here
                // and the move to the next item, so the 160 is added once per load. An offset of
                // 16 and a size of 1000 give 1160 in the word and 1176 bytes for the container,
                // cut to what is left in the image.
                size_word = size + 160;
                std::memcpy(subfile + 4, &size_word, sizeof(size_word));
            }
            const uint64_t whole = uint64_t(offset) + size_word;
            const uint32_t file_bytes = uint32_t(whole < left ? whole : left);
            ZeContainer* object = MakeObject(kind, subfile, file_bytes, size, offset);
            m_pRecord->files[file].object = object;
            // The kind is stored even without an object: StepFinish finds texture tables by it,
            // and FreeBank tests it for sound.
            m_pRecord->files[file].kind = kind;
            if (IsModel(kind)) {
                // Models that could not be allocated are counted too, so m_iModels is an upper
                // bound for the object array in StepFinish.
                ++m_iModels;
            } else if (kind == DATABANK_KIND_TEXTURE && object != nullptr) {
                m_pTextures = static_cast<ZeTexture*>(object);
                if (m_bank == DATABANK_COMMON) {
                    OxPrint("CommonTexRead[0201] %d %d\n", m_bank, file);
                    m_pCommonTextures = m_pTextures;
                    m_pRecord->user = m_pTextures;
                }
            } else if (kind == DATABANK_KIND_TEXTURE_TABLE) {
                // The references may name a texture list further on in the chunk, so only the
                // table's place in the image is noted here.
                m_Tables.push_back({file, subfile + offset, size});
            } else if (kind == DATABANK_KIND_SOUND) {
                SoundMgr_LoadSEBank(m_bank);
            }
            ++m_iItem;
            ++m_iFile;
            handled += size_word;
            // The budget is tested after the item, so one that is larger than the whole budget
            // still gets through.
            if (handled > DATABANK_FRAME_BUDGET) {
                return 2;
            }
        }
        BuildTextureTables();
        ++m_iChunk;
        m_iItem = 0;
        m_iChunkFirstFile = m_iFile;
    }
    m_step = 4;
    return 2;
}

void DataMgr::BuildTextureTables() {
    const char* name = DataMgr_GetBankName(m_bank);
    for (const PendingTable& pending : m_Tables) {
        const unsigned char* references = nullptr;
        uint32_t count = 0;
        if (ZeReadTextureTable(pending.table, pending.size, &references, &count) != ZE_TEXFILE_OK) {
            OxPrint("couldn't init databank (%s,%d)\n", name, pending.file);
            continue;
        }
        std::vector<ZeTextureSurface*> surfaces;
        for (uint32_t i = 0; i < count; ++i) {
            int32_t list = 0;
            int32_t index = 0;
            ZeTextureDecodeRef(ZeTextureTableReference(references, i), &list, &index);
            // List 0 is this bank's own texture list and 1 the common one; another number, or a
            // list that is not loaded, has no source.
            ZeTexture* source = list == 0 ? m_pTextures : (list == 1 ? m_pCommonTextures : nullptr);
            if (source == nullptr || source->GetUnit(index) == nullptr) {
                const std::string texture = std::to_string(list) + ":" + std::to_string(index);
                OxPrint("No Texture: %s (in %s.bnk)\n", texture.c_str(), name);
                // A missing texture leaves no gap: with three references and the second missing,
                // the third surface moves up to second place.
                continue;
            }
            if (auto* surface = new (std::nothrow) ZeTextureSurface(source, index)) {
                surfaces.push_back(surface);
            }
        }
        // A list is kept only when it holds textures.
        if (!surfaces.empty()) {
            m_pRecord->files[pending.file].object =
                new (std::nothrow) ZeTexture(surfaces.data(), int32_t(surfaces.size()));
        }
        for (ZeTextureSurface* surface : surfaces) {
            ReleaseObject(surface);
        }
    }
    m_Tables.clear();
}

int DataMgr::StepFinish() {
    if (ZeTextureSystemHasPending()) {
        return 2;
    }
    DataBankRecord* record = m_pRecord;
    if (m_iModels > 0) {
        record->objects = new DataBankObject[m_iModels]();
        for (int i = 0; i < record->file_count; ++i) {
            if (!IsModel(record->files[i].kind) || record->files[i].object == nullptr) {
                continue;
            }
            int texture = -1;
            // A model takes the first texture table after it in file order. For files model,
            // model, table both models take index 2; a model with no table behind it gets -1 and
            // is built without a list.
            for (int j = i + 1; j < record->file_count; ++j) {
                if (record->files[j].kind == DATABANK_KIND_TEXTURE_TABLE) {
                    texture = j;
                    break;
                }
            }
            auto* model = static_cast<ZeModel*>(record->files[i].object);
            auto* textures = texture >= 0 ? static_cast<ZeTexture*>(record->files[texture].object) : nullptr;
            ZeObject3D* object =
                textures != nullptr ? new (std::nothrow) ZeObject3D(model, textures) : new (std::nothrow) ZeObject3D(model);
            if (object == nullptr) {
                continue;
            }
            record->objects[record->object_count++] = {object, int16_t(i), int16_t(texture)};
        }
    }
    bool failed = false;
    for (int i = 0; i < record->file_count; ++i) {
        ZeContainer* object = record->files[i].object;
        // The loop does not stop at the first failure, so each one is printed. A single failed
        // file then empties the whole bank, which still ends as loaded with no files.
        if (object != nullptr && (object->GetFlags() & ZE_CONTAINER_FAILED) != 0) {
            OxPrint("couldn't init databank (%s,%d)\n", DataMgr_GetBankName(m_bank), i);
            failed = true;
        }
    }
    if (failed) {
        ReleaseFiles(record);
    }
    FinishJob();
    return 1;
}

void DataMgr::FinishEmpty() {
    delete m_pFile;
    m_pFile = nullptr;
    if (m_pRecord != nullptr) {
        ReleaseFiles(m_pRecord);
    }
    FinishJob();
}

void DataMgr::FinishJob() {
    if (m_pRecord != nullptr) {
        // Only the phase is replaced; the load count in the higher bits stays. The image passes to
        // the bank's slot, where FreeBank or the destructor frees it, and setting m_step to -1 at
        // the end lets the next load begin.
        m_pRecord->state = (m_pRecord->state & ~7u) | DATABANK_LOADED;
        m_apImages[m_bank + 1] = m_pImage;
        m_auImageSizes[m_bank + 1] = m_uImageSize;
    } else {
        std::free(m_pImage);
    }
    m_pImage = nullptr;
    m_uImageSize = 0;
    m_pTextures = nullptr;
    m_Tables.clear();
    m_pRecord = nullptr;
    m_step = -1;
}
