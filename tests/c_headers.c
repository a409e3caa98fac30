/* Compiles every public header as strict C, so the C interface stays real. */
#include "agent/address_lock.h"
#include "agent/error_messages.h"
#include "agent/log.h"
#include "agent/log_rotation.h"
#include "agent/logger.h"
#include "agent/paths.h"
#include "agent/settings.h"
#include "agent/thread_helpers.h"
#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_create.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/db/odbc_dsn.h"
#include "datalayer/db/odbc_provider.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/db/sqlite_provider.h"
#include "datalayer/memstore/hash_table.h"
#include "datalayer/memstore/mem_allocator.h"
#include "datalayer/memstore/mem_pool.h"
#include "datalayer/memstore/result_set.h"
#include "platform/c_api.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "platform/timer_queue.h"
#include "platform/unicode.h"
#include "platform/win32_codes.h"
#include "uninstaller/manifest_driver.h"
#include "uninstaller/process_runner.h"
#include "uninstaller/stop_signals.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_defn.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/dictionary/xml_tag_tree.h"
#include "datalayer/db/sequence_generator.h"
#include "datalayer/memstore/notification.h"
#include "datalayer/memstore/row_object.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/memstore/criteria.h"
#include "datalayer/memstore/custom_view.h"
#include "datalayer/memstore/result_data.h"
#include "datalayer/memstore/xml_table_data.h"
#include "datalayer/db/startup.h"
#include "datalayer/persist/index_table.h"
#include "datalayer/persist/table_load.h"
#include "datalayer/persist/table_save.h"
#include "datalayer/sql/query_buffer.h"
#include "datalayer/sql/select_query.h"
#include "datalayer/sql/sql_generators.h"
#include "datalayer/sql/stored_query.h"
#include "datalayer/persist/data_object.h"
#include "datalayer/persist/data_object_persist.h"
#include "datalayer/persist/personality.h"
#include "datalayer/persist/personality_fetch.h"
#include "util/conversions.h"
#include "util/http_date.h"
#include "util/kel_datetime.h"
#include "util/message_queue.h"
#include "util/string_scan.h"
#include "util/string_util.h"
#include "util/vector.h"

/* Passed by address to UnlockObject, so that call gets a real object, not a null pointer; a static
   int starts at zero, so the object has a known value before the call. */
static int probe;

/* The conditions use only literals, nulls and handle 0, so each call needs no setup before it. A C
   compiler checks every argument against the declared parameter types, and each comparison fixes
   the return type the header declares. The && chain stops at the first false condition, so later
   calls are not reached, and the program ends with status 0 only when every call gave the listed
   result. The sizeof test fixes the size of ThreadRecord as a strict C compiler lays it out, and
   PlatformWakeThread(0) must report an invalid handle. */
int main(void) {
    /* Link a few calls so the declarations are checked against the library. */
    return (PlatformSystemMessage(0) != 0 && UnlockObject(&probe) == 2 &&
            CompareStrings("a", "a") == 0 && ParseMonth("Nov") == 10 &&
            HashTableGet(NULL, "a") == NULL && MemPoolIsAncestor(NULL, NULL) == 1 &&
            GetResultSetColumnName(0, NULL) == NULL && GetDataSourceMapEntry(NULL) == NULL &&
            ExecuteQuery(NULL, NULL) == NULL && FindQueryGenerator(NULL) == NULL &&
            GetConnParamsEntry(NULL) == NULL && GetDialectName(9) == NULL &&
            GetHexValue('f') == 15 && ReadMsgFromQueueForProcessing(NULL) == NULL &&
            PlatformWakeThread(0) == FW_ERROR_INVALID_HANDLE && sizeof(ThreadRecord) == 5)
               ? 0
               : 1;
}
