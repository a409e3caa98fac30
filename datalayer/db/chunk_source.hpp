// chunk_source.hpp - what the providers share about long binary values in
// pieces: the size of the pieces a sink gets, and taking a whole value from
// a chunk source.
#ifndef FW_DATALAYER_DB_CHUNK_SOURCE_HPP
#define FW_DATALAYER_DB_CHUNK_SOURCE_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include "datalayer/db/db_provider.h"

namespace fw::db {

// The most a chunk sink is given at once.
constexpr size_t kBlobPiece = 1024;

// A binary value as a chunk source supplied it: its bytes, and the length of
// each piece that held any.
struct SuppliedValue {
    std::vector<unsigned char> bytes;
    std::vector<size_t> pieces;
};

// Takes the whole value source supplies (an empty value when it supplies
// none), so that its length is known before it is sent.
inline SuppliedValue TakeWholeValue(DBChunkSource source, void *context) {
    SuppliedValue value;
    const void *data = nullptr;
    uint32_t length = 0;
    while (source(&data, &length, context) != DB_CHUNK_END) {
        if (length > 0 && data != nullptr) {
            auto *bytes = static_cast<const unsigned char *>(data);
            value.bytes.insert(value.bytes.end(), bytes, bytes + length);
            value.pieces.push_back(length);
        }
    }
    return value;
}

}  // namespace fw::db

#endif
