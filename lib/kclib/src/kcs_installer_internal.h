// Shared pieces of the installer's sources.
#pragma once

#include <string>

#include "kclib/kcs_installer.h"

namespace kcsinst {

// The two pairs: 0 is "ICF1"/"ICF2", 1 "ICFB1"/"ICFB2".
const char16_t* PairName(int pair, int copy);
// root + name as a platform path ("K:\" + "ICF1").
std::u16string Join(const char16_t* root, const std::u16string& name);
// The cabinet's hardware code (3 characters); -1 when the property cannot be read.
int32_t HardwareCode(char* code);
// Pair operations by pair index.
int32_t LoadImpl(int pair, KcsIcfContext* list, int32_t mode, KcsIcfInfoRecord* records, uint32_t capacity,
                 uint32_t* count);
int32_t DeleteImpl(int pair);
int32_t SaveImpl(const char* game_id, const char* hardware_code, int pair, const KcsImageInfo* records,
                 uint32_t count);
// Set when the last load of the cabinet's pair had to recreate it because neither copy loaded.
extern thread_local bool g_pair_recreated;

} // namespace kcsinst
