// Patches end to end, run by the patch runner with our box module: what the boxes say about
// themselves, errors on the console, every style of wrapping, feedback, and the main example.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace {

// Runs the patch text in a scratch folder (the module linked in as kvd_boxes.so) and answers
// the console lines; `env` goes before the command.
std::vector<std::string> run(kvdsupport::Scratch &dir, const std::string &patch, const std::string &env = "") {
    // Prepares the scratch folder, runs the patch there through a shell and splits what comes back
    // into lines. Because of the fixed file names, a second call with the same folder overwrites
    // test.zpat and keeps the link.
    std::filesystem::path module = dir.path("kvd_boxes.so");
    // create_symlink throws when the name already exists, so the link is made on the first run in
    // a folder and reused after that.
    if (!std::filesystem::exists(module)) std::filesystem::create_symlink(KVD_BOX_MODULE, module);
    dir.put("test.zpat", "module kvd_boxes.so ;\n" + patch);
    // The cd makes relative names in a patch, such as out/korvid_image.kdm, land in the scratch
    // folder. `env` stands after the && and so applies to the runner alone. 2>&1 is needed because
    // popen reads standard output, and the error lines are checked too.
    std::string cmd = "cd '" + dir.dir() + "' && " + env + " '" + ZAV_RUNNER + "' test.zpat 2>&1";
    FILE *f = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    // feof turns true after a read has hit the end, so the last pass may read 0 bytes; the `if`
    // then appends nothing. A null `f` ends the loop at once.
    while (f && !feof(f))
        if (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    if (f) {
        // pclose gives the wait status, which is 0 when the runner exits with 0. Patches that post
        // errors go through here too, so an error on the console must not change the exit code.
        EXPECT_EQ(pclose(f), 0);
    }
    std::vector<std::string> lines;
    std::istringstream in(out);
    // getline drops the newline, keeps a last line that lacks one, and yields nothing for empty
    // output. The feedback test relies on this when it checks the number of lines.
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Compares whole lines, so an expected text must carry its prefix and any trailing space.
bool has(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Counts lines that contain the text, not occurrences: a line holding it twice counts once.
long count_of(const std::vector<std::string> &lines, const std::string &part) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.find(part) != std::string::npos; });
}

}  // namespace

TEST(Patches, AnOperatorBoxDescribesItself) {
    kvdsupport::Scratch dir("kvd_patch_");
    // Outlet 1 of box a is its dumpout, as the last assist line confirms. What it answers
    // therefore comes back through box s with the prefix "state: ", while the assist lines carry
    // no such prefix.
    auto lines = run(dir,
                     "box a kvd.op 4 char 320 240 ; box s print state ; connect a 1 s 0 ;\n"
                     "send a 0 getattributes ; send a 0 getstate ; send a 0 summary ;\n"
                     "assist a inlet 1 ; assist a outlet 0 ; assist a outlet 1 ;");
    EXPECT_TRUE(has(lines, "state: attributes outputmode adapt in2_name in2_type in2_dim in2_planecount out_name "
                           "type dim planecount op"));
    // The box arguments come back as attributes: 4 as planecount, char as type and 320 240 as dim.
    // No operator was given, so op reads "pass".
    for (const char *l : {"state: adapt 0", "state: dim 320 240", "state: planecount 4", "state: type char",
                          "state: op pass", "state: summary kvd_attribute dim get 1 set 1 int array 32",
                          "state: summary kvd_attribute outputmode get 1 set 1 int", "state: summary objectname kvd.op",
                          "assist a inlet 1: (matrix) in2", "assist a outlet 0: (matrix) out",
                          "assist a outlet 1: dumpout"})
        EXPECT_TRUE(has(lines, l)) << l;
}

TEST(Patches, ErrorsNameTheBox) {
    kvdsupport::Scratch dir("kvd_patch_");
    // Three mistakes: a matrix name that does not exist, a long matrix sent into a float32
    // operator, and an attribute argument the class does not have. Box p listens to f, so a result
    // sent in spite of the mismatch would show up as a "print:" line.
    auto lines = run(dir,
                     "box a kvd.op ; send a 0 kvd_matrix nosuch ;\n"
                     "box f kvd.op 1 float32 4 4 ; box m kvd.matrix lm 1 long 4 4 ; box p print ;\n"
                     "connect m 0 f 0 ; connect f 0 p 0 ; send m 0 bang ;\n"
                     "box z kvd.op @nosuch 1 ;");
    EXPECT_TRUE(has(lines, "error: kvd.op: matrix unknown (box a)"));
    EXPECT_TRUE(has(lines, "error: kvd.op: mismatch type (box f)"));
    // Posted while the box is being made, before it sits in the patcher.
    EXPECT_TRUE(has(lines, "error: kvd.op: \"nosuch\" is not a valid attribute argument"));
    EXPECT_EQ(count_of(lines, "print:"), 0);  // nothing was sent
}

TEST(Patches, EveryStyleOfWrappingRunsTheOperator) {
    kvdsupport::Scratch dir("kvd_patch_");
    // Both sources are 1 char 2 2 and stay connected to all the operators added below. A cell of
    // pa holds 3 and one of pb holds 4.
    std::string patch = "box a kvd.matrix pa 1 char 2 2 ; box b kvd.matrix pb 1 char 2 2 ; box show print ;\n"
                        "send a 0 setall 3 ; send b 0 setall 4 ;\n";
    for (const char *cls : {"kvd.op", "kvdtest.op.old", "kvdtest.op.object"}) {
        // The patch text grows with each round, so its length gives an id that no earlier round
        // has used.
        std::string id = std::string("o") + std::to_string(patch.size());
        // b is banged before a, so the right operand is already there when the left one reaches
        // inlet 0. Later rounds bang the earlier operators again, but getcell goes to the new
        // result box alone, so each round adds one "got:" line.
        patch += std::string("box ") + id + " " + cls + " @op + ; box " + id + "r kvd.matrix " + id + "r 1 char 2 2 ;\n" +
                 "connect a 0 " + id + " 0 ; connect b 0 " + id + " 1 ; connect " + id + " 0 " + id + "r 0 ;\n" +
                 "connect " + id + " 1 show 0 ;\n" + "send b 0 bang ; send a 0 bang ; send " + id +
                 " 0 getattributes ;\n" + "box " + id + "g print got ; connect " + id + "r 1 " + id + "g 0 ;\n" +
                 "send " + id + "r 0 getcell 1 1 ;\n";
    }
    auto lines = run(dir, patch);
    EXPECT_EQ(count_of(lines, "print: attributes outputmode adapt in2_name in2_type in2_dim in2_planecount out_name "
                              "type dim planecount op"),
              3);
    // 3 + 4 in each style.
    EXPECT_EQ(count_of(lines, "got: cell 7"), 3) << ::testing::PrintToString(lines);
}

TEST(Patches, AVariableBox) {
    kvdsupport::Scratch dir("kvd_patch_");
    // Made with 3 inputs and 2 outputs, the box has its dumpout at outlet 2, where s is connected.
    // After "outputs 3" the dumpout is outlet 3. The closing x_y message has no expected line; the
    // exit status checked in run covers it.
    auto lines = run(dir,
                     "box v kvdtest.vop 3 2 ; box s print said ; connect v 2 s 0 ;\n"
                     "send v 0 in2_type long ; send v 0 getin2_type ; send v 0 in2_name shared ;\n"
                     "send v 0 getin2_name ; send v 0 outputs 3 ; assist v outlet 3 ; assist v inlet 2 ;\n"
                     "send v 0 inputs 1 ; assist v inlet 1 ; send v 0 x_y 1 ;");
    // After "inputs 1" there is no inlet 1 left to describe, so its assist line ends in a bare
    // space, which the whole-line comparison needs.
    for (const char *l : {"said: type long", "said: name shared", "assist v outlet 3: dumpout",
                          "assist v inlet 2: (matrix) in3", "assist v inlet 1: "})
        EXPECT_TRUE(has(lines, l)) << l << "\n" << ::testing::PrintToString(lines);
}

TEST(Patches, FeedbackEndsWithOneErrorAndTheBoxGoesOn) {
    kvdsupport::Scratch dir("kvd_patch_");
    // fb feeds its own inlet, so one bang must end in one error. With the loop cut, a bang to fb
    // has to send a matrix again. m is then disconnected from fb, since the bang meant for px
    // would otherwise run fb too and add another "out:" line.
    auto lines = run(dir,
                     "box m kvd.matrix fm 4 char 2 2 ;\n"
                     "box fb kvd.op ; connect fb 0 fb 0 ; connect m 0 fb 0 ; send m 0 bang ;\n"
                     "disconnect fb 0 fb 0 ; box out print out ; connect fb 0 out 0 ; send fb 0 bang ;\n"
                     "disconnect m 0 fb 0 ;\n"
                     "box px kvdtest.proc ; connect px 0 px 0 ; connect m 0 px 0 ; send m 0 bang ;");
    EXPECT_EQ(count_of(lines, "error: kvd.op: stack overflow (box fb)"), 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(count_of(lines, "error: kvdtest.proc: stack overflow (box px)"), 1);
    EXPECT_EQ(count_of(lines, "input 1 went"), 0);
    EXPECT_EQ(count_of(lines, "out: kvd_matrix"), 1);
    // Two errors and one "out:" line make 3. Any repeated error or stray output would raise the
    // total.
    EXPECT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
}

TEST(Patches, TheMainExampleWritesWhatTheLibraryExampleWrites) {
    kvdsupport::Scratch dir("kvd_patch_");
    std::ifstream in(std::string(KVD_SOURCE_DIR) + "/examples/korvid_image.zpat");
    std::string patch((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The module is the one built with these tests.
    patch = std::regex_replace(patch, std::regex("module [^;]*;"), "");
    // The example writes to out/ relative to the folder the runner works in, so that folder is
    // made in the scratch folder first.
    std::filesystem::create_directories(dir.path("out"));
    // The search path lets the example find its files although the patch text runs from the
    // scratch folder.
    auto lines = run(dir, patch, std::string("ZAV_SEARCH_PATH='") + KVD_SOURCE_DIR + "/examples'");
    EXPECT_TRUE(has(lines, "matrix: kvd_matrix swapped")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has(lines, "answer: write out/korvid_image.kdm 1"));
    EXPECT_TRUE(has(lines, "answer: exportimage out/korvid_image.png 1"));
    // The library's own example works on the sample image and writes under lib/, giving the files
    // that the patch's results are compared with.
    std::string cmd = std::string("'") + KVD_EXAMPLE_IMAGE + "' '" + KVD_SOURCE_DIR + "/examples/korvid_sample.png' '" +
                      dir.path("lib") + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string patched = dir.get("out/korvid_image.kdm"), library = dir.get("lib/korvid_image.kdm");
    // Two empty strings would compare equal, so the patch's file must have content for the next
    // check to mean anything.
    EXPECT_FALSE(patched.empty());
    // EXPECT_TRUE with == keeps the binary contents out of the failure message, where EXPECT_EQ
    // would print them.
    EXPECT_TRUE(patched == library);
    EXPECT_TRUE(dir.get("out/korvid_image.png") == dir.get("lib/korvid_image.png"));
}
