// Essences of the arbiter: the cut list (type 800, whose entries are cut data loaded into cut
// holders), the cut route (801) and the compiled cut script (900). Not thread safe.
#pragma once

#include "common/lwk_essence.h"

#include "oxmere/ox_rel32.h"

#include <cstdint>

class LwkSglArbiterDataCtrl;

constexpr uint32_t ESC_ARBITER_CHUNK_TYPE_ID = 800;
constexpr uint32_t ESC_ARBITER_ROUTE_TYPE_ID = 801;
constexpr uint32_t ESC_SCRIPT_TYPE_ID = 900;

constexpr uint32_t ESC_CUT_RECORD_SIZE = 24;
// Flag bit of a cut record's flags (byte 20).
constexpr uint32_t ESC_CUT_DISABLED = 0x2;

struct EscCutRecord {
    uint8_t fields[20];
    uint32_t flags;
};
static_assert(sizeof(EscCutRecord) == ESC_CUT_RECORD_SIZE, "cut records are 24 bytes");

struct EscArbiterChunkParams {
    int32_t count;
    Rel32<EscCutRecord> cuts;
};

// The same block read as a route.
struct EscArbiterRouteParams {
    int32_t count;
    Rel32<int32_t> cuts;
    int32_t defaultCut;
};

// The loaded object of a cut-data entry. The data control is destroyed with the holder only when
// owned.
struct EscCutHolder {
    uint32_t owned;
    LwkSglArbiterDataCtrl* dataControl;
    uint32_t reserved;
};

// Tag "ESCR". Fails without a block.
class EscArbiterChunk : public LwkEssence {
public:
    EscArbiterChunk(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscArbiterChunk() override;

    uint32_t GetTypeId() override { return ESC_ARBITER_CHUNK_TYPE_ID; }

    // 0 when failed.
    int32_t GetCutCount() const;
    // Null when failed or out of range.
    const EscCutRecord* GetCut(int32_t index) const;
    // 1 when the cut exists and is not disabled.
    int IsCutEnabled(int32_t index) const;
    int AnyCutEnabled() const;

    // Entry operations over the cut holders the data control loaded; 0 or null without a holder.
    const char* GetCutFileName(uint32_t entry) const;
    int IsCutDataOwned(uint32_t entry) const;
    LwkSglArbiterDataCtrl* GetCutDataControl(uint32_t entry) const;
    int SetCutDataControl(uint32_t entry, LwkSglArbiterDataCtrl* dataControl);
    int DetachCutDataControl(uint32_t entry);

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_ARBITER_CHUNK_TYPE_ID; }
    // The cut-data loader: a holder owning a new arbiter data control over data of size bytes
    // (no data control for null data or size 0); null when the holder cannot be allocated.
    static void* Load(void* data, uint32_t size, const char* path);
    // Frees a holder made by Load.
    static void Release(void* loaded, void* data, uint32_t size, const char* path);
    // As Release; 0 for a null holder, else 1.
    static int ReleaseHolder(EscCutHolder* holder);

protected:
    // For a route: the block is also read as a cut list, but cut records that leave the node
    // table only hide the cut view (GetCut answers null) instead of failing the essence.
    EscArbiterChunk(LwkSglDataControl* dataControl, const LwkEssenceRef* ref, bool asRoute);
    EscCutHolder* GetHolder(uint32_t entry) const;

    const EscArbiterChunkParams* m_pCuts;
};

// Tag "ESAR" with a block; fails without one.
class EscArbiterRoute : public EscArbiterChunk {
public:
    EscArbiterRoute(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscArbiterRoute() override;

    uint32_t GetTypeId() override { return ESC_ARBITER_ROUTE_TYPE_ID; }

    // 1 when the value is one of the route's cut numbers.
    int HasRouteCut(int32_t value) const;
    // -1 without a block.
    int32_t GetRouteDefault() const;

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_ARBITER_ROUTE_TYPE_ID; }

private:
    const EscArbiterRouteParams* m_pRoute;
};

struct EscScriptParams {
    Rel32<void> image;
};

// Tag "EVSC". Fails without a block.
class EscScript : public LwkEssence {
public:
    EscScript(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscScript() override;

    uint32_t GetTypeId() override { return ESC_SCRIPT_TYPE_ID; }
    // The compiled cut-script image, or null.
    const void* GetImage() const { return m_pImage; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_SCRIPT_TYPE_ID; }

private:
    const EscScriptParams* m_pParamBlock;
    const void* m_pImage;
};
