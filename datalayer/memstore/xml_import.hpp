// xml_import.hpp - the pieces of the XML table-data import: reading a
// document's elements, the identifier map and the rewriting of reference
// values, and the foreign-key and key values a row takes from the elements
// around it. Not part of the public API.
#ifndef FW_DATALAYER_MEMSTORE_XML_IMPORT_HPP
#define FW_DATALAYER_MEMSTORE_XML_IMPORT_HPP

#include <libxml/tree.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "datalayer/dictionary/table_defn.h"
#include "datalayer/memstore/hash_table.h"

namespace fw::xmldata {

// --- the document -----------------------------------------------------------

// The text of element's attribute named name ignoring case, with entity
// references substituted; nothing when it has none.
std::optional<std::string> Attribute(const xmlNode *element, const char *name);

// The first child of node that is an element, or NULL.
const xmlNode *FirstElementChild(const xmlNode *node);

// The element's name as text ("" for a nameless node).
const char *NameOf(const xmlNode *element);

// --- the dictionary, looked up without ERROR records --------------------------

// The column of definition named name ignoring case, or NULL.
const ColumnDefn *FindColumn(const TableDefn *definition, const char *name);

// The first foreign-key pair of definition whose local column is name
// (ignoring case), or NULL.
const ForeignKeyDefn *FindForeignKey(const TableDefn *definition, const char *name);

// --- reference values ---------------------------------------------------------

// A text TABLE:COLUMN:OLD whose first two parts name a defined table and one
// of its columns. Anything else (fewer than two colons, or an address such
// as http://host:8080/x) is a plain value.
struct Reference {
    const TableDefn *table;
    const ColumnDefn *column;
    std::string oldValue;  // everything after the second colon
};

std::optional<Reference> ParseReference(const std::string &text);

// The identifier map of one import: "TABLE:COLUMN:OLD" -> the new number.
// Keys use the dictionary's spelling of table and column, so references
// that differ only in letter case meet. Owns its HashTable and values.
class IdentifierMap {
  public:
    IdentifierMap();
    ~IdentifierMap();
    IdentifierMap(const IdentifierMap &) = delete;
    IdentifierMap &operator=(const IdentifierMap &) = delete;

    bool ok() const { return table_ != nullptr; }
    std::optional<int64_t> Get(const std::string &key) const;
    // Maps key to number (replacing an earlier number). false when memory
    // runs out.
    bool Put(const std::string &key, int64_t number);
    // Hands the HashTable (values int64_t*) to the caller.
    HashTable *Release();

  private:
    HashTable *table_;
};

std::string MapKey(const char *table, const char *column, const std::string &oldValue);

// The identifier that reference (the attribute text of column of table)
// stands for: the one the map already gives it, a new number of column's
// sequence, or one found along the referenced column's foreign keys.
// false after an ERROR record when a sequence gives no number, or when
// memory runs out.
bool RewriteIdentifier(IdentifierMap &map, const Reference &reference, const TableDefn *table,
                       const ColumnDefn *column, int64_t &identifier);

// --- values from the enclosing elements ------------------------------------------

// A foreign-key pair of a row's table with the value found for its local
// column, or a primary-key column with the value found for it.
struct KeyEntry {
    std::string referenceTable;
    std::string referenceColumn;
    std::string localColumn;
    std::optional<std::string> value;
};

// The foreign-key and key values of the elements of one document, each
// element's worked out once.
class InheritedKeys {
  public:
    // The foreign-key entries of element's table, filled from the elements
    // enclosing it and, failing those, from the first element at each depth
    // below it. Belongs to this object.
    const std::vector<KeyEntry> &ForeignKeysOf(const xmlNode *element);

    // An entry for each primary-key column of definition that is no local
    // column of a foreign key, with the text of the nearest enclosing
    // element's attribute of that name.
    std::vector<KeyEntry> KeyColumnsOf(const xmlNode *element, const TableDefn *definition);

  private:
    static std::vector<KeyEntry> Build(const TableDefn *definition);
    void FillFromEnclosing(const xmlNode *element, std::vector<KeyEntry> &entries);
    void FillFromBelow(const xmlNode *element, const TableDefn *definition,
                       std::vector<KeyEntry> &entries);
    std::optional<std::string> ValueOfLocalColumn(const xmlNode *element,
                                                  const std::string &column);

    std::unordered_map<const xmlNode *, std::vector<KeyEntry>> done_;
    // Elements whose entries are being worked out: asking for one of them
    // again (a chain of foreign keys that comes back) answers with no
    // values instead of starting over.
    std::unordered_set<const xmlNode *> inProgress_;
};

}  // namespace fw::xmldata

#endif
