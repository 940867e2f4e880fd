// XML reading and writing against their baselines in the same run: "read_buffer" against expat
// parsing the same bytes without handlers, "write" against one fwrite of the same text into the
// same folder, and a 10 MB text against a 1 MB one.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_xml.h"

namespace {

// About 10 MB shaped like a preset: "attribute" elements, some text, comments, CDATA and
// non-ASCII characters.
const std::string &preset_text() {
    // Times an XML document object reading generated text and writing itself to disk, each beside
    // a plain baseline. Reading makes a new document for each pass, with creation and freeing off
    // the clock, while writing reuses one document filled beforehand. The fwrite baseline first
    // lets the library write its file, loads those bytes back and then times writing them out
    // again. Output files go into one temporary folder, made on first use.
    static const std::string text = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n\n<qlbobject class=\"kvd.bench\">\n";
        for (int i = 0; i < 200000; i++) {
            // The literal is split before the "e" because a hex escape takes in all hex digits
            // that follow, and "e" is one.
            s += "\t<attribute name=\"attr" + std::to_string(i) + "\" value=\"" + std::to_string(i % 997) +
                 " 2.5 caf\xC3\xA9 gr\xC3\xBC\xC3\x9F" "e\" />\n";
            // Over 200000 passes this gives 2000 comments, and the next two lines give 800 notes
            // and 400 CDATA sections.
            if (i % 100 == 0) s += "\t<!-- group " + std::to_string(i) + " -->\n";
            if (i % 250 == 0) s += "\t<note>text of note \xE2\x80\xA2 " + std::to_string(i) + "</note>\n";
            if (i % 500 == 0) s += "\t<![CDATA[raw <data> " + std::to_string(i) + "]]>\n";
        }
        s += "</qlbobject>\n";
        return s;
    }();
    return text;
}

std::string lines_text(long lines) {
    std::string s = "<r>\n";
    for (long i = 0; i < lines; i++) s += "a line of text with some words in it, number " + std::to_string(i) + "\n";
    return s + "</r>\n";
}

const std::string &folder() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/kvd_bench_xml_XXXXXX";
        const char *d = mkdtemp(tmpl);
        // mkdtemp fills in the X characters in place, so the template must be a writable array. It
        // returns null on failure, and then /tmp itself is used.
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

void BM_ExpatParse(benchmark::State &state) {
    const std::string &text = preset_text();
    for (auto _ : state) {
        XML_Parser p = XML_ParserCreate(nullptr);
        // The last argument marks this as the final piece of input. A parser that has finished
        // cannot simply take another document, so a new one is made for each pass and its cost is
        // part of the time.
        benchmark::DoNotOptimize(XML_Parse(p, text.data(), int(text.size()), 1));
        XML_ParserFree(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void read_into_empty(benchmark::State &state, const std::string &text) {
    initialize();
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh document means no pass has to deal with nodes left by the one before.
        kvd_xml_document *doc = kvd_xml_document_new(nullptr, 0, nullptr);
        state.ResumeTiming();
        benchmark::DoNotOptimize(kvd_xml_document_read_buffer(doc, text.c_str()));
        state.PauseTiming();
        kvd_object_free(doc);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_ReadBuffer(benchmark::State &state) { read_into_empty(state, preset_text()); }

void BM_ReadLines(benchmark::State &state) {
    const std::string text = lines_text(state.range(0));
    read_into_empty(state, text);
}

void BM_Fwrite(benchmark::State &state) {
    initialize();
    kvd_xml_document *doc = kvd_xml_document_new(nullptr, 0, nullptr);
    kvd_xml_document_read_buffer(doc, preset_text().c_str());
    const std::string path = folder() + "/written.xml";
    zav_atom a;
    atom_setsym(&a, gensym(path.c_str()));
    // This must run before the file is opened below, since it produces the bytes the baseline
    // uses.
    kvd_xml_document_write(doc, gensym("write"), 1, &a);
    kvd_object_free(doc);
    // The same text the writer produced.
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[1 << 16];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    const std::string out = folder() + "/fwrite.xml";
    for (auto _ : state) {
        // Mode "wb" empties the file on each pass. Closing belongs in the timed part because stdio
        // may hold bytes back until then.
        FILE *f = std::fopen(out.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_Write(benchmark::State &state) {
    initialize();
    kvd_xml_document *doc = kvd_xml_document_new(nullptr, 0, nullptr);
    kvd_xml_document_read_buffer(doc, preset_text().c_str());
    kvd_xml_document_createheader(doc, gensym("utf-8"));
    const std::string path = folder() + "/written.xml";
    zav_atom a;
    atom_setsym(&a, gensym(path.c_str()));
    for (auto _ : state) kvd_xml_document_write(doc, gensym("write"), 1, &a);
    kvd_object_free(doc);
}

BENCHMARK(BM_ExpatParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);
// A line is about 51 bytes, so 20000 lines make about 1 MB and 200000 about 10 MB. Comparing the
// two shows how reading time grows with length.
BENCHMARK(BM_ReadLines)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
