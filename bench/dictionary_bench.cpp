// Loading one table of many columns from a data dictionary file, beside a
// bare pass of libxml2's text reader over the same file: the ratio stays flat
// from 10 000 to 160 000 columns when loading grows with the file.
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/ratio_main.hpp"
#include "datalayer/dictionary/dictionary_loader.h"
#include "datalayer/dictionary/table_registry.h"

namespace {

// A file of one table with the given number of INTEGER columns; removed when
// the benchmark ends.
class WideTableFile {
  public:
    explicit WideTableFile(int64_t columns) {
        char name[] = "/tmp/fw-dictionary-bench-XXXXXX";
        int fd = mkstemp(name);
        path_ = name;
        std::string text =
            "<?xml version=\"1.0\"?>\n<data-dictionary><table name=\"WIDE\"><columns>";
        for (int64_t i = 0; i < columns; ++i) {
            text += "<column name=\"C" + std::to_string(i) +
                    "\"><data-type>INTEGER</data-type><nullable>true</nullable></column>";
        }
        text += "</columns></table></data-dictionary>\n";
        if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            abort();
        }
        close(fd);
    }
    ~WideTableFile() { unlink(path_.c_str()); }
    const char *path() const { return path_.c_str(); }

  private:
    std::string path_;
};

void BM_LoadDictionary(benchmark::State &state) {
    WideTableFile file(state.range(0));
    InitTableDefnList();
    for (auto _ : state) {
        LoadDataDictFromXMLFile(file.path());
        state.PauseTiming();
        if (GetTableDefn("WIDE") == nullptr) {
            state.SkipWithError("the table was not loaded");
        }
        FreeTableDefnList();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadDictionary)->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

void BM_ReadWithLibxml2(benchmark::State &state) {
    WideTableFile file(state.range(0));
    for (auto _ : state) {
        xmlTextReaderPtr reader = xmlReaderForFile(file.path(), nullptr, XML_PARSE_NONET);
        int nodes = 0;
        while (xmlTextReaderRead(reader) == 1) {
            benchmark::DoNotOptimize(xmlTextReaderConstName(reader));
            ++nodes;
        }
        xmlFreeTextReader(reader);
        benchmark::DoNotOptimize(nodes);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadWithLibxml2)->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

FW_BENCH_RATIO("BM_LoadDictionary/10000", "BM_ReadWithLibxml2/10000");
FW_BENCH_RATIO("BM_LoadDictionary/40000", "BM_ReadWithLibxml2/40000");
FW_BENCH_RATIO("BM_LoadDictionary/160000", "BM_ReadWithLibxml2/160000");

}  // namespace

FW_BENCH_MAIN()
