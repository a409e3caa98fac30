// sql_text.hpp - a statement being assembled: a QueryBuffer that remembers
// the first failure, so a statement is either whole or not handed out.
#ifndef FW_DATALAYER_SQL_SQL_TEXT_HPP
#define FW_DATALAYER_SQL_SQL_TEXT_HPP

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "agent/log.h"
#include "datalayer/sql/query_buffer.h"

namespace fw::sql {

class SqlText {
  public:
    // Statements grow in steps of 512 characters.
    SqlText() { ok_ = InitQueryBuffer(&buffer_, 512, 512) == 1; }
    ~SqlText() { FreeQueryBuffer(&buffer_); }
    SqlText(const SqlText &) = delete;
    SqlText &operator=(const SqlText &) = delete;

    SqlText &operator<<(std::string_view piece) {
        if (!ok_) {
            return *this;
        }
        auto length = static_cast<int32_t>(piece.size());
        if (buffer_.used + static_cast<int64_t>(length) <= buffer_.capacity) {
            memcpy(buffer_.text + buffer_.used, piece.data(), piece.size());
            buffer_.used += length;
            buffer_.text[buffer_.used] = '\0';
        } else {
            ok_ = AppendBytesToQueryBuffer(&buffer_, piece.data(), length) == 1;
            outOfMemory_ = !ok_;
        }
        return *this;
    }

    SqlText &operator<<(char c) { return *this << std::string_view(&c, 1); }

    // A number in decimal (a floating one in the shortest text that reads
    // back as the same number).
    template <class T>
    SqlText &Number(T number) {
        char digits[32];
        auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
        (void)error;  // 32 characters hold every integer and shortest floating text
        return *this << std::string_view(digits, static_cast<size_t>(end - digits));
    }

    // A part of the statement was refused (after its ERROR record): the
    // statement as a whole is refused.
    void Refuse() { ok_ = false; }

    bool ok() const { return ok_; }

    // Out of memory: the buffer could not be made or could not grow.
    bool outOfMemory() const { return outOfMemory_ || buffer_.text == nullptr; }

    // The finished statement, which the caller frees; NULL when a part was
    // refused or memory ran out.
    char *Take() {
        if (!ok_) {
            return nullptr;
        }
        char *text = buffer_.text;
        buffer_.text = nullptr;
        return text;
    }

    // Take() for the operation named, with the statement in a TRACE record,
    // or outOfMemoryRecord as an ERROR record when memory ran out.
    char *Finish(const char *operation, const char *outOfMemoryRecord) {
        if (outOfMemory()) {
            LogError("%s", outOfMemoryRecord);
        }
        char *text = Take();
        if (text != nullptr) {
            LogTrace("%s : %s\n", operation, text);
        }
        return text;
    }

    // What has been written so far, for clause builders that append to a
    // caller's QueryBuffer.
    std::string_view View() const { return {buffer_.text, static_cast<size_t>(buffer_.used)}; }

  private:
    QueryBuffer buffer_ = {};
    bool ok_ = false;
    bool outOfMemory_ = false;
};

}  // namespace fw::sql

#endif
