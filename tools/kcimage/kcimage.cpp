// kcimage: makes the platform's key file, application image files and install lists with the
// library's own writers.
//
//   kcimage keys <key file>
//   kcimage image <folder> [--type app|opt|os] [--id VTBX] [--hw AAB] [--version 1.00.00]
//           [--timestamp 20150204020740] [--generation N --base-version V --base-timestamp T]
//           [--required-os V] [--segment-size N] [--segments N] [--payload FILE]
//           [--piece FIRST COUNT]...
//   kcimage list <list file> [--id VTBX] [--hw AAB] [--status 1|2|3] [--slot 1|2] <image file>...
//
// Keys come from VELOTREK_KEY_FILE (default: <state dir>/keys/platform.keys). "image" writes the
// whole image under its name in the folder, and each --piece as a piece file beside it. Exit
// status 0 on success, 1 on a failure, 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kclib/kcs_aes.h"
#include "kclib/kcs_icf.h"
#include "kclib/kcs_image.h"
#include "kclib/kcy_timestamp.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: kcimage keys <key file>\n"
                 "       kcimage image <folder> [options]\n"
                 "       kcimage list <list file> [options] <image file>...\n");
    return 2;
}

// Each char becomes one UTF-16 unit with no decoding, so plain ASCII text comes through unchanged.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

bool ParseVersion(const std::string& text, uint32_t type, uint32_t* version) {
    return kcsImageConvertVersion(Wide(text).c_str(), type, version) == 0;
}

// Outside the option type the number packs three fields: 0x00010203 gives "1.02.03" for an
// application and "0001.02.03" for an OS image. An option version is four characters with the
// first in the lowest byte, so 0x31303041 gives "A001".
std::string VersionText(uint32_t type, uint32_t version) {
    char text[32];
    if (type == KCS_IMAGE_TYPE_OPTION)
        std::snprintf(text, sizeof text, "%c%c%c%c", char(version), char(version >> 8), char(version >> 16),
                      char(version >> 24));
    else if (type == KCS_IMAGE_TYPE_OS)
        std::snprintf(text, sizeof text, "%04u.%02u.%02u", version >> 16, (version >> 8) & 0xFF, version & 0xFF);
    else
        std::snprintf(text, sizeof text, "%u.%02u.%02u", version >> 16, (version >> 8) & 0xFF, version & 0xFF);
    return text;
}

// Uses the same format argument, 2, that Image parses with, and keeps the first 14 units, as in
// "20150204020740". A failed conversion gives an empty string.
std::string TimestampText(const KcyTimestamp& ts) {
    char16_t text[16];
    if (kcyTimestampConvertToString(&ts, text, 16, 2) != 0)
        return std::string();
    return std::string(text, text + 14);
}

// Works in a fixed order: read all options, check them, fill the boot ID block, load the payload,
// write the whole image, then cut the pieces from it. Nothing is written to the folder before the
// options and the payload have been accepted.
int Image(int argc, char** argv) {
    if (argc < 1)
        return Usage();
    const std::string folder = argv[0];
    uint32_t type = KCS_IMAGE_TYPE_APP, generation = 0, version = 0, base_version = 0, required_os = 0;
    std::string id = "VTBX", hw = "AAB", version_text = "1.00.00", base_text, stamp = "20150204020740", base_stamp,
                payload_path, required_text;
    uint64_t segment_size = 16384, segments = 10;
    std::vector<std::pair<uint64_t, uint64_t>> pieces;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Taking a value advances i, so the loop does not see that value as an option. With no
        // argument left it gives an empty string, which the numeric options turn into 0 and the
        // length checks below refuse for the identifier and hardware code.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--type") {
            const std::string t = next();
            type = t == "os" ? KCS_IMAGE_TYPE_OS : t == "opt" ? KCS_IMAGE_TYPE_OPTION : KCS_IMAGE_TYPE_APP;
        } else if (a == "--id") {
            id = next();
        } else if (a == "--hw") {
            hw = next();
        } else if (a == "--version") {
            version_text = next();
        } else if (a == "--timestamp") {
            stamp = next();
        } else if (a == "--generation") {
            generation = uint32_t(std::strtoul(next().c_str(), nullptr, 10));
        } else if (a == "--base-version") {
            base_text = next();
        } else if (a == "--base-timestamp") {
            base_stamp = next();
        } else if (a == "--required-os") {
            required_text = next();
        } else if (a == "--segment-size") {
            segment_size = std::strtoull(next().c_str(), nullptr, 10);
        } else if (a == "--segments") {
            segments = std::strtoull(next().c_str(), nullptr, 10);
        } else if (a == "--payload") {
            payload_path = next();
        } else if (a == "--piece") {
            // Two statements fix the order of the two reads. As arguments of a single call they
            // could be evaluated in either order, which would swap the first segment and the
            // count.
            const uint64_t first = std::strtoull(next().c_str(), nullptr, 10);
            const uint64_t count = std::strtoull(next().c_str(), nullptr, 10);
            pieces.emplace_back(first, count);
        } else {
            return Usage();
        }
    }
    // This test also fills version, base_version and required_os, so it must come before the block
    // is built. The exact lengths matter because 3 and 4 bytes are copied from these strings
    // below. An OS image skips the identifier check since it stores none, and the base version is
    // parsed only for a generation other than 0.
    if (hw.size() != 3 || (type != KCS_IMAGE_TYPE_OS && id.size() != 4) || !ParseVersion(version_text, type, &version) ||
        (generation != 0 && !ParseVersion(base_text, type, &base_version)) ||
        (!required_text.empty() && !ParseVersion(required_text, KCS_IMAGE_TYPE_OS, &required_os))) {
        std::fprintf(stderr, "kcimage: bad identifier, hardware code or version\n");
        return 2;
    }
    // Both start as zero, so an image of generation 0 stores a zero base timestamp.
    KcyTimestamp ts{}, base_ts{};
    if (kcyTimestampConvertFromString(Wide(stamp).c_str(), &ts, 2) != 0 ||
        (generation != 0 && kcyTimestampConvertFromString(Wide(base_stamp).c_str(), &base_ts, 2) != 0)) {
        std::fprintf(stderr, "kcimage: bad timestamp\n");
        return 2;
    }
    // Starting from zeros means that a field not set below stays zero, such as the game identifier
    // of an OS image.
    std::vector<uint8_t> block(KCS_IMAGE_BOOT_ID_SIZE, 0);
    block[kcs_boot_id::kType] = uint8_t(type);
    block[kcs_boot_id::kGeneration] = uint8_t(generation);
    if (type != KCS_IMAGE_TYPE_OS)
        std::memcpy(block.data() + kcs_boot_id::kGameId, id.data(), 4);
    std::memcpy(block.data() + kcs_boot_id::kTimestamp, &ts, 8);
    kcsImageSetU32(block.data(), kcs_boot_id::kVersion, version);
    kcsImageSetU64(block.data(), kcs_boot_id::kSegmentCount, segments);
    kcsImageSetU64(block.data(), kcs_boot_id::kSegmentSize, segment_size);
    std::memcpy(block.data() + kcs_boot_id::kHardwareCode, hw.data(), 3);
    std::memcpy(block.data() + kcs_boot_id::kBaseTimestamp, &base_ts, 8);
    kcsImageSetU32(block.data(), kcs_boot_id::kBaseVersion, base_version);
    kcsImageSetU32(block.data(), kcs_boot_id::kRequiredOs, required_os);
    std::vector<uint8_t> payload;
    if (!payload_path.empty()) {
        std::ifstream in(payload_path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "kcimage: cannot read %s\n", payload_path.c_str());
            return 1;
        }
        // Stream-buffer iterators copy the raw bytes; formatted reading would skip whitespace and
        // damage a binary payload.
        payload.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The defaults give "VTBX_1.00.00_20150204020740_0". An OS image leads with the hardware code
    // in place of the identifier, and a generation other than 0 appends its base version, as in
    // "VTBX_1.01.00_20150204020740_1_1.00.00".
    std::string stem = (type == KCS_IMAGE_TYPE_OS ? hw : id) + "_" + VersionText(type, version) + "_" +
                       TimestampText(ts) + "_" + std::to_string(generation);
    if (generation != 0)
        stem += "_" + VersionText(type, base_version);
    const std::string extension = type == KCS_IMAGE_TYPE_OS ? ".pack" : type == KCS_IMAGE_TYPE_APP ? ".app" : ".opt";
    const std::string whole = folder + "/" + stem + extension;
    int32_t result = kcsImageMakeWhole(block.data(), Wide(whole).c_str(), payload.data(), payload.size());
    if (result != 0) {
        std::fprintf(stderr, "kcimage: %s: error %d\n", whole.c_str(), result);
        return 1;
    }
    std::printf("%s\n", whole.c_str());
    // Pieces are made from the whole file just written, so that step has to succeed first.
    // "--piece 2 3" adds "_2_3" before the extension. The first failure ends the run but leaves
    // the whole image and the earlier pieces in the folder; a path is printed only once its file
    // is made.
    for (const auto& piece : pieces) {
        const std::string path = folder + "/" + stem + "_" + std::to_string(piece.first) + "_" +
                                 std::to_string(piece.second) + extension;
        result = kcsImageMakePiece(Wide(whole).c_str(), Wide(path).c_str(), piece.first, piece.second);
        if (result != 0) {
            std::fprintf(stderr, "kcimage: %s: error %d\n", path.c_str(), result);
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}

// Builds the list from the images themselves: each file's boot ID is read, converted to an info
// record with the chosen status and slot, and added. The one result variable carries the first
// error through to the end.
int List(int argc, char** argv) {
    if (argc < 1)
        return Usage();
    const std::string path = argv[0];
    std::string id = "VTBX", hw = "AAB";
    uint8_t status = KCS_ICF_STATUS_PENDING, slot = KCS_ICF_SLOT_FOREGROUND;
    std::vector<std::string> images;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--id")
            id = next();
        else if (a == "--hw")
            hw = next();
        else if (a == "--status")
            status = uint8_t(std::atoi(next().c_str()));
        else if (a == "--slot")
            slot = uint8_t(std::atoi(next().c_str()));
        else
            images.push_back(a);
    }
    if (id.size() != 4 || hw.size() != 3)
        return Usage();
    std::unique_ptr<KcsIcfContext> list(new KcsIcfContext());
    // Clears away a list from an earlier run before creating the new one. The return value is
    // ignored because having no such file is normal.
    std::remove(path.c_str());
    int32_t result = kcsIcfCreate(list.get(), Wide(path).c_str(), id.c_str(), hw.c_str());
    // A failed create skips every image, and a failed image stops the loop at the next pass, so
    // the commit is reached only when all of them were added.
    for (const std::string& image : images) {
        if (result != 0)
            break;
        std::unique_ptr<KcsImageFile> file(new KcsImageFile());
        KcsImageOpenArgs args{};
        args.size = sizeof args;
        const std::u16string wide = Wide(image);
        // Copies at most 255 units of two bytes each into the zeroed arguments.
        std::memcpy(args.path, wide.c_str(), std::min<size_t>(wide.size(), 255) * 2);
        result = kcsImageFileOpen(file.get(), KCS_IMAGE_OPEN_READ, &args);
        uint8_t block[KCS_IMAGE_BOOT_ID_SIZE];
        // The file is closed whenever the open succeeded, even if reading the boot ID failed. The
        // block is read further down only when the result is still 0.
        if (result == 0) {
            result = kcsImageFileGetBootId(file.get(), block);
            kcsImageFileClose(file.get());
        }
        KcsImageInfo info{};
        if (result == 0)
            result = kcsIcfConvertBootIdToImageInfo(block, status, slot, &info);
        if (result == 0)
            result = kcsIcfAddImageInfo(list.get(), &info);
        if (result != 0)
            std::fprintf(stderr, "kcimage: %s: error %d\n", image.c_str(), result);
    }
    if (result == 0)
        result = kcsIcfCommit(list.get());
    // An image's error is reported twice: beside the image in the loop and here beside the list.
    if (result != 0) {
        std::fprintf(stderr, "kcimage: %s: error %d\n", path.c_str(), result);
        return 1;
    }
    return 0;
}

} // namespace

// Requiring three arguments guarantees that argv[2] exists. Image and List receive the array from
// that point, so their argv[0] is the folder or list file and their options start at 1.
int main(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    if (command == "keys") {
        if (kcsKeyWriteNewFile(argv[2]) != 0) {
            std::fprintf(stderr, "kcimage: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (command == "image")
        return Image(argc - 2, argv + 2);
    if (command == "list")
        return List(argc - 2, argv + 2);
    return Usage();
}
