/*
 * Samples keyframed lip data and feeds the weights to a morph. The loader validates a binary image
 * and keeps its own copy; the writer produces the same layout: a 24-byte header, one offset and
 * key count per track, then keys of a time and a weight. Qz2MorphObj works in two steps:
 * SetWeightsFromLipData or SetWeight fills its weight array, and ApplyWeights hands that array to
 * the morph.
 */
#include "sound/lip_sync.h"

#include "zerith/ze_morph.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies the bytes because the address may not be aligned for an int32_t.
int32_t Word(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

constexpr size_t kTableAt = 24;

} // namespace

Qz2LipData::Qz2LipData(const void* image, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    if (bytes == nullptr || size < kTableAt) {
        AddFlags(OX_BASE_FAILED);
        return;
    }
    // The sum is taken in 64 bits so that two large sizes cannot wrap to a small total that passes
    // the test below.
    const uint64_t total = uint64_t(uint32_t(Word(bytes + 4))) + uint32_t(Word(bytes + 8));
    const int32_t count = Word(bytes + 20);
    if (total > size || total < kTableAt || count < 0 || kTableAt + uint64_t(count) * 8 > total) {
        AddFlags(OX_BASE_FAILED);
        return;
    }
    // Offsets count from the start of the image. All tracks are tested before anything is
    // allocated, so a rejected image leaves no tracks and GetWeight gives 0.
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes + kTableAt + size_t(i) * 8;
        const int64_t offset = Word(entry);
        const int64_t keys = Word(entry + 4);
        if (offset < 0 || keys < 0 || uint64_t(offset) + uint64_t(keys) * 8 > total) {
            AddFlags(OX_BASE_FAILED);
            return;
        }
    }
    // The caller's buffer is not needed afterwards; bytes past the total are not copied.
    m_pImage = new uint8_t[size_t(total)];
    std::memcpy(m_pImage, bytes, size_t(total));
    m_pHeader = m_pImage;
    m_pTracks = m_pImage + kTableAt;
    for (int32_t i = 0; i < count; ++i) {
        m_Keys.push_back(m_pImage + Word(m_pTracks + size_t(i) * 8));
    }
    AddFlags(OX_BASE_READY);
}

Qz2LipData::~Qz2LipData() {
    delete[] m_pImage;
}

int32_t Qz2LipData::GetTrackCount() const {
    return int32_t(m_Keys.size());
}

float Qz2LipData::GetWeight(int32_t track, int32_t time) const {
    if (track < 0 || track >= GetTrackCount()) {
        return 0.0f;
    }
    const int32_t last = Word(m_pHeader + 16);
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
    time = std::clamp(time, 0, std::max(last, 0));
    const int32_t count = Word(m_pTracks + size_t(track) * 8 + 4);
    const uint8_t* keys = m_Keys[size_t(track)];
    auto key_time = [&](int32_t k) { return Word(keys + size_t(k) * 8); };
    auto key_weight = [&](int32_t k) {
        float w;
        std::memcpy(&w, keys + size_t(k) * 8 + 4, 4);
        return w * m_fScale;
    };
    // Looks for the neighbouring keys around the time. With equal key times the earlier key wins,
    // and a time outside the keys gives 0.
    for (int32_t k = 0; k + 1 < count; ++k) {
        const int32_t t0 = key_time(k);
        const int32_t t1 = key_time(k + 1);
        if (time == t0)
            return key_weight(k);
        if (time == t1)
            return key_weight(k + 1);
        if (time > t0 && time < t1) {
            // Doubles hold the difference of any two int32_t times exactly. Keys (10, 0.2) and
            // (20, 0.6) at time 15 give a share of 0.5 and, at scale 1, about 0.4.
            const double share = (double(time) - double(t0)) / (double(t1) - double(t0));
            return float(share * (double(key_weight(k + 1)) - double(key_weight(k))) + double(key_weight(k)));
        }
    }
    return 0.0f;
}

std::vector<uint8_t> Qz2LipDataWrite(int32_t last_time,
                                     const std::vector<std::vector<std::pair<int32_t, float>>>& tracks) {
    std::vector<uint8_t> out(kTableAt + tracks.size() * 8, 0);
    auto put = [&](size_t at, int32_t v) { std::memcpy(&out[at], &v, 4); };
    put(16, last_time);
    put(20, int32_t(tracks.size()));
    for (size_t i = 0; i < tracks.size(); ++i) {
        // The current size is where this track's keys will start. One track with two keys starts
        // at 32 and ends the image at 48, so the two size words are 24 and 24.
        put(kTableAt + i * 8, int32_t(out.size()));
        put(kTableAt + i * 8 + 4, int32_t(tracks[i].size()));
        for (const auto& key : tracks[i]) {
            const size_t at = out.size();
            out.resize(at + 8);
            std::memcpy(&out[at], &key.first, 4);
            std::memcpy(&out[at + 4], &key.second, 4);
        }
    }
    put(4, int32_t(kTableAt));
    put(8, int32_t(out.size() - kTableAt));
    return out;
}

Qz2MorphObj::Qz2MorphObj(kxObject* model, ZeMorphTarget* source) : m_pSource(source) {
    if (model == nullptr || source == nullptr) {
        AddFlags(OX_BASE_FAILED);
        return;
    }
    m_pMorph = new ZeMorph();
    if (m_pMorph->IsFailed()) {
        AddFlags(OX_BASE_FAILED);
        return;
    }
    m_pMorph->SetModel(model);
    m_pMorph->SetTarget(source);
    for (int32_t i = 0; i < m_iTargetCount; ++i) {
        m_pMorph->SetWeight(i, 0.0f);
    }
    AddFlags(OX_BASE_READY);
}

Qz2MorphObj::~Qz2MorphObj() {
    // Only the morph made by the constructor is freed; the source and lip data are left alone.
    delete m_pMorph;
}

void Qz2MorphObj::SetWeightsFromLipData(int32_t time) {
    if (!IsReady() || m_pLipData == nullptr) {
        return;
    }
    // Targets beyond the last lip track keep the weight they had.
    const int32_t tracks = std::min(m_pLipData->GetTrackCount(), kTargets);
    for (int32_t i = 0; i < tracks; ++i) {
        m_fWeights[i] = m_pLipData->GetWeight(i, time);
    }
}

void Qz2MorphObj::SetWeight(int32_t target, float weight) {
    if (target >= 0 && target < kTargets) {
        m_fWeights[target] = weight;
    }
}

void Qz2MorphObj::ApplyWeights() {
    if (!IsReady()) {
        return;
    }
    for (int32_t i = 0; i < m_iTargetCount; ++i) {
        m_pMorph->SetWeight(i, m_fWeights[i]);
    }
}
