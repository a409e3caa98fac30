// The criteria tree of a stored query, rebuilt from BooleanExp and
// RelationalExp, and its plain text.
#include <cstring>
#include <string>
#include <vector>

#include "agent/log.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/sql/stored_query_parts.hpp"

namespace fw::sql {

namespace {

// A stored tree deeper than this, or with more nodes, is refused rather
// than read: each node costs a statement, and a tree that loops back on
// itself would never end.
constexpr size_t kMaxTreeDepth = 256;
constexpr size_t kMaxTreeNodes = 10000;

// Whether op compares a column with a value (AND and OR join conditions
// and are no comparison).
bool IsComparison(uint8_t op) {
    return op != SQL_OPERATOR_INVALID && op != SQL_OPERATOR_AND && op != SQL_OPERATOR_OR &&
           op < SQL_OPERATOR_NAME_COUNT;
}

uint8_t OperatorIndex(const char *text) {
    for (uint8_t i = 0; text != nullptr && i < SQL_OPERATOR_NAME_COUNT; ++i) {
        if (strcmp(gv_criteriaOperatorNames[i], text) == 0) {
            return i;
        }
    }
    return SQL_OPERATOR_INVALID;
}

// One node of a stored tree: an inner node (a BooleanExp row) or a leaf.
struct StoredNode {
    bool inner = false;
    int32_t left = 0;
    int32_t right = 0;
    Field word;  // the inner node's OPERATOR
};

// Walks a stored tree from its root, refusing cycles and runaway depth.
class TreeWalk {
  public:
    explicit TreeWalk(DefinitionConnections &connections) : connections_(connections) {}

    // Enters nodeId: false after an ERROR record when it is on the path
    // already or the tree is too large.
    bool Enter(int32_t nodeId) {
        for (int32_t passed : path_) {
            if (passed == nodeId) {
                LogError("Criteria node %d refers to itself\n", nodeId);
                return false;
            }
        }
        if (path_.size() >= kMaxTreeDepth || ++visited_ > kMaxTreeNodes) {
            LogError("Criteria tree at node %d is larger than %zu levels or %zu nodes\n", nodeId,
                     kMaxTreeDepth, kMaxTreeNodes);
            return false;
        }
        path_.push_back(nodeId);
        return true;
    }

    void Leave() { path_.pop_back(); }

    // Reads nodeId's BooleanExp row; false after an ERROR record.
    bool Read(int32_t nodeId, StoredNode &node) {
        ResultSetPtr row = QueryDefinition(connections_, "BooleanExp",
                                           "SELECT * FROM BooleanExp WHERE B_ID = %d", nodeId);
        if (row == nullptr) {
            return false;
        }
        if (GotoNextResultSetRow(row.get()) == nullptr) {
            node.inner = false;
            return true;
        }
        node.inner = true;
        node.word = TextField(*row, "OPERATOR");
        if (IdentifierField(*row, "LEXPRESSION", node.left) != IdentifierRead::kNumber ||
            IdentifierField(*row, "REXPRESSION", node.right) != IdentifierRead::kNumber) {
            LogError("Criteria node %d lacks an operand identifier\n", nodeId);
            return false;
        }
        return true;
    }

    DefinitionConnections &connections() { return connections_; }

  private:
    DefinitionConnections &connections_;
    std::vector<int32_t> path_;
    size_t visited_ = 0;
};

CriteriaCondition *BuildTree(TreeWalk &walk, int32_t nodeId, MemPool *pool) {
    StoredNode node;
    if (!walk.Enter(nodeId)) {
        return nullptr;
    }
    if (!walk.Read(nodeId, node)) {
        walk.Leave();
        return nullptr;
    }
    if (!node.inner) {
        walk.Leave();
        return ReadStoredComparison(walk.connections(), nodeId, pool);
    }
    CriteriaCondition *left = BuildTree(walk, node.left, pool);
    CriteriaCondition *right = left != nullptr ? BuildTree(walk, node.right, pool) : nullptr;
    walk.Leave();
    if (right == nullptr) {
        return nullptr;
    }
    return node.word.present && node.word.text == "AND" ? CreateAndCriteria(left, right, pool)
                                                        : CreateOrCriteria(left, right, pool);
}

bool AppendText(TreeWalk &walk, int32_t nodeId, std::string &text) {
    StoredNode node;
    if (!walk.Enter(nodeId)) {
        return false;
    }
    bool written = walk.Read(nodeId, node);
    if (written && node.inner) {
        written = AppendText(walk, node.left, text);
        text += node.word.text;
        written = written && AppendText(walk, node.right, text);
    } else if (written) {
        ResultSetPtr row = QueryDefinition(walk.connections(), "RelationalExp",
                                           "SELECT * FROM RelationalExp WHERE R_ID = %d", nodeId);
        written = row != nullptr;
        if (written && GotoNextResultSetRow(row.get()) != nullptr) {
            text += TextField(*row, "LIDENTIFIER").text;
            text += TextField(*row, "OPERATOR").text;
            text += TextField(*row, "RIDENTIFIER").text;
        }
    }
    walk.Leave();
    return written;
}

}  // namespace

CriteriaCondition *ReadStoredComparison(DefinitionConnections &connections, int32_t relationalId,
                                        MemPool *pool) {
    ResultSetPtr row = QueryDefinition(connections, "RelationalExp",
                                       "SELECT * FROM RelationalExp WHERE R_ID = %d", relationalId);
    if (row == nullptr) {
        return nullptr;
    }
    if (GotoNextResultSetRow(row.get()) == nullptr) {
        LogDebug("\nInvalid ID\n");
        return nullptr;
    }
    Field column = TextField(*row, "LIDENTIFIER");
    Field word = TextField(*row, "OPERATOR");
    Field value = TextField(*row, "RIDENTIFIER");
    uint8_t op = OperatorIndex(word.c_str());
    if (!IsComparison(op)) {
        LogError("Criteria condition %d has no comparison operator: %s\n", relationalId,
                 word.present ? word.c_str() : "NULL");
        return nullptr;
    }
    SelectColumn *selected =
        CreateSelectColumn(nullptr, nullptr, column.c_str(), nullptr, 0, KEL_SQL_VARCHAR, 0, pool);
    if (selected == nullptr) {
        LogError("Criteria condition %d names no column\n", relationalId);
        return nullptr;
    }
    return CreateCriteriaCondition(selected, value.c_str(), static_cast<int32_t>(value.text.size()),
                                   op, pool);
}

CriteriaCondition *ReadStoredTree(DefinitionConnections &connections, int32_t nodeId,
                                  MemPool *pool) {
    TreeWalk walk(connections);
    return BuildTree(walk, nodeId, pool);
}

bool ReadCriteriaRoot(DefinitionConnections &connections, int32_t queryId, int32_t *rootId,
                      bool *found) {
    std::vector<int32_t> roots;
    if (!LinkIdentifiers(connections, "QueryvsCriteria",
                         "SELECT B_ID FROM QueryvsCriteria WHERE QUERY_ID = %d ORDER BY B_ID",
                         queryId, roots)) {
        return false;
    }
    *found = !roots.empty();
    if (*found) {
        *rootId = roots.front();
    }
    return true;
}

bool ReadStoredCriteria(DefinitionConnections &connections, int32_t queryId, SelectQuery *query,
                        MemPool *pool) {
    int32_t rootId = 0;
    bool found = false;
    if (!ReadCriteriaRoot(connections, queryId, &rootId, &found)) {
        return false;
    }
    if (!found) {
        return true;
    }
    CriteriaCondition *tree = ReadStoredTree(connections, rootId, pool);
    if (tree == nullptr) {
        // Run without its WHERE, the query would return rows it must not.
        LogError("The criteria of stored query %d cannot be rebuilt\n", queryId);
        return false;
    }
    return SetSelectQueryCriteria(query, tree) == 1;
}

bool StoredCriteriaText(DefinitionConnections &connections, int32_t nodeId, std::string &text) {
    TreeWalk walk(connections);
    return AppendText(walk, nodeId, text);
}

}  // namespace fw::sql
