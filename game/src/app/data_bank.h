// The ".bnk" data-bank image: an OXCA chunk array (oxmere/ox_chunk.h) whose groups are the bank's
// chunks and whose items are its sub-files. A sub-file is a chunk: its tag, its payload size, its
// payload offset (the header size, at least 12), then the payload. Models, motions and textures
// are made from the payload; data containers keep the whole sub-file.
#pragma once

#include "oxmere/ox_base.h"

#include <cstdint>

// Sub-file kinds, as the bank's file array records them.
enum DataBankKind : int32_t {
    DATABANK_KIND_NONE = 0,
    DATABANK_KIND_MODEL = 1,
    DATABANK_KIND_MOTION = 2,
    DATABANK_KIND_MATERIAL_MOTION = 3,
    DATABANK_KIND_TEXTURE = 4,
    DATABANK_KIND_TEXTURE_SURFACE = 5,
    DATABANK_KIND_CELL_DATA = 6,
    DATABANK_KIND_CELL_BANK = 7,
    DATABANK_KIND_CAMERA_MOTION = 8,
    DATABANK_KIND_LIGHT_MOTION = 9,
    DATABANK_KIND_EFFECT_FILES = 10,
    DATABANK_KIND_CELL_ANIMATION = 11,
    DATABANK_KIND_CELL_SCENE = 12,
    DATABANK_KIND_FONT = 13,
    DATABANK_KIND_MORPH_MOTION = 14,
    DATABANK_KIND_MORPH_TARGET = 15,
    DATABANK_KIND_TEXTURE_TABLE = 16,
    DATABANK_KIND_SOUND = 17,
    DATABANK_KIND_TEXTURE_PACK = 18,
    DATABANK_KIND_MODEL_V = 19,
    DATABANK_KIND_SHADER_DATA = 20,
};

constexpr uint32_t DATABANK_TAG_ZMDL = OX_TAG('Z', 'M', 'D', 'L');
constexpr uint32_t DATABANK_TAG_ZMOT = OX_TAG('Z', 'M', 'O', 'T');
constexpr uint32_t DATABANK_TAG_ZMAT = OX_TAG('Z', 'M', 'A', 'T');
constexpr uint32_t DATABANK_TAG_ZTEX = OX_TAG('Z', 'T', 'E', 'X');
constexpr uint32_t DATABANK_TAG_ZTSF = OX_TAG('Z', 'T', 'S', 'F');
constexpr uint32_t DATABANK_TAG_ZCCL = OX_TAG('Z', 'C', 'C', 'L');
constexpr uint32_t DATABANK_TAG_ZBCL = OX_TAG('Z', 'B', 'C', 'L');
constexpr uint32_t DATABANK_TAG_ZCAM = OX_TAG('Z', 'C', 'A', 'M');
constexpr uint32_t DATABANK_TAG_ZLIT = OX_TAG('Z', 'L', 'I', 'T');
constexpr uint32_t DATABANK_TAG_FILS = OX_TAG('F', 'I', 'L', 'S');
constexpr uint32_t DATABANK_TAG_ZCSA = OX_TAG('Z', 'C', 'S', 'A');
constexpr uint32_t DATABANK_TAG_ZCSC = OX_TAG('Z', 'C', 'S', 'C');
constexpr uint32_t DATABANK_TAG_ZNFN = OX_TAG('Z', 'N', 'F', 'N');
constexpr uint32_t DATABANK_TAG_ZMMT = OX_TAG('Z', 'M', 'M', 'T');
constexpr uint32_t DATABANK_TAG_ZMRT = OX_TAG('Z', 'M', 'R', 'T');
constexpr uint32_t DATABANK_TAG_ZTTB = OX_TAG('Z', 'T', 'T', 'B');
constexpr uint32_t DATABANK_TAG_ZSND = OX_TAG('Z', 'S', 'N', 'D');
constexpr uint32_t DATABANK_TAG_ZDDM = OX_TAG('Z', 'D', 'D', 'M');
constexpr uint32_t DATABANK_TAG_VMDL = OX_TAG('V', 'M', 'D', 'L');
constexpr uint32_t DATABANK_TAG_ZHSL = OX_TAG('Z', 'H', 'S', 'L');

// Bytes of the three words every sub-file starts with (tag, payload size, payload offset).
constexpr uint32_t DATABANK_SUBFILE_WORDS = 12;
// The payload offset the writer uses.
constexpr uint32_t DATABANK_PAYLOAD_OFFSET = 16;

// The kind a sub-file tag makes (DATABANK_KIND_NONE for an unknown tag).
int32_t DataBankKindOfTag(uint32_t tag);
