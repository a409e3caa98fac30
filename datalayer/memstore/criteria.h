/*
 * criteria.h - the criteria language that selects and deletes rows of the
 * in-memory tables, its expression tree, and the criteria lock.
 *
 * A criteria text compares columns with literals and combines the
 * comparisons with "and", "or" and parentheses:
 *     Status = 'open' and (Age >= 18 or Owner != 'admin')
 * - A comparison is a column name, one of < > <= >= = !=, and a literal, in
 *   either order: 5 < Age means Age > 5.
 * - Literals: a number (digits, optionally a point and more digits, with a
 *   minus sign directly before it for a negative one) or a quoted text
 *   ('it is (x)', '' is the empty text; no quote inside, no escapes). A
 *   literal means what it says whatever the column: Age = '18' compares
 *   with the number 18, Name = 123 with the text 123.
 * - Keywords are lower case only ("AND" is a column name). "and" and "or"
 *   have equal precedence and group to the right: a = 1 and b = 2 or c = 3
 *   is a = 1 and (b = 2 or c = 3); use parentheses to group otherwise.
 * - A text is one line: a newline, or any character that is no part of a
 *   token, makes the parse fail.
 *
 * How columns compare: integers (signed and unsigned, of every width),
 * FLOAT, DOUBLE, DECIMAL and NUMERIC by numeric value, never cut to the
 * column's width (t = 300 on a TINYINT matches nothing); DATE, TIME and
 * DATETIME in calendar order against a literal in their text forms
 * ('2024-05-01', '12:30:00', '2024-05-01 12:30:00'); BOOLEAN by truth value
 * ('true', 'false', 1, 0); texts and byte columns byte by byte. A NULL value
 * comes before every value of its column (so "!=" holds for it and "="
 * does not). A name that is no column of the table, a literal the column
 * cannot take, or a column of an unknown type makes its comparison false.
 *
 * Conventions
 * - Results are 1 (true) and 0 (false), or a pointer that is NULL on failure.
 *   A text that does not parse gives NULL and logs nothing.
 * - A tree belongs to the caller of ParseCriteria, who releases it with
 *   FreeCriteriaTree; every text in it is owned by its node. The calls below
 *   take trees as ParseCriteria makes them: they follow the parent links
 *   instead of recursing, so a text of any length needs no stack.
 * - Threads: parsing keeps no state outside the call, so any number of
 *   threads may parse at once. The criteria lock (LockCriteria) is the one
 *   lock under which criteria selections, deletions by criteria and table
 *   saves run, so that they exclude each other; it may be taken again by
 *   the thread that holds it (a change listener may select while it is told
 *   of a deletion by criteria).
 */
#ifndef FW_DATALAYER_MEMSTORE_CRITERIA_H
#define FW_DATALAYER_MEMSTORE_CRITERIA_H

#include <stdint.h>

#include "datalayer/memstore/row_object.h"
#include "platform/c_api.h"
#include "util/vector.h"

FW_BEGIN_DECLS

/* Operators of CriteriaNode.op. */
#define CRITERIA_LT 1
#define CRITERIA_GT 2
#define CRITERIA_LE 3
#define CRITERIA_GE 4
#define CRITERIA_EQ 5
#define CRITERIA_NE 6
#define CRITERIA_AND 7
#define CRITERIA_OR 8

/* The literal of a comparison prepared for its column by
 * ResolveCriteriaColumns; internal to the evaluator. */
typedef struct CriteriaLiteral CriteriaLiteral;

/* One comparison (op 1-6: the column in name, the literal as written in
 * value, quotes kept) or one logical operator (op 7-8: its operands in left
 * and right, name and value NULL). */
typedef struct CriteriaNode {
    char *name;
    char *value;
    uint8_t op;
    int32_t columnIndex; /* the column's position, set by ResolveCriteriaColumns */
    uint8_t columnType;  /* its type code; 0 before and when no column has the name */
    struct CriteriaNode *left;
    struct CriteriaNode *right;
    struct CriteriaNode *parent; /* NULL for the root */
    CriteriaLiteral *literal;    /* owned; made by ResolveCriteriaColumns */
} CriteriaNode;

/* The tree of a criteria text, or NULL for NULL, a text that does not parse,
 * or when memory runs out. The caller frees it with FreeCriteriaTree. */
FW_API CriteriaNode *ParseCriteria(const char *text);

/* Binds every comparison of the tree to the first column of columns (a
 * Vector of ColumnDefn*, a table definition's columnVect) whose name equals
 * the comparison's ignoring case, and prepares its literal for the column's
 * type. A comparison whose name matches no column stays unresolved (false
 * for every row). 1; 0 only when memory runs out (the tree may then be
 * evaluated, but the comparisons not yet prepared are false). */
FW_API int ResolveCriteriaColumns(Vector *columns, CriteriaNode *root);

/* 1 when row satisfies the tree (a NULL tree is satisfied by every row), 0
 * otherwise. The row must have a value for every column index the tree was
 * resolved to. The second operand of "and" and "or" is evaluated only when
 * the first does not decide. */
FW_API int EvaluateCriteria(const RowObject *row, const CriteriaNode *root);

/* Frees every node of the tree with its texts. NULL is ignored. */
FW_API void FreeCriteriaTree(CriteriaNode *root);

/* Takes the criteria lock, waiting while another thread holds it. The
 * holding thread may take it again; each LockCriteria is matched by one
 * UnlockCriteria. Always 1. */
FW_API int LockCriteria(void);

/* Releases one hold of the criteria lock taken by this thread: 1; 0 (and
 * nothing happens) when this thread does not hold it. */
FW_API int UnlockCriteria(void);

/* Deletes (DeleteRowObject, table_data.h) every row of the table that the
 * criteria selects, in table order, under the criteria lock. 1; 0 for NULL
 * arguments, an unknown table, a custom view, a table without columns or a
 * criteria text that does not parse (nothing is deleted then). The change
 * listeners told of each deletion may select rows, but must not remove rows
 * of the table being walked. */
FW_API int DeleteRowObjectByCriteria(const char *tableName, const char *criteria);

FW_END_DECLS

#endif /* FW_DATALAYER_MEMSTORE_CRITERIA_H */
