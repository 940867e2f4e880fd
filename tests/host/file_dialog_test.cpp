// Headless dialogs: cancelled unless an answer is scripted.
#include <cstring>

#include "file_testutil.h"

using filetest::Scratch;

namespace {

// Checks what the file dialogs return when no user is there to answer. A test queues answers, and
// each open, save or folder dialog then takes the oldest one; 0 means accepted, and 1 is the
// result for a cancelled dialog. The queue and the dialog key are shared by the whole process, so
// the fixture clears the queue around each test and resets the key after it.
const zav_fourcc kKdm = ZAV_FOURCC('K', 'v', 'D', '!');
const zav_fourcc kJpeg = ZAV_FOURCC('J', 'P', 'E', 'G');

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override { zav_dialog_script_clear(); }
    void TearDown() override {
        zav_dialog_script_clear();
        dialog_setkey(0);
    }
    Scratch s;
};

TEST_F(Dialogs, CancelledWhenNothingIsScripted) {
    // These starting values would show any write, because a cancelled dialog must leave all its
    // outputs alone.
    char name[ZAV_MAX_FILENAME_CHARS] = "untouched";
    short path = 77;
    zav_fourcc type = 5;
    EXPECT_EQ(open_dialog(name, &path, &type, nullptr, 0), 1);
    EXPECT_EQ(saveasdialog_extended(name, &path, &type, &kKdm, 1), 1);
    EXPECT_EQ(getfolder(&path), 1);
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(path, 77);
    EXPECT_EQ(type, 5u);
    zav_dialog_record r;
    zav_dialog_last(&r);
    EXPECT_EQ(r.kind, ZAV_DIALOG_FOLDER);
    // Cancelled dialogs are counted too: one open, one save and one folder.
    EXPECT_EQ(r.count, 3);
}

TEST_F(Dialogs, ScriptedAnswersAreUsedInOrder) {
    short dir = s.id();
    zav_dialog_script_next(0, "first.kdm", dir, 0);
    // A full path needs no folder id, so 0 is passed. The type is also 0 and is then worked out
    // from the .png extension.
    zav_dialog_script_next(0, s.path("second.png").c_str(), 0, 0);
    zav_dialog_script_next(7, nullptr, 0, 0);

    char name[ZAV_MAX_FILENAME_CHARS] = "";
    short path = 0;
    zav_fourcc type = 0;
    ASSERT_EQ(open_dialog(name, &path, &type, &kKdm, 1), 0);
    EXPECT_STREQ(name, "first.kdm");
    EXPECT_EQ(path, dir);
    EXPECT_EQ(type, kKdm);
    // A full path is split into its folder and name.
    ASSERT_EQ(open_dialog(name, &path, &type, nullptr, 0), 0);
    EXPECT_STREQ(name, "second.png");
    EXPECT_EQ(path, dir);
    EXPECT_EQ(type, ZAV_FOURCC('P', 'N', 'G', ' '));
    // A scripted nonzero result is the dialog's answer.
    EXPECT_EQ(open_dialog(name, &path, &type, nullptr, 0), 7);
    // The three answers are used up, so this fourth call is cancelled again.
    EXPECT_EQ(open_dialog(name, &path, &type, nullptr, 0), 1);
}

TEST_F(Dialogs, SaveDialogRecordsWhatItOffered) {
    short dir = s.id();
    dialog_setkey(ZAV_FOURCC('e', 'x', 'p', 'i'));
    zav_dialog_script_next(0, "chosen", dir, 0);
    char name[ZAV_MAX_FILENAME_CHARS] = "export";
    short path = 0;
    zav_fourcc type = 0;
    ASSERT_EQ(saveasdialog_extended(name, &path, &type, &kJpeg, 1), 0);
    EXPECT_STREQ(name, "chosen");
    EXPECT_EQ(type, kJpeg);  // the offered type when the answer gives none

    zav_dialog_record r;
    zav_dialog_last(&r);
    EXPECT_EQ(r.kind, ZAV_DIALOG_SAVE);
    // The record keeps the name the caller proposed, not the scripted answer "chosen".
    EXPECT_STREQ(r.name, "export");
    ASSERT_EQ(r.ntypes, 1);
    EXPECT_EQ(r.types[0], kJpeg);
    EXPECT_EQ(r.key, long(ZAV_FOURCC('e', 'x', 'p', 'i')));

    // A type given with the answer wins over both the .bin extension and the offered JPEG type.
    zav_dialog_script_next(0, "typed.bin", dir, kKdm);
    ASSERT_EQ(saveasdialog_extended(name, &path, &type, &kJpeg, 1), 0);
    EXPECT_EQ(type, kKdm);
}

TEST_F(Dialogs, UnusableAnswersCountAsCancelled) {
    s.mkdir("sub");
    char name[ZAV_MAX_FILENAME_CHARS] = "keep";
    short path = 1;
    // Four ways to be unusable: a name that climbs out of its folder, an unknown folder id, a full
    // path whose folder is missing, and an empty name.
    zav_dialog_script_next(0, "../escape.txt", s.id("sub"), 0);
    zav_dialog_script_next(0, "x.txt", -30000, 0);
    zav_dialog_script_next(0, s.path("nofolder/x.txt").c_str(), 0, 0);
    zav_dialog_script_next(0, "", s.id(), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(open_dialog(name, &path, nullptr, nullptr, 0), 1) << i;
    EXPECT_STREQ(name, "keep");
    EXPECT_EQ(path, 1);
}

TEST_F(Dialogs, GetfolderByIdOrFullPath) {
    s.mkdir("f");
    short path = 0;
    zav_dialog_script_next(0, nullptr, s.id("f"), 0);
    zav_dialog_script_next(0, s.path("f").c_str(), 0, 0);
    zav_dialog_script_next(0, s.path("nothere").c_str(), 0, 0);
    ASSERT_EQ(getfolder(&path), 0);
    EXPECT_EQ(path, s.id("f"));
    // Reset so that the second call cannot pass on the value left by the first.
    path = 0;
    ASSERT_EQ(getfolder(&path), 0);
    EXPECT_EQ(path, s.id("f"));
    EXPECT_EQ(getfolder(&path), 1);
}

TEST_F(Dialogs, ClearDropsQueuedAnswers) {
    zav_dialog_script_next(0, "x.txt", s.id(), 0);
    zav_dialog_script_clear();
    char name[ZAV_MAX_FILENAME_CHARS];
    short path;
    EXPECT_EQ(open_dialog(name, &path, nullptr, nullptr, 0), 1);
    // A null name buffer is a caller error and is told apart from a cancel, which gives 1.
    EXPECT_EQ(open_dialog(nullptr, &path, nullptr, nullptr, 0), ZAV_ERR_INVALID_PTR);
}

}  // namespace
