/*
 * Fills a folder with one bank file per bank row. WriteSampleBanks walks the rows and hands each
 * one to the first source that has content for it: the model bank, a track theme, the attract,
 * screen, game screen and sprite pictures, the sound cues or the tables; the remaining rows get an
 * empty bank. Model and theme banks are assembled here from files in the model folder, which are
 * generated on demand. The first failure stops the walk and leaves the banks written so far in
 * place.
 */
#include "sample_banks.h"

#include "app/data_bank_writer.h"
#include "app/data_mgr.h"
#include "fsgen.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_object.h"
#include "kx/kx_object_writer.h"
#include "kx/kx_texture.h"
#include "kx/kx_texture_writer.h"
#include "sample_attract.h"
#include "sample_material.h"
#include "sample_game_screens.h"
#include "sample_screens.h"
#include "sample_sprites.h"
#include "sample_sound.h"
#include "sample_table_banks.h"
#include "sound/se_bank.h"
#include "track/track_piece.h"
#include "zerith/ze_texture_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace fsgen {
namespace {

// An empty file counts as unreadable, so callers treat it like a missing one. When the file cannot
// be opened, bytes keeps its old content.
bool ReadWhole(const std::string& path, std::vector<unsigned char>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !bytes->empty();
}

// Reads a file of the model folder, writing the sample models there when it is missing.
bool ReadModelFile(const std::string& model_folder, const char* name, std::vector<unsigned char>* bytes) {
    const std::string path = model_folder + "/" + name;
    if (ReadWhole(path, bytes)) {
        return true;
    }
    // One missing or empty file makes both sample models be written again, replacing those that
    // were present too. The second read then decides the result.
    if (!MakeFolders(model_folder) || !WriteSampleModel(model_folder) || !WriteSampleArm(model_folder) ||
        !ReadWhole(path, bytes)) {
        std::fprintf(stderr, "fsgen: cannot read %s\n", path.c_str());
        return false;
    }
    return true;
}

// The cube is added before the arm, which makes them objects 0 and 1 of the bank; swapping the
// adds would swap those numbers.
bool WriteModelBank(const std::string& path, const std::string& model_folder) {
    std::vector<unsigned char> cube, image, arm, motion;
    if (!ReadModelFile(model_folder, kSampleModelFile, &cube) ||
        !ReadModelFile(model_folder, kSampleModelImage, &image) ||
        !ReadModelFile(model_folder, kSampleArmFile, &arm) || !ReadModelFile(model_folder, kSampleArmMotion, &motion)) {
        return false;
    }
    // Takes the raw pointer of image, so that vector must stay alive and unchanged until the
    // container is written.
    const ZeTextureImageRef images[] = {{image.data(), image.size()}};
    const char* const names[] = {kSampleModelImage};
    const std::vector<unsigned char> pack = ZeWriteDdmContainer(images, names, 1);
    // One table row referring to index 0, the single image of the pack. The counts of 1 must grow
    // together with these arrays.
    const uint32_t references[] = {0};
    const std::vector<unsigned char> table = ZeWriteTextureTable(references, 1);
    static const char kNote[] = "velotrek sample data container";

    DataBankWriter writer;
    // The chain stops at the first zero from AddFile, so WriteFile runs only on a complete bank.
    // sizeof(kNote) is 31: 30 characters and the closing zero.
    bool ok = !pack.empty() && !table.empty() && writer.AddFile(0, DATABANK_TAG_ZTEX, pack) &&
              writer.AddFile(0, DATABANK_TAG_ZMDL, cube) && writer.AddFile(0, DATABANK_TAG_ZTTB, table) &&
              writer.AddFile(0, DATABANK_TAG_ZMDL, arm) && writer.AddFile(0, DATABANK_TAG_ZMOT, motion) &&
              writer.AddFile(0, DATABANK_TAG_ZCCL, kNote, sizeof(kNote)) && writer.WriteFile(path);
    if (!ok) {
        std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
    }
    return ok;
}

// A flat strip of ground along +z (6 wide, 16 long), textured with the sample image: the stand-in
// for every piece and scenery model of the track themes.
std::vector<unsigned char> StripModelFile() {
    kxObjectDesc d;
    // Bounding sphere about the middle of the strip, at z 8. A corner lies 3 across and 8 along
    // from there, the root of 73 or about 8.54, which 8.6 covers. The mesh below repeats these
    // numbers, so a resized strip needs both changed.
    d.sphere[2] = 8.0f;
    d.sphere[3] = 8.6f;
    d.flags = 0x1;
    const float diffuse[4] = {0.6f, 0.8f, 0.5f, 1.0f};
    kxMaterialDesc material = SampleMaterial(&d, diffuse);
    material.kinds = 0x2;
    kxStageDesc base;
    base.stage.flags = 0x2;
    // Entry 0 of the texture list written at the end of this function, which names the sample
    // image.
    base.stage.texture_index = 0;
    base.stage.coord_source = 0;
    base.stage.parameter = 1.0f;
    base.stage.scale[0] = base.stage.scale[1] = 1.0f;
    base.stage.address_u = base.stage.address_v = 1;
    base.has_filter = true;
    base.filter = kxFilterRecord{2, 2, 2, 1};
    material.stages.push_back(base);
    d.materials.push_back(material);

    struct Vertex {
        float position[3];
        float normal[3];
        float uv[2];
    };
    // The second texture coordinate gains 1 for every 4 units of length, the first gains 1 over
    // the 6 units of width.
    const Vertex vertices[4] = {{{-3, 0, 0}, {0, 1, 0}, {0, 0}},
                                {{3, 0, 0}, {0, 1, 0}, {1, 0}},
                                {{-3, 0, 16}, {0, 1, 0}, {0, 4}},
                                {{3, 0, 16}, {0, 1, 0}, {1, 4}}};
    kxVertexListDesc list;
    // The format must describe Vertex exactly, since its bytes are copied raw: position, normal
    // and one pair of texture coordinates, eight floats in this order.
    list.format = KX_VF_NORMAL | (1u << KX_VF_TEXSET_SHIFT);
    list.vertices.resize(sizeof(vertices));
    std::memcpy(list.vertices.data(), vertices, sizeof(vertices));
    d.vertex_lists.push_back(list);
    kxIndexListDesc strips;
    strips.strip_lengths.push_back(4);
    // Four indices in one strip make two triangles, 0-1-2 and 1-2-3, which share the edge 1-2.
    strips.indices = {0, 1, 2, 3};
    d.index_lists.push_back(strips);

    d.nodes = {kxMakeNode()};
    d.nodes[0].matrix_index = 0;
    kxMeshSetDesc set;
    set.flags = 0x101;
    kxMesh mesh{};
    mesh.sphere[2] = 8.0f;
    mesh.sphere[3] = 8.6f;
    mesh.node = 0;
    // The same matrix slot as node 0 was given above.
    mesh.matrix_index = 0;
    set.meshes.push_back(mesh);
    d.mesh_sets.push_back(set);

    kxChunkWriter writer;
    const kxTexListEntryDesc entry{kSampleModelImage, KX_TEXLIST_DEFAULT_FILTER, 0, 0, 0, 0};
    // The texture list goes in ahead of the object chunk. A failure in either gives an empty
    // vector, which WriteThemeBank takes as an error.
    if (kxWriteTexList(&writer, &entry, 1) == KX_WRITER_NO_POSITION || writer.BeginChunk(KX_TAG_NZOB) < 0 ||
        kxWriteObject(&writer, d) == KX_WRITER_NO_POSITION) {
        return {};
    }
    return writer.Build();
}

// A track theme's bank: the strip at every model id up to the largest of the theme's piece and
// scenery tables (so each id is that model's index in the bank), then the texture list.
bool WriteThemeBank(const std::string& path, int theme, const std::string& model_folder) {
    std::vector<unsigned char> image;
    if (!ReadModelFile(model_folder, kSampleModelImage, &image)) {
        return false;
    }
    const std::vector<unsigned char> strip = StripModelFile();
    // Highest model id wanted, -1 while none is known. With table ids up to 12 and a resource
    // count of 20 it ends at 19; when nothing asks for a model it stays -1 and the loop below adds
    // none.
    int32_t last = -1;
    for (const auto* table : {&TrackGetPieceModelTable(theme), &TrackGetSceneryModelTable(theme)}) {
        for (const TrackModelRow& row : *table) {
            last = std::max(last, row.modelId);
        }
    }
    // The resource table may name models past the track's own.
    last = std::max(last, int32_t(TableObjectCount(TrackGetThemeBankId(theme))) - 1);
    const ZeTextureImageRef images[] = {{image.data(), image.size()}};
    const char* const names[] = {kSampleModelImage};
    const std::vector<unsigned char> pack = ZeWriteDdmContainer(images, names, 1);
    const uint32_t references[] = {0};
    const std::vector<unsigned char> table = ZeWriteTextureTable(references, 1);
    DataBankWriter writer;
    bool ok = !strip.empty() && !pack.empty() && !table.empty() && writer.AddFile(0, DATABANK_TAG_ZTEX, pack);
    // Ids that the tables skip get a strip as well, since a gap would shift the later models to
    // lower indices.
    for (int32_t id = 0; ok && id <= last; ++id) {
        ok = writer.AddFile(0, DATABANK_TAG_ZMDL, strip) != 0;
    }
    ok = ok && writer.AddFile(0, DATABANK_TAG_ZTTB, table) && writer.WriteFile(path);
    if (!ok) {
        std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
    }
    return ok;
}

// The sprite bank whose content a bank row holds: the language rows of the game-UI bank hold its
// content.
int SpriteBankOf(int bank) {
    // Everything after the first two characters must equal the suffix: EN_gameui maps to 46, while
    // a bare gameui would keep its own number. The length test keeps name + 2 inside the string.
    const char* name = DataMgr_GetBankName(bank);
    const size_t length = std::strlen(name);
    const char suffix[] = "_gameui";
    if (length > 3 && std::strcmp(name + 2, suffix) == 0) {
        return 46;
    }
    return bank;
}

} // namespace

// Writes a file for each row, so when WriteSampleBackground or WriteSampleWater is given the same
// folder it must run afterwards, or its bank is overwritten.
bool WriteSampleBanks(const std::string& folder, const std::string& model_folder) {
    if (!MakeFolders(folder)) {
        std::fprintf(stderr, "fsgen: cannot make %s\n", folder.c_str());
        return false;
    }
    // Built once and shared by the rows without content.
    const std::vector<unsigned char> empty = DataBankWriteEmpty();
    for (int bank = 0; bank < DATABANK_COUNT; ++bank) {
        const char* name = DataMgr_GetBankName(bank);
        const std::string path = folder + "/" + name + ".bnk";
        int theme = -1;
        // A row that belongs to no theme stays at -1; if several themes named one bank, the last
        // would win.
        for (int t = 0; t < TRACK_THEME_COUNT; ++t) {
            theme = TrackGetThemeBankId(t) == bank ? t : theme;
        }
        // The order of these tests is their precedence: a row matched by one is not offered to the
        // next. The picture images are built inside the conditions, so a later source is asked
        // only when the earlier ones came back empty.
        if (std::strcmp(name, kSampleModelBank) == 0) {
            if (!WriteModelBank(path, model_folder)) {
                return false;
            }
        } else if (theme >= 0) {
            if (!WriteThemeBank(path, theme, model_folder)) {
                return false;
            }
        } else if (const std::vector<unsigned char> attract = AttractBankImage(bank); !attract.empty()) {
            if (!WriteFile(path, attract.data(), attract.size())) {
                std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
                return false;
            }
        } else if (const std::vector<unsigned char> screens = ScreenBankImage(bank); !screens.empty()) {
            if (!WriteFile(path, screens.data(), screens.size())) {
                std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
                return false;
            }
        } else if (const std::vector<unsigned char> game = GameScreenBankImage(bank); !game.empty()) {
            if (!WriteFile(path, game.data(), game.size())) {
                std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
                return false;
            }
        } else if (const std::vector<unsigned char> sprites = SpriteBankImage(SpriteBankOf(bank)); !sprites.empty()) {
            // The content may be that of bank 46, but path still carries the row's own name, so
            // each language row gets its own file.
            if (!WriteFile(path, sprites.data(), sprites.size())) {
                std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
                return false;
            }
        } else if (bank >= 7 && bank <= 22) {
            // Rows 7 to 22 take cue sheets 0 to 15; bank 9, for instance, gets sheet 2.
            const std::vector<unsigned char> image = SeBankWrite(SampleSeCueSheet(bank - 7));
            if (image.empty() || !WriteFile(path, image.data(), image.size())) {
                std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
                return false;
            }
        } else if (const std::vector<unsigned char> table = TableBankImage(bank); !table.empty()) {
            if (!WriteFile(path, table.data(), table.size())) {
                std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
                return false;
            }
        } else if (!WriteFile(path, empty.data(), empty.size())) {
            // Catches what is left, so a test for a new source has to stand before this one.
            std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace fsgen
