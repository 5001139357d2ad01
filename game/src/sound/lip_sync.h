// Lip sync: keyed weight tracks, one per mouth shape (Qz2LipData), and a morph of five targets
// whose weights follow them (Qz2MorphObj). Nothing in the game creates these; they are a
// facility it offers.
//
// Lip data image (little-endian): at byte 4 and 8 the sizes of its two parts (the image is their
// sum), at 16 the last time (times are clamped to 0..it), at 20 the track count, from 24 a table
// of {keys offset from the image start, key count} per track; a key is {time int32, weight float},
// in ascending time order. An image that does not fit its bytes, or whose tracks do not lie in
// it, sets the error flag and answers 0.0 everywhere. Main thread only.
#pragma once

#include "oxmere/ox_base.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct kxObject;
class ZeMorph;
class ZeMorphTarget;

class Qz2LipData : public OxBase {
public:
    Qz2LipData(const void* image, size_t size);
    ~Qz2LipData() override;
    Qz2LipData(const Qz2LipData&) = delete;
    Qz2LipData& operator=(const Qz2LipData&) = delete;

    // Track `track`'s weight at `time` (linear between keys), times the scale; 0.0 for a track
    // not below the count, a track with fewer than two keys, or a time outside every key pair.
    float GetWeight(int32_t track, int32_t time) const;
    int32_t GetTrackCount() const;

    uint8_t* m_pImage = nullptr;
    const uint8_t* m_pHeader = nullptr;
    const uint8_t* m_pTracks = nullptr;
    std::vector<const uint8_t*> m_Keys;
    float m_fScale = 1.0f;
};

// The image of lip data with these tracks of (time, weight) keys.
std::vector<uint8_t> Qz2LipDataWrite(int32_t last_time,
                                     const std::vector<std::vector<std::pair<int32_t, float>>>& tracks);

class Qz2MorphObj : public OxBase {
public:
    static constexpr int32_t kTargets = 5;
    // Without both a model and a morph source the object is in error (and does nothing).
    Qz2MorphObj(kxObject* model, ZeMorphTarget* source);
    ~Qz2MorphObj() override;
    Qz2MorphObj(const Qz2MorphObj&) = delete;
    Qz2MorphObj& operator=(const Qz2MorphObj&) = delete;

    void SetLipData(const Qz2LipData* data) { m_pLipData = data; }
    // Weights of the lip data's tracks at `time` (at most five); only when ready.
    void SetWeightsFromLipData(int32_t time);
    void SetWeight(int32_t target, float weight);
    // Every target's weight to the morph; only when ready.
    void ApplyWeights();

    int32_t m_iTargetCount = kTargets;
    float m_fWeights[kTargets] = {};
    ZeMorph* m_pMorph = nullptr;
    ZeMorphTarget* m_pSource = nullptr;
    void* m_apTargets[kTargets] = {};
    const Qz2LipData* m_pLipData = nullptr;
};
