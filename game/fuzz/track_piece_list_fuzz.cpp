// Piece-list bytes: the list reader, then the name decoding of every name it gives.
#include "track/track_piece.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> names;
    if (!TrackPieceListReadMemory(data, size, "fuzz", &names)) {
        return 0;
    }
    for (const std::string& name : names) {
        TrackPiece piece;
        TrackPieceSetName(&piece, name.c_str());
        piece.ParseName();
    }
    std::string written = TrackPieceListWrite(names);
    std::vector<std::string> again;
    if (!TrackPieceListReadMemory(written.data(), written.size(), "fuzz", &again) || again.size() < names.size()) {
        __builtin_trap();
    }
    return 0;
}
