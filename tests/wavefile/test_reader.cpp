// WaveFileOpenReader: the input open of tools, with the program's checks but read-only and
// without the share lock.
#include <sys/stat.h>

#include "tests/wavefile/wavefile_test_support.h"

using namespace wavfix;

// Checks that WaveFileOpenReader gets past the share lock of an input or output holder, while
// refusing bad paths and formats with the usual messages. Readers are opened beside a holder, read
// and closed, and the file's bytes are compared at the end.
TEST_F(WaveFileTest, ReaderOpensBesideHoldersAndOtherReadersAndNeverWrites) {
    const std::string path = Path("held.wav");
    const Bytes bytes = Canonical(Audio(3 * kBlock + 8, 7));
    ASSERT_TRUE(WriteBytes(path, bytes));
    for (int holderOutput : {0, 1}) {
        SCOPED_TRACE(holderOutput);
        WaveFile *holder = holderOutput ? OpenOut(path) : OpenIn(path);
        ASSERT_NE(holder, nullptr);
        // Two readers at once show that a reader does not lock out the next one either.
        WaveFile *a = Track(WaveFileOpenReader(path.c_str(), nullptr));
        WaveFile *b = Track(WaveFileOpenReader(path.c_str(), nullptr));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(LastBox(), "");
        EXPECT_EQ(a->writable, 0);
        EXPECT_EQ(a->dataEnd - a->dataStart, 3 * kBlock + 8);
        Bytes block(kBlock);
        EXPECT_EQ(WaveFileReadBlock(a, block.data()), 1);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), bytes.begin() + a->dataStart));
        EXPECT_EQ(WaveFileWriteBlock(a, block.data()), 0); // a reader never writes
        EXPECT_EQ(WaveFileClose(a, nullptr), 1);
        EXPECT_EQ(WaveFileClose(b, nullptr), 1);
        EXPECT_EQ(WaveFileClose(holder, nullptr), 1);
    }
    EXPECT_EQ(ReadBytes(path), bytes);
}

TEST_F(WaveFileTest, ReaderKeepsTheChecksAndCreatesNothing) {
    EXPECT_EQ(WaveFileOpenReader(Path("missing.wav").c_str(), nullptr), nullptr);
    EXPECT_EQ(LastBox(), "Unable To Open File"); // no create question
    // stat looks at the disk itself, so a file created without a question would be noticed too.
    struct stat st;
    EXPECT_NE(stat(Path("missing.wav").c_str(), &st), 0);
    EXPECT_EQ(WaveFileOpenReader(dir.c_str(), nullptr), nullptr);
    EXPECT_EQ(LastBox(), "The Path Names A Folder, Not A Wave File");
    // Passes 48000 as the rate, where the other calls leave the default, to get the header
    // refused.
    ASSERT_TRUE(WriteBytes(Path("48k.wav"), Canonical(Audio(16, 1), 48000)));
    EXPECT_EQ(WaveFileOpenReader(Path("48k.wav").c_str(), nullptr), nullptr);
    EXPECT_NE(LastBox().find("Wave Header Format Incorrect"), std::string::npos);
}
