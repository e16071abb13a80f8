// SPDX-License-Identifier: GPL-3.0-or-later
// The XML libraries Debian ships, on the XML form of the 500,000-record catalogue: each
// reads every rom's name, size, crc and date, as the catalogue reader does, and nothing
// more. expat and libxml2's reader stream the file in 1 MiB pieces; pugixml parses the file
// held in memory into its tree. What decided the reader's library (docs/benchmarks.md).
#include "catalogue/DatFormat.h"
#include "catalogue/DatReader.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/xmlreader.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int Games = 20000;
constexpr int FilesPerGame = 25;

// The catalogue as an XML datafile, made once.
const std::string& XmlPath() {
    // Kept for the next run, so that a run of one library alone measures its peak resident
    // size rather than the writing's (--benchmark_filter=BM_Expat and so on).
    static struct File {
        std::string path =
            (std::filesystem::temp_directory_path() / "qm-bench-xmlparsers.xml").string();
        File() {
            if (std::filesystem::exists(path))
                return;
            qm::DatCatalog catalog;
            catalog.header.name = "Bench";
            uint32_t state = 12345;
            auto next = [&state] { return state = state * 1664525u + 1013904223u; };
            for (int g = 0; g < Games; ++g) {
                catalog.games[g].name = "Example Game " + std::to_string(g) + " (1990).zip";
                for (int f = 0; f < FilesPerGame; ++f) {
                    char crc[9];
                    std::snprintf(crc, sizeof crc, "%08x", next());
                    catalog.AddFileRecord((f % 4 == 0 ? "DATA\\SOUND\\FILE" : "FILE") +
                                              std::to_string(f) + (f % 3 ? ".DAT" : ".EXE"),
                                          static_cast<int32_t>(next() % 2000000),
                                          0x21000000 + next() % 0xffffff, crc, g, f);
                }
                catalog.games[g].fileCount = FilesPerGame;
                ++catalog.gameCount;
            }
            std::ofstream(path, std::ios::binary)
                << qm::DatCatalogText(qm::DatFormat::Xml, catalog);
        }
    } file;
    return file.path;
}

long MaxRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// What each reader hands on: the attributes' bytes, so that none is left unread.
struct Sink {
    size_t roms = 0, bytes = 0;
    void Rom(const char* name, const char* size, const char* crc, const char* date) {
        ++roms;
        for (const char* text : {name, size, crc, date})
            bytes += text ? std::strlen(text) : 0;
    }
};

void Finish(benchmark::State& state, const Sink& sink, long rssBefore) {
    state.counters["roms"] = static_cast<double>(sink.roms);
    // The peak only grows: what a repetition after the first adds says nothing.
    static double firstDelta = -1;
    if (firstDelta < 0)
        firstDelta = static_cast<double>(MaxRssKiB() - rssBefore) / 1024;
    state.counters["peak_rss_delta_MiB"] = firstDelta;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(XmlPath())));
    if (sink.roms != static_cast<size_t>(Games) * FilesPerGame)
        state.SkipWithError("not every rom was read");
}

void BM_Expat(benchmark::State& state) {
    const std::string& path = XmlPath();
    const long rss = MaxRssKiB();
    Sink sink;
    for (auto _ : state) {
        sink = Sink();
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &sink);
        XML_SetElementHandler(
            parser,
            [](void* data, const char* element, const char** attributes) {
                if (std::strcmp(element, "rom") != 0)
                    return;
                const char *name = nullptr, *size = nullptr, *crc = nullptr, *date = nullptr;
                for (const char** a = attributes; *a; a += 2) {
                    if (!std::strcmp(a[0], "name"))
                        name = a[1];
                    else if (!std::strcmp(a[0], "size"))
                        size = a[1];
                    else if (!std::strcmp(a[0], "crc"))
                        crc = a[1];
                    else if (!std::strcmp(a[0], "date"))
                        date = a[1];
                }
                static_cast<Sink*>(data)->Rom(name, size, crc, date);
            },
            [](void*, const char*) {});
        FILE* in = std::fopen(path.c_str(), "rb");
        for (;;) {
            void* buffer = XML_GetBuffer(parser, 1 << 20);
            const size_t got = std::fread(buffer, 1, 1 << 20, in);
            if (XML_ParseBuffer(parser, static_cast<int>(got), got == 0) != XML_STATUS_OK ||
                got == 0)
                break;
        }
        std::fclose(in);
        XML_ParserFree(parser);
    }
    Finish(state, sink, rss);
}

void BM_Libxml2Reader(benchmark::State& state) {
    const std::string& path = XmlPath();
    const long rss = MaxRssKiB();
    Sink sink;
    for (auto _ : state) {
        sink = Sink();
        xmlTextReaderPtr reader = xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET);
        while (xmlTextReaderRead(reader) == 1) {
            if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT ||
                !xmlStrEqual(xmlTextReaderConstLocalName(reader), BAD_CAST "rom"))
                continue;
            xmlChar* values[4] = {xmlTextReaderGetAttribute(reader, BAD_CAST "name"),
                                  xmlTextReaderGetAttribute(reader, BAD_CAST "size"),
                                  xmlTextReaderGetAttribute(reader, BAD_CAST "crc"),
                                  xmlTextReaderGetAttribute(reader, BAD_CAST "date")};
            sink.Rom(reinterpret_cast<char*>(values[0]), reinterpret_cast<char*>(values[1]),
                     reinterpret_cast<char*>(values[2]), reinterpret_cast<char*>(values[3]));
            for (xmlChar* value : values)
                xmlFree(value);
        }
        xmlFreeTextReader(reader);
    }
    Finish(state, sink, rss);
}

void BM_Pugixml(benchmark::State& state) {
    const std::string& path = XmlPath();
    const long rss = MaxRssKiB();
    Sink sink;
    for (auto _ : state) {
        sink = Sink();
        pugi::xml_document document;
        if (!document.load_file(path.c_str()))
            break;
        for (pugi::xml_node game : document.child("datafile").children("game"))
            for (pugi::xml_node rom : game.children("rom"))
                sink.Rom(rom.attribute("name").value(), rom.attribute("size").value(),
                         rom.attribute("crc").value(), rom.attribute("date").value());
    }
    Finish(state, sink, rss);
}

// Each in a process of its own, so that the peak resident sizes stay apart
// (--benchmark_filter=BM_Expat and so on).
BENCHMARK(BM_Expat)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(BM_Libxml2Reader)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(BM_Pugixml)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);

} // namespace

BENCHMARK_MAIN();
