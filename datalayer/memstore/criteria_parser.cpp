// The criteria grammar: an expression is a list of operands (a comparison or
// a parenthesised expression) joined by "and" and "or", which have equal
// precedence and group to the right. Each open parenthesis starts a list of
// its own on an explicit stack, so nesting depth costs heap, not stack.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "datalayer/memstore/criteria.h"
#include "datalayer/memstore/criteria_scanner.hpp"
#include "datalayer/memstore/criteria_tree.hpp"
#include "platform/c_boundary.hpp"

namespace {

using fw::memstore::CriteriaScanner;
using fw::memstore::Token;
using fw::memstore::TokenKind;

char *CopyText(std::string_view text) {
    return strndup(text.data(), text.size());
}

CriteriaNode *NewComparison(std::string_view name, uint8_t op, std::string_view value) {
    auto *node = static_cast<CriteriaNode *>(calloc(1, sizeof(CriteriaNode)));
    if (node == nullptr) {
        return nullptr;
    }
    node->op = op;
    node->name = CopyText(name);
    node->value = CopyText(value);
    if (node->name == nullptr || node->value == nullptr) {
        FreeCriteriaTree(node);
        return nullptr;
    }
    return node;
}

CriteriaNode *NewLogical(uint8_t op, CriteriaNode *left, CriteriaNode *right) {
    auto *node = static_cast<CriteriaNode *>(calloc(1, sizeof(CriteriaNode)));
    if (node == nullptr) {
        return nullptr;
    }
    node->op = op;
    node->left = left;
    node->right = right;
    left->parent = node;
    right->parent = node;
    return node;
}

// The operands and operators of one parenthesis level (or of the whole text).
struct Level {
    std::vector<CriteriaNode *> operands;  // owned until folded
    std::vector<uint8_t> operators;        // operators[i] joins operands i and i + 1
};

class Parser {
  public:
    explicit Parser(const char *text) : scanner_(text) {}
    ~Parser() {
        for (Level &level : levels_) {
            for (CriteriaNode *operand : level.operands) {
                FreeCriteriaTree(operand);
            }
        }
    }
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    CriteriaNode *Parse();

  private:
    CriteriaNode *Comparison(const Token &first);
    // Adds the operand that make() builds to level; false when it builds
    // none. Room is made first, so that a node once built is always owned.
    template <class Make>
    bool Push(Level &level, Make &&make) {
        if (level.operands.size() == level.operands.capacity()) {
            // Doubling, as push_back would: reserving one more each time
            // copies the whole list on every operand.
            level.operands.reserve(2 * level.operands.size() + 4);
        }
        CriteriaNode *operand = make();
        if (operand == nullptr) {
            return false;
        }
        level.operands.push_back(operand);
        return true;
    }
    CriteriaNode *Fold();

    CriteriaScanner scanner_;
    std::vector<Level> levels_;
};

CriteriaNode *Parser::Parse() {
    levels_.emplace_back();
    bool operandExpected = true;
    for (;;) {
        Token token = scanner_.Next();
        if (operandExpected) {
            if (token.kind == TokenKind::kOpen) {
                levels_.emplace_back();
                continue;
            }
            if (!Push(levels_.back(), [&] { return Comparison(token); })) {
                return nullptr;
            }
            operandExpected = false;
            continue;
        }
        switch (token.kind) {
            case TokenKind::kAnd:
            case TokenKind::kOr:
                levels_.back().operators.push_back(token.kind == TokenKind::kAnd ? CRITERIA_AND
                                                                                 : CRITERIA_OR);
                operandExpected = true;
                break;
            case TokenKind::kClose: {
                if (levels_.size() == 1) {
                    return nullptr;
                }
                if (!Push(levels_[levels_.size() - 2], [&] { return Fold(); })) {
                    return nullptr;
                }
                levels_.pop_back();
                break;
            }
            case TokenKind::kEnd:
                return levels_.size() == 1 ? Fold() : nullptr;
            default:
                return nullptr;
        }
    }
}

// NAME cmp VALUE or VALUE cmp NAME, starting with first. The node always
// holds the column in name; a literal written first mirrors the operator
// (5 < Age is Age > 5).
CriteriaNode *Parser::Comparison(const Token &first) {
    static constexpr uint8_t kMirrored[] = {0,           CRITERIA_GT, CRITERIA_LT, CRITERIA_GE,
                                            CRITERIA_LE, CRITERIA_EQ, CRITERIA_NE};
    if (first.kind != TokenKind::kName && first.kind != TokenKind::kValue) {
        return nullptr;
    }
    Token comparison = scanner_.Next();
    Token second = scanner_.Next();
    TokenKind wanted = first.kind == TokenKind::kName ? TokenKind::kValue : TokenKind::kName;
    if (comparison.kind != TokenKind::kComparison || second.kind != wanted) {
        return nullptr;
    }
    if (first.kind == TokenKind::kName) {
        return NewComparison(first.text, comparison.op, second.text);
    }
    return NewComparison(second.text, kMirrored[comparison.op], first.text);
}

// The innermost level's tree: o1 op1 o2 op2 o3 is o1 op1 (o2 op2 o3). The
// level is left empty; on failure what is left in it is released with it.
CriteriaNode *Parser::Fold() {
    Level &level = levels_.back();
    CriteriaNode *tree = level.operands.back();
    level.operands.pop_back();
    while (!level.operands.empty()) {
        CriteriaNode *joined =
            NewLogical(level.operators[level.operands.size() - 1], level.operands.back(), tree);
        if (joined == nullptr) {
            FreeCriteriaTree(tree);
            return nullptr;
        }
        level.operands.pop_back();
        tree = joined;
    }
    return tree;
}

void FreeNode(CriteriaNode *node) {
    free(node->name);
    free(node->value);
    fw::memstore::FreeCriteriaLiteral(node->literal);
    free(node);
}

}  // namespace

CriteriaNode *ParseCriteria(const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    // Running out of memory fails the parse like any text that does not
    // parse: silently, with every node released.
    return fw::Guarded(static_cast<CriteriaNode *>(nullptr), [&] {
        Parser parser(text);
        return parser.Parse();
    });
}

void FreeCriteriaTree(CriteriaNode *root) {
    // Post-order without a stack: free a childless node, unhook it from its
    // parent, and go back up to the parent.
    CriteriaNode *node = root;
    while (node != nullptr) {
        if (node->left != nullptr) {
            node = node->left;
        } else if (node->right != nullptr) {
            node = node->right;
        } else {
            CriteriaNode *parent = node == root ? nullptr : node->parent;
            if (parent != nullptr) {
                (parent->left == node ? parent->left : parent->right) = nullptr;
            }
            FreeNode(node);
            node = parent;
        }
    }
}
