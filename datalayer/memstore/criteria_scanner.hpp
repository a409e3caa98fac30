// criteria_scanner.hpp - the tokens of a criteria text; internal to the
// criteria parser.
#ifndef FW_DATALAYER_MEMSTORE_CRITERIA_SCANNER_HPP
#define FW_DATALAYER_MEMSTORE_CRITERIA_SCANNER_HPP

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fw::memstore {

enum class TokenKind : uint8_t {
    kEnd,         // the text is used up
    kInvalid,     // a character that begins no token: the text does not parse
    kName,        // a column name
    kValue,       // a number or a quoted literal (quotes kept)
    kComparison,  // < > <= >= = != (the operator code in Token::op)
    kAnd,
    kOr,
    kOpen,
    kClose,
};

struct Token {
    TokenKind kind = TokenKind::kEnd;
    uint8_t op = 0;         // CRITERIA_LT ... CRITERIA_NE for kComparison
    std::string_view text;  // the token as written
};

// Reads a criteria text token by token. It holds only a position in the
// caller's text, so every parse has its own.
class CriteriaScanner {
  public:
    explicit CriteriaScanner(std::string_view text) : text_(text) {}

    Token Next();

  private:
    Token Word(size_t start);
    Token Number(size_t start);
    Token Quoted(size_t start);
    Token Operator(size_t start);
    Token Make(TokenKind kind, size_t start, uint8_t op = 0);

    std::string_view text_;
    size_t position_ = 0;
};

}  // namespace fw::memstore

#endif
