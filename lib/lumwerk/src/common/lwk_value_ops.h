// Small value operations on words and records, for the cell-frame node type and the kernel's
// shot-frame evaluation. Records are arrays of 32-bit words; none of the functions checks for a
// null record unless it says so.
#pragma once

#include <cstdint>

// Sets both words of a two-word record to 0; answers the record.
int32_t* LwkPairClear(int32_t* pair);
// Sets four words to 0; answers the record.
int32_t* LwkQuadClear(int32_t* record);
// Counter {value, limit}: answers the value, then raises it by 1 when it was below the limit.
int32_t LwkCounterNext(int32_t* counter);
// The kind of a cell key from its header word's bits 18 and up: 0 -> 1, 1 or 2 -> 0, 15 -> 2,
// anything else -> 3.
int LwkCellKeyKind(uint32_t header);
// Record {kind, two-word payload}: the payload's address when the record exists and its kind is 1,
// else null.
int32_t* LwkTaggedPayload(int32_t* record);
// Kind 1: clears the payload and answers its address; any other kind answers kind - 1.
intptr_t LwkTaggedClear(int32_t* record);
// a OR (b shifted left by 16).
uint32_t LwkPackPair(uint32_t a, uint32_t b);
// Stores LwkPackPair (a, b) in the record's second word when a >= 0 and b > 0; answers true.
bool LwkSetPackedPair(int32_t* record, int32_t a, int32_t b);
// First word 0 and second word -1.
bool LwkIsEmptyRange(const int32_t* record);
// Entry of the fixed twelve-entry table 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0; 0 outside it.
uint8_t LwkKeyStepTable(int index);
// 0 -> 2, 1 or 2 -> 1, 3 -> 0, anything else -> 3.
int LwkKindRemap(int value);
// The value differs from 8.
bool LwkIsNot8(int value);
// Sets the word to 0; answers its address.
int32_t* LwkWordClear(int32_t* word);
