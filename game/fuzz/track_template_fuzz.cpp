// A template file as the input: the reader, then each template's piece requests (in the grass and
// beach themes) and piece count, its name through the piece-name decoder, its rows and the
// passability check over them, and the writer's text of what was read.
#include "track/gameplay_template.h"
#include "track/passability.h"
#include "track/track_piece.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameplayTemplateSet set;
    std::vector<std::string> messages;
    GameplayTemplateReadBuffer(reinterpret_cast<const char*>(data), size, &set, &messages);
    std::vector<const GameplayTemplate*> all;
    for (const auto& t : set) {
        for (int theme : {0, 1}) {
            TrackPieceRequestList requests = t->BuildPieceRequestsForTheme(theme);
            int32_t next = 0;
            for (const TrackPieceRequest& r : requests) {
                // Requests stay in slot order inside the template and cover it without overlap.
                if (r.startSlot < next || r.slotCount < 0 || r.startSlot + r.slotCount > t->GetSlotCount()) {
                    std::abort();
                }
                next = r.startSlot + r.slotCount;
            }
        }
        if (t->GetPieceCount() < 0) {
            std::abort();
        }
        std::vector<PassRow> rows = PassRowsOfTemplate(*t);
        if (rows.size() != static_cast<size_t>(t->GetSlotCount())) {
            std::abort();
        }
        if (t->GetSlotCount() <= 64) {  // the search grows with the rows a jump spans
            PassCheck(rows);
        }
        PassJumpRollSpacing(*t, 14);
        // Template names through the piece-name decoder.
        TrackPiece piece;
        TrackPieceSetName(&piece, t->GetName());
        piece.ParseName();
        all.push_back(t.get());
    }
    std::string text;
    if (GameplayTemplateFileText(all, &text)) {
        // What the writer accepts reads back to as many templates.
        GameplayTemplateSet again;
        size_t originals = 0;
        for (const auto& t : set) {
            originals += t->IsMirrored() ? 0 : 1;
        }
        if (GameplayTemplateReadBuffer(text.data(), text.size(), &again) != static_cast<int>(originals)) {
            std::abort();
        }
    }
    return 0;
}
