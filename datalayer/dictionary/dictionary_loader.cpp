// The listing "datadictionary.txt" and the walk over each XML file it names.
#include "datalayer/dictionary/dictionary_loader.h"

#include <libxml/xmlreader.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/dictionary/xml_error_log.hpp"
#include "datalayer/dictionary/xml_tag_tree.h"
#include "platform/paths.h"

namespace {

// Opens a path the way the data layer writes them (with '\' separators).
FILE *OpenText(const std::string &path) {
    // The native path is malloc memory released right after fopen. A NULL result is reported to
    // the caller the same way as a file that cannot be opened.
    char *native = PlatformNativePath(path.c_str());
    if (native == nullptr) {
        return nullptr;
    }
    FILE *file = fopen(native, "r");
    free(native);
    return file;
}

// The white-space separated words of a listing, however long.
std::vector<std::string> ReadWords(FILE *file) {
    std::vector<std::string> words;
    std::string word;
    // fgetc returns int so that EOF stays distinct from every byte, and isspace receives a value
    // it accepts.
    for (int c; (c = fgetc(file)) != EOF;) {
        if (isspace(c)) {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        } else {
            word += static_cast<char>(c);
        }
    }
    // A listing that ends without white space still has its last word pending here.
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

// libxml2's own account of a malformed file goes to the data layer's log.
void ReportXmlError(void *path, const char *message, xmlParserSeverities severity,
                    xmlTextReaderLocatorPtr locator) {
    // path is the file name that ParseDataDictFile registered with the handler. Warnings of both
    // kinds go to the debug log and every other severity to the error log.
    int line = xmlTextReaderLocatorLineNumber(locator);
    if (severity == XML_PARSER_SEVERITY_WARNING ||
        severity == XML_PARSER_SEVERITY_VALIDITY_WARNING) {
        LogDebug("%s:%d: %s", static_cast<const char *>(path), line, message);
    } else {
        LogError("%s:%d: %s", static_cast<const char *>(path), line, message);
    }
}

// Standing on a description at the top of the file: moves past its end tag.
// false when the end tag is not there.
bool SkipDescription(xmlTextReaderPtr reader) {
    // An element such as <description/> has no end tag, so there is nothing to skip.
    if (xmlTextReaderIsEmptyElement(reader) == 1) {
        return true;
    }
    int depth = xmlTextReaderDepth(reader);
    // Text and other non-element nodes are passed over. The first end tag must be the
    // description's own, at its depth, and a nested start tag makes the description malformed.
    for (;;) {
        if (xmlTextReaderRead(reader) != 1) {
            return false;
        }
        int type = xmlTextReaderNodeType(reader);
        if (type == XML_READER_TYPE_END_ELEMENT) {
            return xmlTextReaderDepth(reader) == depth;
        }
        if (type == XML_READER_TYPE_ELEMENT) {
            return false;
        }
    }
}

bool IsStartNamed(xmlTextReaderPtr reader, const char *name) {
    const xmlChar *current = xmlTextReaderConstName(reader);
    return xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT && current != nullptr &&
           xmlStrcmp(current, reinterpret_cast<const xmlChar *>(name)) == 0;
}

void LoadListedFiles(const std::vector<std::string> &words, const std::string &prefix,
                     const char *format, const char *directory) {
    for (const std::string &word : words) {
        std::string path;
        if (format == nullptr) {
            path = prefix + word;
        } else {
            // Measures first, then writes into the resized string. The extra byte lets the
            // terminating zero land in the string's own terminator slot. With root "/r" and word
            // "a.xml", "%s/data/%s" gives "/r/data/a.xml".
            int length = snprintf(nullptr, 0, format, directory, word.c_str());
            path.resize(static_cast<size_t>(length));
            snprintf(path.data(), path.size() + 1, format, directory, word.c_str());
        }
        LogDebug("Opening %s\n", path.c_str());
        // Each listed file is loaded in turn. A file that fails only produces log entries and does
        // not stop the rest.
        LoadDataDictFromXMLFile(path.c_str());
    }
}

int LoadAll() {
    LogTrace("\t@@@@@ Inside LoadAllDataDictFiles() @@@@@\n");
    FILE *listing = OpenText("..\\data\\" FW_DATA_DICTIONARY_LISTING);
    // Where the listing was found decides how its entries are resolved: relative to "..\data\" or
    // under the root's data directory.
    bool besideWorkingDirectory = listing != nullptr;
    const char *root = GetQuillonRoot();
    if (listing == nullptr && root != nullptr) {
        std::string fallback = std::string(root) + "/data/" + FW_DATA_DICTIONARY_LISTING;
        LogDebug("Opening %s\n", fallback.c_str());
        listing = OpenText(fallback);
    }
    if (listing == nullptr) {
        LogError("Cannot open DataDictionary File.\n");
        return 0;
    }
    // The listing is read in full and closed before any XML file is loaded.
    std::vector<std::string> words = ReadWords(listing);
    fclose(listing);
    if (besideWorkingDirectory) {
        LoadListedFiles(words, "..\\data\\", nullptr, nullptr);
    } else {
        LoadListedFiles(words, "", "%s/data/%s", root);
    }
    // 1 means the listing was read, even when some listed files failed.
    return 1;
}

int LoadFrom(const char *directory) {
    LogTrace("\t@@@@@ Inside LoadDataDictFiles() @@@@@\n");
    if (directory == nullptr) {
        return 0;
    }
    FILE *listing = OpenText(std::string(directory) + "\\" + FW_DATA_DICTIONARY_LISTING);
    if (listing == nullptr) {
        return 0;
    }
    std::vector<std::string> words = ReadWords(listing);
    fclose(listing);
    LoadListedFiles(words, "", "%s\\%s", directory);
    return 1;
}

}  // namespace

int LoadAllDataDictFiles(void) {
    return fw::Guarded(0, fw::kLogAllocationFailure, LoadAll);
}

int LoadDataDictFiles(const char *directory) {
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] { return LoadFrom(directory); });
}

int LoadDataDictFromXMLFile(const char *path) {
    // Any tag tree left from an earlier parse is discarded before this file is read.
    FreeCurrentXmlTagTree();
    LogTrace("\nInside LoadDataDictFromXMLFile() \n\n");
    if (path == nullptr) {
        return 0;
    }
    return XmlDataParser(path);
}

int XmlDataParser(const char *path) {
    LogTrace("\n Inside XmlDataParser\n");
    ParseDataDictFile(path);
    // Always 1; parse trouble shows only in the log.
    return 1;
}

void ParseDataDictFile(const char *path) {
    if (path == nullptr) {
        return;
    }
    // Messages the XML library writes outside the reader (encoding and I/O
    // trouble) go to the log as well while a file is read.
    fw::xml::ErrorsToLog routed(path);
    char *native = PlatformNativePath(path);
    // Checked first so that a missing file is our one record, not the XML
    // library's complaint on standard error.
    FILE *probe = native != nullptr ? fopen(native, "r") : nullptr;
    xmlTextReaderPtr reader = nullptr;
    if (probe != nullptr) {
        fclose(probe);
        reader = xmlReaderForFile(native, nullptr, XML_PARSE_NONET);
    }
    // A path that could not be converted is recorded as an allocation failure, although it is also
    // logged below as a file that cannot be opened.
    if (native == nullptr) {
        fw::NoteAllocationFailure();
    }
    free(native);
    if (reader == nullptr) {
        LogError("Unable to open %s\n", path);
        return;
    }
    xmlTextReaderSetErrorHandler(reader, ReportXmlError, const_cast<char *>(path));
    // The first node read is passed over, so the root element of a file that starts with it is
    // never tested as a table or description.
    int result = xmlTextReaderRead(reader);
    if (result == 1) {
        result = xmlTextReaderRead(reader);
    }
    while (result == 1) {
        if (IsStartNamed(reader, "table")) {
            // The tag tree is loaded only when ParseTableTag succeeds, and it is freed either way
            // so the next table starts from an empty tree.
            if (ParseTableTag(reader)) {
                LoadTableDefnFromTagTree();
            }
            FreeCurrentXmlTagTree();
        } else if (IsStartNamed(reader, "description") && !SkipDescription(reader)) {
            LogError("\nNo Description end tag\n");
            // -1 ends the walk and ensures the failure message below is logged.
            result = -1;
            break;
        }
        result = xmlTextReaderRead(reader);
    }
    xmlFreeTextReader(reader);
    // 0 is a clean end of the document. -1, from the reader or the description break, logs the
    // failure.
    if (result != 0) {
        LogError("%s : failed to parse\n", path);
    }
}
