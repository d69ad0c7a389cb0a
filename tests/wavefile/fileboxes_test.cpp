// The main window's file boxes: where they sit, that the operator cannot type into them, and the
// texts they show with and without a file.
#include <QLineEdit>
#include <gtest/gtest.h>

#include "app/core/util.h"
#include "platform/ui/qtwindow.h"
#include "tests/platform_ui/ui_test.h"
#include "wavefile/fileboxes.h"

static WindowHandle MakeMain() {
    static const WindowHandlers handlers = {};
    EXPECT_TRUE(WindowClassRegister("ZRVBOXES", &handlers, 1, Rgb(192, 192, 192)));
    WindowHandle main =
        WindowCreateMain("ZRVBOXES", "Zorvane", 0, 0, 792, 554, nullptr, 0, nullptr);
    EXPECT_NE(main, nullptr);
    return main;
}

static std::string Text(int side) {
    char text[1024]; // wider than any path, to see what the box holds
    FileBoxGetText(side, text, sizeof text);
    return text;
}

TEST(FileBoxes, TwoReadOnlyBoxesBesideTheFileButtonsEmptyAtCreation) {
    UiTestStart();
    WindowHandle main = MakeMain();
    ASSERT_EQ(FileBoxesCreate(main), 1);
    QList<QLineEdit *> edits = WindowClientWidget(main)->findChildren<QLineEdit *>();
    ASSERT_EQ(edits.size(), 2);
    const QRect expected[] = {QRect(100, 45, 300, 25), QRect(100, 74, 300, 25)};
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(edits[i]->geometry(), expected[i]);
        EXPECT_TRUE(edits[i]->isReadOnly());
        EXPECT_TRUE(edits[i]->hasFrame());
        EXPECT_TRUE(edits[i]->text().isEmpty());
    }
    // Typing changes nothing.
    WindowShow(main, ShowNormal);
    edits[0]->setFocus();
    QTest::keyClicks(edits[0], "abc");
    EXPECT_EQ(Text(InputFileBox), "");
    WindowDestroy(main);
}

TEST(FileBoxes, ShowTheJoinedPathOrTheNoFileText) {
    UiTestStart();
    WindowHandle main = MakeMain();
    ASSERT_EQ(FileBoxesCreate(main), 1);
    static const struct {
        int side, open;
        const char *folder, *name, *none, *shown;
    } rows[] = {
        {InputFileBox, 1, "/home/op/takes", "take1.wav", kNoInputFileText,
         "/home/op/takes/take1.wav"},
        {InputFileBox, 1, "/home/op/takes/", "take1.wav", kNoInputFileText,
         "/home/op/takes/take1.wav"},
        {InputFileBox, 0, "/home/op/takes", "take1.wav", kNoInputFileText,
         "Using Wave In As Input"},
        {OutputFileBox, 0, "", "", kNoFileSelectedText, "No File Selected"},
        {OutputFileBox, 0, "", "", kNoOutputFileText, "No Output File"},
        {OutputFileBox, 1, "/tmp", "out.wav", kNoFileSelectedText, "/tmp/out.wav"},
    };
    for (const auto &r : rows) {
        FileBoxShowFile(r.side, r.open, r.folder, r.name, r.none);
        EXPECT_EQ(Text(r.side), r.shown) << r.folder << " " << r.name;
    }
    // A path longer than the buffers is cut at 259 characters, never overrun.
    std::string longName(400, 'x');
    FileBoxShowFile(InputFileBox, 1, "/a", longName.c_str(), kNoInputFileText);
    EXPECT_EQ(Text(InputFileBox).size(), size_t(kPathCapacity - 1));
    // Out of range sides and null texts are harmless.
    FileBoxSetText(7, "x");
    FileBoxSetText(-1, "x");
    FileBoxSetText(InputFileBox, nullptr);
    EXPECT_EQ(Text(InputFileBox), "");
    EXPECT_EQ(Text(9), "");
    WindowDestroy(main);
}
