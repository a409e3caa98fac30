// xml_error_log.hpp - libxml2's own messages about a document go to the data
// layer's log instead of standard error. Not part of the public API.
#ifndef FW_DATALAYER_DICTIONARY_XML_ERROR_LOG_HPP
#define FW_DATALAYER_DICTIONARY_XML_ERROR_LOG_HPP

#include <libxml/xmlerror.h>

namespace fw::xml {

// Routes the messages the XML library writes while this object lives (on
// the calling thread: libxml2 keeps the handler per thread) to LogError,
// each after the name of the document, and restores the handler the host
// had.
class ErrorsToLog {
  public:
    explicit ErrorsToLog(const char *documentName);
    ~ErrorsToLog();
    ErrorsToLog(const ErrorsToLog &) = delete;
    ErrorsToLog &operator=(const ErrorsToLog &) = delete;

  private:
    xmlGenericErrorFunc savedHandler_;
    void *savedContext_;
};

}  // namespace fw::xml

#endif
