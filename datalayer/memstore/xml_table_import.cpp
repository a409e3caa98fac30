// The import of XML table data: the walk over the document, one row per
// element, and taking the rows back when the import fails.
#include <libxml/parser.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/xml_error_log.hpp"
#include "datalayer/memstore/table_data.h"
#include "datalayer/memstore/xml_import.hpp"
#include "datalayer/memstore/xml_table_data.h"
#include "platform/paths.h"

namespace fw::xmldata {

namespace {

// Documents are read without network access; external entities are never
// loaded (no entity substitution into the tree, no external subset).
constexpr int kParseOptions = XML_PARSE_NONET;

const char kParseFailed[] = "error: could not parse file file.xml\n";

// The column values of a row being built, freed unless handed to a row.
class PendingValues {
  public:
    explicit PendingValues(int32_t count)
        : count_(count),
          values_(static_cast<unsigned char **>(
              calloc(static_cast<size_t>(count), sizeof(unsigned char *)))),
          lengths_(static_cast<int32_t *>(calloc(static_cast<size_t>(count), sizeof(int32_t)))) {}
    ~PendingValues() {
        if (values_ != nullptr) {
            for (int32_t i = 0; i < count_; ++i) {
                free(values_[i]);
            }
        }
        free(values_);
        free(lengths_);
    }
    PendingValues(const PendingValues &) = delete;
    PendingValues &operator=(const PendingValues &) = delete;

    bool ok() const { return values_ != nullptr && lengths_ != nullptr; }
    // Puts value (taken over) into column i, freeing what was there.
    void Set(int32_t i, unsigned char *value, int32_t length) {
        free(values_[i]);
        values_[i] = value;
        lengths_[i] = value != nullptr ? length : 0;
    }
    // A new row holding the values (ROW_NEW), or NULL.
    RowObject *MakeRow() {
        RowObject *row = CreateNewRowObject(values_, lengths_);
        if (row != nullptr) {
            values_ = nullptr;
            lengths_ = nullptr;
        }
        return row;
    }

  private:
    int32_t count_;
    unsigned char **values_;
    int32_t *lengths_;
};

bool HoldsText(uint8_t type) {
    return type == KEL_SQL_CHAR || type == KEL_SQL_VARCHAR || type == KEL_SQL_BLOB ||
           type == KEL_SQL_TEXT;
}

// A workflow statement's successor written with the old value 0 means "no
// next statement": it is kept as 0, never rewritten to a new identifier.
bool IsNoNextStatement(const TableDefn *table, const ColumnDefn *column,
                       const std::optional<Reference> &reference) {
    return reference && reference->oldValue == "0" &&
           strcasecmp(table->tableName, "Workflow_Statements") == 0 &&
           strcasecmp(column->columnName, "NEXT_STATEMENT_ID") == 0;
}

const std::optional<std::string> *EntryValue(const std::vector<KeyEntry> &entries,
                                             const char *column) {
    for (const KeyEntry &entry : entries) {
        if (strcasecmp(entry.localColumn.c_str(), column) == 0) {
            return &entry.value;
        }
    }
    return nullptr;
}

class Import {
  public:
    bool ready() const { return map_.ok(); }
    bool Run(const xmlNode *start);
    void TakeBack() noexcept;
    HashTable *ReleaseMap() { return map_.Release(); }

  private:
    enum class Outcome { kRow, kContainer, kFailed };

    Outcome ImportElement(const xmlNode *element);
    TableData *TableFor(const char *name);
    // What a row takes from the rows around it.
    struct Inherited {
        const std::vector<KeyEntry> &foreignKeys;
        const std::vector<KeyEntry> &keyColumns;
    };
    bool ValueOf(const xmlNode *element, const TableDefn *table, const ColumnDefn *column,
                 const Inherited &inherited, int32_t i, PendingValues &values);
    bool ValueFromText(const std::string &text, const TableDefn *table, const ColumnDefn *column,
                       unsigned char *&value, int32_t &length);

    IdentifierMap map_;
    InheritedKeys keys_;
    std::vector<std::pair<TableData *, RowObject *>> added_;
    std::vector<TableData *> created_;
};

// Every element below start, parents before their children, in document
// order.
bool Import::Run(const xmlNode *start) {
    const xmlNode *node = start->children;
    while (node != nullptr) {
        bool isElement = node->type == XML_ELEMENT_NODE;
        if (isElement && ImportElement(node) == Outcome::kFailed) {
            LogError(
                "Cannot create and add a new row while constructing tabledata from XML file.\n");
            return false;
        }
        // Only an element's children belong to the walk: an entity
        // reference's children are the entity's own declaration.
        if (isElement && node->children != nullptr) {
            node = node->children;
            continue;
        }
        while (node != start && node->next == nullptr) {
            node = node->parent;
        }
        if (node == start) {
            break;
        }
        node = node->next;
    }
    return true;
}

TableData *Import::TableFor(const char *name) {
    TableData *table = GetTableDataByName(name);
    if (table != nullptr) {
        return table;
    }
    created_.reserve(created_.size() + 1);
    if (CreateTable(name) && (table = GetTableDataByName(name)) != nullptr) {
        created_.push_back(table);
    }
    return table;
}

Import::Outcome Import::ImportElement(const xmlNode *element) {
    const char *name = NameOf(element);
    TableData *table = TableFor(name);
    if (table == nullptr) {
        return strstr(name, "List") != nullptr ? Outcome::kContainer : Outcome::kFailed;
    }
    const TableDefn *definition = table->definition;
    if (table->kind != TABLE_KIND_TABLE || definition == nullptr ||
        definition->columnVect == nullptr) {
        return Outcome::kFailed;
    }
    const std::vector<KeyEntry> &foreignKeys = keys_.ForeignKeysOf(element);
    const std::vector<KeyEntry> keyColumns = keys_.KeyColumnsOf(element, definition);
    const Inherited inherited{foreignKeys, keyColumns};
    PendingValues values(table->columnCount);
    if (!values.ok()) {
        return Outcome::kFailed;
    }
    int32_t i = 0;
    for (const VectorNode *node = definition->columnVect->head;
         node != nullptr && i < table->columnCount; node = node->next, ++i) {
        if (!ValueOf(element, definition, static_cast<const ColumnDefn *>(node->element), inherited,
                     i, values)) {
            return Outcome::kFailed;
        }
    }
    // Room first: once made, the row must not be lost to a failing append.
    added_.reserve(added_.size() + 1);
    RowObject *row = values.MakeRow();
    if (row == nullptr) {
        return Outcome::kFailed;
    }
    if (!AddNewRow(table->name, row)) {
        FreeRowObject(row, table->columnCount);
        return Outcome::kFailed;
    }
    added_.emplace_back(table, row);
    return Outcome::kRow;
}

// The value of column i: the element's attribute of that name; without one
// (or with a workflow's "no next statement"), the column's default, which
// a value inherited from the enclosing rows replaces.
bool Import::ValueOf(const xmlNode *element, const TableDefn *table, const ColumnDefn *column,
                     const Inherited &inherited, int32_t i, PendingValues &values) {
    unsigned char *value = nullptr;
    int32_t length = 0;
    std::optional<std::string> attribute = Attribute(element, column->columnName);
    if (attribute) {
        std::optional<Reference> reference;
        if (!IsDateColumnType(column->dataType)) {
            reference = ParseReference(*attribute);
        }
        if (!IsNoNextStatement(table, column, reference)) {
            if (!ValueFromText(*attribute, table, column, value, length)) {
                return false;
            }
            values.Set(i, value, length);
            return true;
        }
        if (!ValueFromText("0", table, column, value, length)) {
            return false;
        }
        values.Set(i, value, length);
    }
    if (column->defaultValue != nullptr) {
        value = CopyColumnValue(column->defaultValue, column->defaultValueLength, column->dataType);
        if (value == nullptr) {
            return false;
        }
        values.Set(i, value, column->defaultValueLength);
    }
    const std::optional<std::string> *taken = EntryValue(inherited.foreignKeys, column->columnName);
    if (taken == nullptr) {
        taken = EntryValue(inherited.keyColumns, column->columnName);
    }
    if (taken != nullptr && *taken) {
        if (!ValueFromText(**taken, table, column, value, length)) {
            return false;
        }
        values.Set(i, value, length);
    }
    return true;
}

// A text as a value of column: a reference value is rewritten (an
// identifier) or stripped of its table and column (a text column), also
// when the text was inherited from an enclosing row; anything else is
// converted as it stands.
bool Import::ValueFromText(const std::string &text, const TableDefn *table,
                           const ColumnDefn *column, unsigned char *&value, int32_t &length) {
    value = nullptr;
    length = 0;
    if (column->dataType == KEL_SQL_NOT_SUPPORTED_TYPE ||
        GetColumnTypeFacts(column->dataType) == nullptr) {
        return true;  // a column of no known type stays NULL
    }
    std::string converted = text;
    if (!IsDateColumnType(column->dataType)) {
        if (std::optional<Reference> reference = ParseReference(text)) {
            if (HoldsText(column->dataType)) {
                converted = reference->oldValue;
            } else {
                int64_t identifier = 0;
                if (!RewriteIdentifier(map_, *reference, table, column, identifier)) {
                    return false;
                }
                converted = std::to_string(identifier);
            }
        }
    }
    return AllocateAndCopyColumnValue(&value, &length, column->dataType, converted.c_str()) == 1;
}

void Import::TakeBack() noexcept {
    for (auto added = added_.rbegin(); added != added_.rend(); ++added) {
        DeleteRowObject(added->first->name, added->second);
    }
    added_.clear();
    for (TableData *table : created_) {
        UnregisterTableData(table);
        FreeTableData(table);
        free(table);
    }
    created_.clear();
}

// Imports the rows below start. On failure, an exception included, takes
// back every row and table it added and returns false; on success hands the
// identifier map to *map when asked for it.
bool ImportBelow(const xmlNode *start, HashTable **map) noexcept {
    Import import;
    bool ok = start != nullptr && import.ready() &&
              fw::Guarded(false, fw::kLogAllocationFailure, [&] { return import.Run(start); });
    if (!ok) {
        import.TakeBack();
        return false;
    }
    if (map != nullptr) {
        *map = import.ReleaseMap();
    }
    return true;
}

class DocumentHolder {
  public:
    explicit DocumentHolder(xmlDoc *document) : document_(document) {}
    ~DocumentHolder() { xmlFreeDoc(document_); }
    DocumentHolder(const DocumentHolder &) = delete;
    DocumentHolder &operator=(const DocumentHolder &) = delete;
    xmlDoc *get() const { return document_; }

  private:
    xmlDoc *document_;
};

int ImportDocument(xmlDoc *document, const char *failure) {
    DocumentHolder holder(document);
    if (document == nullptr || xmlDocGetRootElement(document) == nullptr) {
        LogError(kParseFailed);
        return 0;
    }
    if (!ImportBelow(xmlDocGetRootElement(document), nullptr)) {
        LogError("%s", failure);
        return 0;
    }
    return 1;
}

}  // namespace

}  // namespace fw::xmldata

int LoadTableDataFromXMLFile(const char *path) {
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        if (path == nullptr) {
            LogError(fw::xmldata::kParseFailed);
            return 0;
        }
        fw::xml::ErrorsToLog routed(path);
        char *native = PlatformNativePath(path);
        xmlDoc *document =
            native != nullptr ? xmlReadFile(native, nullptr, fw::xmldata::kParseOptions) : nullptr;
        free(native);
        return fw::xmldata::ImportDocument(document,
                                           "Cannot construct table data from XML file.\n");
    });
}

int LoadTableDataFromXMLBuffer(const char *text, int32_t length) {
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        fw::xml::ErrorsToLog routed("XML buffer");
        xmlDoc *document =
            text != nullptr && length >= 0
                ? xmlReadMemory(text, length, nullptr, nullptr, fw::xmldata::kParseOptions)
                : nullptr;
        return fw::xmldata::ImportDocument(document,
                                           "Cannot construct table data from XML buffer.\n");
    });
}

HashTable *LoadTableDataFromXMLNode(struct _xmlDoc *document, struct _xmlNode *node) {
    (void)document;  // the node knows its document
    HashTable *map = nullptr;
    if (!fw::xmldata::ImportBelow(node, &map)) {
        LogError("Cannot construct table data from buffer node.\n");
        return nullptr;
    }
    return map;
}
