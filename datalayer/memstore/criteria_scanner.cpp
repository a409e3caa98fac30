#include "datalayer/memstore/criteria_scanner.hpp"

#include "datalayer/memstore/criteria.h"

namespace fw::memstore {

namespace {

// Letters are the ASCII ones only, whatever the locale.
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsWordPart(char c) {
    return IsLetter(c) || IsDigit(c) || c == '_';
}

// The characters a quoted literal may hold besides words and digits.
bool IsLiteralSymbol(char c) {
    switch (c) {
        case ' ':
        case '`':
        case '!':
        case '"':
        case '#':
        case '$':
        case '%':
        case '&':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case '-':
        case '.':
        case '/':
        case ':':
        case '<':
        case '=':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '{':
        case '|':
        case '}':
        case '~':
            return true;
        default:
            return false;
    }
}

}  // namespace

Token CriteriaScanner::Make(TokenKind kind, size_t start, uint8_t op) {
    return Token{kind, op, text_.substr(start, position_ - start)};
}

Token CriteriaScanner::Next() {
    while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t')) {
        ++position_;
    }
    size_t start = position_;
    if (position_ == text_.size()) {
        return Make(TokenKind::kEnd, start);
    }
    char c = text_[position_];
    if (IsLetter(c)) {
        return Word(start);
    }
    if (IsDigit(c) || (c == '-' && position_ + 1 < text_.size() && IsDigit(text_[position_ + 1]))) {
        return Number(start);
    }
    if (c == '\'') {
        return Quoted(start);
    }
    return Operator(start);
}

// Keywords are whole words in lower case only: "andy" and "AND" are names.
Token CriteriaScanner::Word(size_t start) {
    while (position_ < text_.size() && IsWordPart(text_[position_])) {
        ++position_;
    }
    std::string_view word = text_.substr(start, position_ - start);
    if (word == "and") {
        return Make(TokenKind::kAnd, start);
    }
    if (word == "or") {
        return Make(TokenKind::kOr, start);
    }
    return Make(TokenKind::kName, start);
}

// Digits, optionally a point and digits; a minus sign directly before makes
// the number negative. A point without digits after it is not part of it.
Token CriteriaScanner::Number(size_t start) {
    if (text_[position_] == '-') {
        ++position_;
    }
    while (position_ < text_.size() && IsDigit(text_[position_])) {
        ++position_;
    }
    if (position_ + 1 < text_.size() && text_[position_] == '.' && IsDigit(text_[position_ + 1])) {
        ++position_;
        while (position_ < text_.size() && IsDigit(text_[position_])) {
            ++position_;
        }
    }
    return Make(TokenKind::kValue, start);
}

// A quote, words (a letter, then letters, digits and underscores), digits
// and the symbols above, and a closing quote. Anything else before the
// closing quote (a tab, a semicolon, a byte above 127, an underscore that
// continues no word) means there is no literal here.
Token CriteriaScanner::Quoted(size_t start) {
    bool inWord = false;
    for (++position_; position_ < text_.size(); ++position_) {
        char c = text_[position_];
        if (c == '\'') {
            ++position_;
            return Make(TokenKind::kValue, start);
        }
        if (IsLetter(c)) {
            inWord = true;
        } else if (IsDigit(c)) {
            // a digit continues a word, or stands alone outside one
        } else if (c == '_' && inWord) {
            // continues the word
        } else if (IsLiteralSymbol(c)) {
            inWord = false;
        } else {
            break;
        }
    }
    position_ = start + 1;
    return Make(TokenKind::kInvalid, start);
}

Token CriteriaScanner::Operator(size_t start) {
    char c = text_[position_++];
    bool equalsFollows = position_ < text_.size() && text_[position_] == '=';
    switch (c) {
        case '(':
            return Make(TokenKind::kOpen, start);
        case ')':
            return Make(TokenKind::kClose, start);
        case '=':
            return Make(TokenKind::kComparison, start, CRITERIA_EQ);
        case '<':
            position_ += equalsFollows ? 1 : 0;
            return Make(TokenKind::kComparison, start, equalsFollows ? CRITERIA_LE : CRITERIA_LT);
        case '>':
            position_ += equalsFollows ? 1 : 0;
            return Make(TokenKind::kComparison, start, equalsFollows ? CRITERIA_GE : CRITERIA_GT);
        case '!':
            if (equalsFollows) {
                ++position_;
                return Make(TokenKind::kComparison, start, CRITERIA_NE);
            }
            break;
        default:
            break;
    }
    return Make(TokenKind::kInvalid, start);
}

}  // namespace fw::memstore
