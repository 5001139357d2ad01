// Small value operations.
#include "common/lwk_value_ops.h"

int32_t* LwkPairClear(int32_t* pair) {
    pair[0] = 0;
    pair[1] = 0;
    return pair;
}

int32_t* LwkQuadClear(int32_t* record) {
    for (int i = 0; i < 4; ++i) {
        record[i] = 0;
    }
    return record;
}

int32_t LwkCounterNext(int32_t* counter) {
    // {4, 5} answers 4 and becomes {5, 5}; from then on it answers 5 and stays there, so the limit
    // itself is handed out repeatedly.
    int32_t value = counter[0];
    if (value < counter[1]) {
        counter[0] = value + 1;
    }
    return value;
}

int LwkCellKeyKind(uint32_t header) {
    // Bits 0 to 17 play no part: 0x3C0000 shifted gives 15 and so kind 2, while 0x100000 gives 4
    // and falls to 3.
    switch (header >> 18) {
    case 0:
        return 1;
    case 1:
    case 2:
        return 0;
    case 15:
        return 2;
    default:
        return 3;
    }
}

int32_t* LwkTaggedPayload(int32_t* record) {
    return record != nullptr && record[0] == 1 ? record + 1 : nullptr;
}

intptr_t LwkTaggedClear(int32_t* record) {
    if (record[0] != 1) {
        // Kinds 0 and 2 answer -1 and 1, so a caller must look at the kind before taking the
        // result for an address.
        return intptr_t(record[0]) - 1;
    }
    record[1] = 0;
    record[2] = 0;
    return reinterpret_cast<intptr_t>(record + 1);
}

uint32_t LwkPackPair(uint32_t a, uint32_t b) {
    // a must fit in 16 bits, or it mixes into b: 0x12 and 0x34 give 0x340012.
    return a | (b << 16);
}

bool LwkSetPackedPair(int32_t* record, int32_t a, int32_t b) {
    if (a >= 0 && b > 0) {
        record[1] = int32_t(LwkPackPair(uint32_t(a), uint32_t(b)));
    }
    return true;
}

bool LwkIsEmptyRange(const int32_t* record) {
    return record[0] == 0 && record[1] == -1;
}

uint8_t LwkKeyStepTable(int index) {
    static const uint8_t kTable[12] = {1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    return index >= 0 && index < 12 ? kTable[index] : 0;
}

int LwkKindRemap(int value) {
    switch (value) {
    case 0:
        return 2;
    case 1:
    case 2:
        return 1;
    case 3:
        return 0;
    default:
        return 3;
    }
}

bool LwkIsNot8(int value) {
    return value != 8;
}

int32_t* LwkWordClear(int32_t* word) {
    *word = 0;
    return word;
}
