/*
 * Builds a bank image in memory and can save it to disk. A payload gets a 16-byte header from
 * DataBankMakeSubFile, then AddRawFile checks it as a whole chunk and gives it to the chunk-array
 * builder, so both ways of adding meet the same checks. The image is laid out when Write is
 * called; failures come back as 0 or an empty vector.
 */
#include "app/data_bank_writer.h"

#include <cstdio>
#include <cstring>
#include <limits>

std::vector<unsigned char> DataBankMakeSubFile(uint32_t tag, const void* payload, size_t size) {
    // Header and payload together must stay within 32 bits.
    if (size > std::numeric_limits<uint32_t>::max() - DATABANK_PAYLOAD_OFFSET) {
        return {};
    }
    std::vector<unsigned char> subfile(DATABANK_PAYLOAD_OFFSET + size, 0);
    OxChunkHeader header{};
    header.tag = tag;
    header.data_size = uint32_t(size);
    header.header_size = DATABANK_PAYLOAD_OFFSET;
    std::memcpy(subfile.data(), &header, sizeof(header));
    if (size > 0) {
        std::memcpy(subfile.data() + DATABANK_PAYLOAD_OFFSET, payload, size);
    }
    return subfile;
}

DataBankWriter::DataBankWriter() = default;

int DataBankWriter::AddChunk(int chunk) {
    return chunk < 0 ? 0 : m_Array.EnsureGroup(chunk);
}

int DataBankWriter::AddFile(int chunk, uint32_t tag, const void* payload, size_t size) {
    if (chunk < 0 || (size > 0 && payload == nullptr)) {
        return 0;
    }
    std::vector<unsigned char> subfile = DataBankMakeSubFile(tag, payload, size);
    if (subfile.empty()) {
        return 0;
    }
    return AddRawFile(chunk, subfile.data(), subfile.size());
}

int DataBankWriter::AddRawFile(int chunk, const void* subfile, size_t size) {
    if (chunk < 0 || subfile == nullptr || size < OX_CHUNK_HEADER_SIZE) {
        return 0;
    }
    // The sum is formed in 64 bits, so two large header fields cannot wrap round and pass the
    // test.
    const uint64_t whole = uint64_t(OxChunkGetHeaderSize(subfile)) + OxChunkGetDataSize(subfile);
    if (OxChunkGetHeaderSize(subfile) < OX_CHUNK_HEADER_SIZE || whole > size) {
        return 0;
    }
    // The builder copies the chunk's own extent, which may need padding behind it.
    std::vector<unsigned char> padded(size_t((whole + 3) & ~uint64_t(3)), 0);
    // A chunk of 21 bytes sits in a 24-byte buffer whose last three bytes stay zero.
    std::memcpy(padded.data(), subfile, size_t(whole));
    return m_Array.EnsureGroup(chunk) && m_Array.AddItem(padded.data(), chunk);
}

int DataBankWriter::CountChunks() {
    return m_Array.CountGroups();
}

int DataBankWriter::CountFiles() {
    return m_Array.CountItems();
}

std::vector<unsigned char> DataBankWriter::Write() {
    const uint32_t size = m_Array.GetSize();
    if (size == 0) {
        return {};
    }
    std::vector<unsigned char> image(size, 0);
    if (!m_Array.SetBuffer(image.data()) || !m_Array.Write()) {
        return {};
    }
    return image;
}

int DataBankWriter::WriteFile(const std::string& path) {
    std::vector<unsigned char> image = Write();
    if (image.empty()) {
        return 0;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    // fclose stands first so that the file is closed even after a short write; an error while
    // flushing also counts as failure.
    return (std::fclose(file) == 0 && written) ? 1 : 0;
}

std::vector<unsigned char> DataBankWriteEmpty() {
    DataBankWriter writer;
    writer.AddChunk(0);
    return writer.Write();
}
