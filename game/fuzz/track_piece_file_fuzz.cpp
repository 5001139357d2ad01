// Piece-file bytes: the piece reader; an accepted piece is written and read back, and from then
// on writing and reading change nothing. (The first write may differ from the input's reading
// only where a name read from a last line without a line end ends in "\r".)
#include "track/track_piece.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<TrackPiece> piece(TrackPieceReadMemory(data, size, "qdh_grass_gapl_begin_01"));
    if (piece == nullptr) {
        return 0;
    }
    (void)piece->GetLengthClass();
    const std::string first = TrackPieceFileWrite(*piece);
    std::unique_ptr<TrackPiece> again(TrackPieceReadMemory(first.data(), first.size(), piece->name));
    if (again == nullptr) {
        __builtin_trap();
    }
    const std::string second = TrackPieceFileWrite(*again);
    std::unique_ptr<TrackPiece> third(TrackPieceReadMemory(second.data(), second.size(), piece->name));
    if (third == nullptr || TrackPieceFileWrite(*third) != second) {
        __builtin_trap();
    }
    return 0;
}
