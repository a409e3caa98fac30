/*
 * Sends libxml2's generic error messages to LogError while an ErrorsToLog lives, then restores the
 * earlier handler. Each message is cut to 1024 bytes and follows the document name, which is
 * passed through as the callback context and must outlive the object.
 */
#include "datalayer/dictionary/xml_error_log.hpp"

#include <libxml/globals.h>

#include <cstdarg>
#include <cstdio>

#include "agent/log.h"

namespace fw::xml {

namespace {

void ReportGenericXmlError(void *documentName, const char *format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    LogError("%s : %s", static_cast<const char *>(documentName), message);
}

}  // namespace

ErrorsToLog::ErrorsToLog(const char *documentName)
    : savedHandler_(xmlGenericError), savedContext_(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(const_cast<char *>(documentName), ReportGenericXmlError);
}

ErrorsToLog::~ErrorsToLog() {
    xmlSetGenericErrorFunc(savedContext_, savedHandler_);
}

}  // namespace fw::xml
