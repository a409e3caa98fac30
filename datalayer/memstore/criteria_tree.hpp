// criteria_tree.hpp - walks over criteria trees without recursion, so that
// a text of any length cannot exhaust the stack; internal to the criteria
// modules. The walks follow the parent links ParseCriteria sets.
#ifndef FW_DATALAYER_MEMSTORE_CRITERIA_TREE_HPP
#define FW_DATALAYER_MEMSTORE_CRITERIA_TREE_HPP

#include "datalayer/memstore/criteria.h"

namespace fw::memstore {

inline bool IsLogical(const CriteriaNode *node) {
    return node->op == CRITERIA_AND || node->op == CRITERIA_OR;
}

// Calls visit on every comparison of the tree below root, left to right.
template <class Visit>
void ForEachComparison(CriteriaNode *root, Visit &&visit) {
    if (root == nullptr) {
        return;
    }
    CriteriaNode *node = root;
    for (;;) {
        while (IsLogical(node)) {
            node = node->left;
        }
        visit(node);
        // Up to the first ancestor reached from its left, then to its right.
        for (;;) {
            if (node == root) {
                return;
            }
            CriteriaNode *parent = node->parent;
            if (node == parent->left) {
                node = parent->right;
                break;
            }
            node = parent;
        }
    }
}

// Releases the prepared literal of a comparison.
void FreeCriteriaLiteral(CriteriaLiteral *literal);

}  // namespace fw::memstore

#endif
