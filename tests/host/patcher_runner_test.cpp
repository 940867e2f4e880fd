// The patch runner: a patch file run by zav makes boxes, connects them, sends messages and prints
// the console; what it cannot run is reported with its line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace {

struct RunResult {
    int status;
    std::vector<std::string> lines;
};

// Runs zav on a patch and waits for it to end. The status is the exit code, or -1 when the command
// couldn't be started or didn't exit normally.
RunResult run_zav(const std::string &patch) {
    RunResult r{-1, {}};
    // The quotes keep a path with spaces in one piece, and 2>&1 puts errors into the same pipe, so
    // they are among the lines too.
    std::string cmd = std::string("'") + ZAV_RUNNER + "' '" + patch + "' 2>&1";
    FILE *f = popen(cmd.c_str(), "r");
    if (!f) return r;
    std::string out;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    // The output is read to its end before this, so the child is not held up by a full pipe while
    // pclose waits for it.
    int st = pclose(f);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) r.lines.push_back(line);
    return r;
}

}  // namespace

TEST(PatchRunner, RunsAPatchAndPrintsTheConsole) {
    kvdsupport::Scratch dir("zav_runner_");
    // The link lies beside the patch, so the patch can name the module without a path wherever the
    // test runs.
    std::filesystem::create_symlink(ZAV_TEST_MODULE, dir.path("boxes.so"));
    dir.put("counting.zpat",
            "module boxes.so ;\n"
            "box t tally ; box p print ;\n"
            "connect t 0 p 0 ;\n"
            "send t 0 bang ; send t 0 bang ;\n"
            "send t 0 int 10 ; send t 0 bang ;\n"
            "box q print\n"
            "  queued ;\n"  // a message may run over lines
            "connect t 0 q 0 ;\n"
            "schedsend t 0 bang ;\n"
            "advance 10 ; drain ;\n"
            "send p 0 \"two words\" 3 2.5 ;\n"
            "assist t outlet 0 ;\n"
            "box c capture ; connect c 0 c 0 ;\n"
            "send c 0 loop ;\n"
            "box x nosuch 1 ;\n"
            "connect t 0 p 1 ;\n"
            "bogus 1 2 ;\n"
            "send zz 0 bang ;\n"
            "send t 0 foo ;\n"
            "delete t ; send t 0 bang ;\n");
    RunResult r = run_zav(dir.path("counting.zpat"));
    // Errors in the patch do not change the exit code.
    EXPECT_EQ(r.status, 0);
    // The count goes 1, 2, is set to 10 without output, then 11. The scheduled bang makes 12,
    // which appears twice because q was connected by then.
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "print: 1",
                           "print: 2",
                           "print: 11",
                           "print: 12",
                           "queued: 12",
                           "print: \"two words\" 3 2.5",
                           "assist t outlet 0: the count",
                           "error: capture: stack overflow (box c)",
                           "error: box x: no class \"nosuch\"",
                           "error: connect t 0 p 1: p has no inlet 1",
                           "error: patch line 17: cannot be read: \"bogus 1 2\"",
                           "error: patch line 18: no box \"zz\"",
                           "error: tally: doesn't understand \"foo\" (box t)",
                           "error: patch line 20: no box \"t\"",
                       }));
}

TEST(PatchRunner, ReportsWhatItCannotLoadOrRead) {
    kvdsupport::Scratch dir("zav_runner_");
    dir.put("bad.zpat", "module nothing_here.so ;\nbox p print ; send p 0 still running ;\n");
    RunResult r = run_zav(dir.path("bad.zpat"));
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.lines.size(), 2u);
    // Only the start is compared, since the reason that follows comes from the system's loader.
    EXPECT_EQ(r.lines[0].rfind("error: patch line 1: can't load module nothing_here.so: ", 0), 0u) << r.lines[0];
    EXPECT_EQ(r.lines[1], "print: still running");
    RunResult missing = run_zav(dir.path("absent.zpat"));
    // A patch that can't be read at all gives 2, unlike one that merely has lines that fail.
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.lines, std::vector<std::string>{"zav: can't read " + dir.path("absent.zpat")});
}
