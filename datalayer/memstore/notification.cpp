/*
 * Keeps the registry of change listeners and delivers change notifications to them. Adding a
 * listener sorts its table names so that IsListContains can binary-search them. SendNotification
 * builds a single notification, a deep copy of the row plus the table name and a time stamp. It
 * hands that notification to each listener that is enabled, names the table and wants the row's
 * flags, then frees it. Create and CopyRow build the copy, and FreeIMDSNotification needs the
 * table's column count to free it.
 */
#include "datalayer/memstore/notification.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "agent/log.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/memstore/columns.hpp"
#include "datalayer/memstore/table_data.h"
#include "util/name_registry.hpp"

namespace {

// The key by which the registry compares names.
const char *ListenerName(const NotificationListener *listener) {
    return listener->name;
}

// Listeners in registration order, named ignoring case. Delivery walks the
// list without the lock (see notification.h).
fw::util::NameRegistry<NotificationListener> &Listeners() {
    // Built on first use and never deleted.
    static auto *registry = new fw::util::NameRegistry<NotificationListener>(
        fw::util::NameCase::kIgnoreCase, ListenerName);
    return *registry;
}

// The table-name array belongs to the caller and is left alone.
void ReleaseListener(NotificationListener *listener) {
    free(listener->name);
    free(listener);
}

// The rule by which a listener hears a change: the row's flags b at the
// moment of the change against the listener's kind e.
bool WantsEvent(uint8_t e, uint8_t b) {
    // Kind 0 hears every change. Otherwise the flags must equal the kind exactly, or the kind plus
    // exactly one of ROW_DELETED, ROW_MODIFIED or ROW_FROM_DB. A row carrying two of those extra
    // flags is therefore not heard.
    return e == 0 || b == e || b == (e | ROW_DELETED) || b == (e | ROW_MODIFIED) ||
           b == (e | ROW_FROM_DB);
}

// A value of the row copied for a notification: a NULL value becomes an
// empty value of length 0.
unsigned char *CopyForNotification(const RowObject *row, int32_t i, uint8_t type) {
    if (row->values[i] == nullptr) {
        // One zero byte stands for the empty value.
        return static_cast<unsigned char *>(calloc(1, 1));
    }
    return CopyColumnValue(row->values[i], row->lengths[i], type);
}

RowObject *CopyRow(const RowObject *row, const TableData *table) {
    int32_t count = table->columnCount;
    // count + 1 zeroed slots, so a partly built copy has null in every slot not yet filled when
    // FreeRowObject gets it.
    auto *values = static_cast<unsigned char **>(
        calloc(static_cast<size_t>(count) + 1, sizeof(unsigned char *)));
    auto *lengths = static_cast<int32_t *>(calloc(static_cast<size_t>(count) + 1, sizeof(int32_t)));
    auto *copy = static_cast<RowObject *>(calloc(1, sizeof(RowObject)));
    if (values == nullptr || lengths == nullptr || copy == nullptr) {
        free(values);
        free(lengths);
        free(copy);
        return nullptr;
    }
    copy->values = values;
    copy->lengths = lengths;
    copy->flags = row->flags;
    // Each value is copied by its column's type (a date value is rebuilt so
    // that its pointers lead into the copy): a view's column by its base.
    auto copyValue = [&](int32_t i, uint8_t type) {
        values[i] = CopyForNotification(row, i, type);
        lengths[i] = row->values[i] != nullptr ? row->lengths[i] : 0;
        return values[i] != nullptr;
    };
    bool copied = true;
    // described ends one past the last column the source reported, and the columns it leaves out
    // are copied below with type 0. copied turns false on the first failure, which also keeps the
    // second loop from running.
    int32_t described = 0;
    fw::memstore::ColumnSource::Of(table).ForEach(
        count, [&](int32_t i, const fw::memstore::ColumnInfo &column) {
            described = i + 1;
            return copied = copyValue(i, column.type);
        });
    for (int32_t i = described; copied && i < count; ++i) {
        copied = copyValue(i, 0);
    }
    if (!copied) {
        FreeRowObject(copy, count);
        return nullptr;
    }
    return copy;
}

}  // namespace

void InitNotification(void) {
    Listeners().Forget();
}

int AddNotificationListener(const char *name, uint8_t eventType, NotificationCallback callback,
                            uint8_t enabled, char **tableNames) {
    LogTrace("In Add notification Listener\n");
    if (name == nullptr || callback == nullptr || tableNames == nullptr ||
        tableNames[0] == nullptr) {
        return 0;
    }
    // A duplicate gives 1 and leaves the first listener exactly as it was.
    if (Listeners().Find(name) != nullptr) {
        LogError("Listener with same name exists %s\n", name);
        return 1;
    }
    auto *listener = static_cast<NotificationListener *>(calloc(1, sizeof(NotificationListener)));
    if (listener == nullptr || (listener->name = strdup(name)) == nullptr) {
        free(listener);
        LogError("Buffer Allocation is failed for listener!!!\n");
        return 0;
    }
    size_t count = 0;
    while (tableNames[count] != nullptr) {
        ++count;
    }
    // Sorted in place with strcasecmp, the same order IsListContains searches. The array itself is
    // stored, not copied.
    std::sort(tableNames, tableNames + count,
              [](const char *a, const char *b) { return strcasecmp(a, b) < 0; });
    listener->tableNames = tableNames;
    listener->enabled = enabled;
    listener->eventType = eventType;
    listener->callback = callback;
    // AddUnique repeats the name check, catching a name added since the Find above.
    fw::util::Added added = Listeners().AddUnique(listener);
    if (added != fw::util::Added::kAdded) {
        ReleaseListener(listener);
        if (added == fw::util::Added::kNameTaken) {  // registered meanwhile by another thread
            LogError("Listener with same name exists %s\n", name);
            return 1;
        }
        LogError("Buffer allocation is failed for nodePtr !!!\n");
        return 0;
    }
    LogDebug("Listener with name %s added\n", name);
    return 1;
}

namespace {

// The named listener for disable and remove; NULL (logged when the registry
// is not empty) when there is none. With remove it is taken out too.
NotificationListener *FindNamed(const char *name, bool remove) {
    if (Listeners().Count() == 0 || name == nullptr) {
        return nullptr;
    }
    NotificationListener *listener =
        remove ? Listeners().RemoveNamed(name) : Listeners().Find(name);
    if (listener == nullptr) {
        LogError("Listener with name %s doesn't exists\n", name);
    }
    return listener;
}

}  // namespace

int DisableNotificationListener(const char *name) {
    LogTrace("In Disable notification\n");
    NotificationListener *listener = FindNamed(name, false);
    if (listener == nullptr) {
        return 0;
    }
    listener->enabled = 0;
    LogDebug("Listener with name %s disabled\n", name);
    return 1;
}

int RemoveNotificationListener(const char *name) {
    LogTrace("In Remove notification\n");
    NotificationListener *listener = FindNamed(name, true);
    if (listener == nullptr) {
        return 0;
    }
    LogDebug("Listener with name %s removed\n", name);
    // The listener is released only after it has left the registry.
    ReleaseListener(listener);
    return 1;
}

namespace {

// The notification for row of the table named tableName; the table found
// goes to *found, so that its releaser need not look it up again.
IMDSNotification *Create(RowObject *row, const char *tableName, const TableData **found) {
    LogTrace("In CreateIMDSNotification \n");
    // The table supplies the column count needed both to copy the row and to free the copy.
    const TableData *table = GetTableDataByName(tableName);
    if (table == nullptr || row == nullptr) {
        return nullptr;
    }
    auto *notification = static_cast<IMDSNotification *>(calloc(1, sizeof(IMDSNotification)));
    if (notification == nullptr) {
        return nullptr;
    }
    notification->tableName = strdup(tableName);
    notification->row = CopyRow(row, table);
    notification->timestamp = GetCurrentKelDateTime();
    // A failure in any part discards the whole notification; fields never set are still null from
    // calloc.
    if (notification->tableName == nullptr || notification->row == nullptr ||
        notification->timestamp == nullptr) {
        FreeIMDSNotification(notification, table->columnCount);
        return nullptr;
    }
    if (found != nullptr) {
        *found = table;
    }
    return notification;
}

}  // namespace

IMDSNotification *CreateIMDSNotification(RowObject *row, const char *tableName) {
    return Create(row, tableName, nullptr);
}

void FreeIMDSNotification(IMDSNotification *notification, int32_t columnCount) {
    if (notification == nullptr) {
        return;
    }
    free(notification->tableName);
    FreeRowObject(notification->row, columnCount);
    FreeKelDateTime(notification->timestamp);
    free(notification);
}

void SendNotification(RowObject *row, const char *tableName) {
    LogTrace("In send notification\n");
    Vector *listeners = Listeners().List();
    if (listeners->count == 0) {
        return;
    }
    const TableData *table = nullptr;
    IMDSNotification *notification = Create(row, tableName, &table);
    if (notification == nullptr) {
        return;
    }
    // The row's flags at send time decide which kinds hear the change. The same notification goes
    // to every matching callback.
    uint8_t event = row->flags;
    for (VectorNode *node = listeners->head; node != nullptr; node = node->next) {
        auto *listener = static_cast<NotificationListener *>(node->element);
        if (!listener->enabled) {
            LogDebug("Listener %s  disabled\n", listener->name);
        } else if (!IsListContains(listener->tableNames, tableName)) {
            LogDebug("Listener not registered for %s table\n", tableName);
        } else if (!WantsEvent(listener->eventType, event)) {
            LogDebug("Listener not registered for Eventype %d\n", event);
        } else {
            listener->callback(notification, listener->name);
        }
    }
    // table is set whenever the notification was built, so its column count matches the copied
    // row.
    FreeIMDSNotification(notification, table->columnCount);
}

int HasNotificationListeners(void) {
    return Listeners().List()->count > 0 ? 1 : 0;
}

int IsListContains(char **sortedNames, const char *name) {
    LogTrace("@@@ Inside IsListContains @@@\n");
    if (sortedNames == nullptr || name == nullptr) {
        return 0;
    }
    int count = 0;
    while (sortedNames[count] != nullptr) {
        ++count;
    }
    // lo and hi are 1-based, so an empty list gives lo 1 > hi 0 and no probe, and mid - 1 is the
    // array index. With three names the first probe is mid 2, index 1; a larger name there moves
    // hi to 1.
    int lo = 1;
    int hi = count;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int order = strcasecmp(sortedNames[mid - 1], name);
        if (order == 0) {
            return 1;
        }
        if (order > 0) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    LogDebug("List doesn't contains key \n");
    return 0;
}

void DeInitNotification(void) {
    LogTrace("In DeInit notification\n");
    // Each entry is released as the registry drops it.
    Listeners().Clear([](NotificationListener *listener) {
        LogTrace("Listener with name %s removed\n", listener->name);
        ReleaseListener(listener);
    });
}
