// Camera and light data taken from model-library chunk files: the payload pairs of the motion
// resources and their evaluation by the model library.
#pragma once

#include <cstdint>

class ZeContainer;

// Relocates the container's copy of a chunk file in place and takes the first camera ("NZCA" and
// "NZMC") or light ("NZLI" and "NZML") payloads of its chunk list, in order, stopping at "NEND",
// after the header's chunk count or once both are found; one that is absent is null. Each payload
// found is checked against the file. A missing copy, a refused file or a refused payload reports
// error 62, marks the container failed and answers false with both null.
bool ZeReadMotionPair(ZeContainer* container, bool light, void** data, void** motion);

// Start and end frame of a motion payload; 0.0 for null.
float ZeMotionStartFrame(const void* motion);
float ZeMotionEndFrame(const void* motion);

// Moves a pointer into a data block along with the block (compaction moved it from old_data to
// new_data); null stays null.
void ZeFollowMovedData(void** pointer, void* old_data, void* new_data);
