// Takes: what recording leaves on disk when it ends normally, when it wrote nothing, when the
// program is killed in the middle of it, and when the disk fills up.
#include <algorithm>
#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/profile.h"
#include "tests/wavefile/tools.h"
#include "tests/wavefile/wavefile_test_support.h"

using namespace wavfix;

namespace {

constexpr uint32_t kBytesPerSecond = 44100 * 4;

// Blocks of audio in s seconds at 44100, rounded up.
int BlocksOf(double seconds) {
    return int(seconds * kBytesPerSecond / kBlock + 0.999);
}

uint32_t DeclaredAudioBytes(const Bytes &file) {
    return file.size() >= 58 ? Get32(file, 54) : 0;
}

} // namespace

// The audio as the block step writes it: block i of a take with seed s.
static Bytes TakeAudio(int blocks, uint32_t seed) {
    Bytes all;
    for (int i = 0; i < blocks; i++) {
        Bytes b = Audio(kBlock, seed + uint32_t(i));
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

TEST_F(WaveFileTest, ATakeThatWroteNothingLeavesTheFileAsItWas) {
    std::string path = Path("kept.wav");
    Bytes before = Canonical(TakeAudio(20, 3));
    ASSERT_TRUE(WriteBytes(path, before));
    WaveFile *f = OpenOut(path);
    ASSERT_NE(f, nullptr);
    for (int take = 0; take < 2; take++) {
        ASSERT_EQ(WaveFileTakeStart(f), 1);
        EXPECT_EQ(WaveFileTakeWritten(f), 0);
        ASSERT_EQ(WaveFileTakeEnd(f), 1);
        EXPECT_EQ(ReadBytes(path), before);
    }
    ASSERT_EQ(WaveFileClose(f, nullptr), 1);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_TRUE(boxes.empty());
}

// Ending a take writes the headers at once; closing then changes no byte, and the file is the
// one a recording without the running size updates would have left.
TEST_F(WaveFileTest, AnEndedTakeReadsAtOnceAndTheCloseChangesNoByte) {
    struct Case {
        const char *name;
        int oldBlocks; // audio already in the file, -1: a new file
        int takeBlocks;
    } cases[] = {{"new file, 100 blocks", -1, 100},
                 {"shorter take over a longer one", 80, 30},
                 {"longer take over a shorter one", 5, 60}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Path(std::string("take") + std::to_string(c.takeBlocks) + ".wav");
        if (c.oldBlocks >= 0) {
            ASSERT_TRUE(WriteBytes(path, Canonical(TakeAudio(c.oldBlocks, 9))));
        }
        WaveFile *f = OpenOut(path);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(WaveFileTakeStart(f), 1);
        RecordBlocks(f, c.takeBlocks, 40);
        EXPECT_EQ(WaveFileTakeWritten(f), 1);
        ASSERT_EQ(WaveFileTakeEnd(f), 1);
        EXPECT_EQ(f->position, f->dataStart);
        Bytes expected = Canonical(TakeAudio(c.takeBlocks, 40));
        EXPECT_EQ(ReadBytes(path), expected) << "while still open";
        ASSERT_EQ(WaveFileClose(f, nullptr), 1);
        EXPECT_EQ(ReadBytes(path), expected) << "after the close";
    }
    boxes.clear();
}

// A child process records into the file and is killed with SIGKILL, as by a crash: what was
// written up to the last half second reads back, in our reader and in sox.
TEST_F(WaveFileTest, AKilledRecordingReadsBackUpToTheLastHalfSecond) {
    struct Case {
        const char *name;
        double oldSeconds; // a take already in the file, 0: a new file
        double seconds;    // recorded before the kill
    } cases[] = {{"new file, killed after 5 s", 0, 5}, {"re-recording over 10 s, 3 s", 10, 3}};
    const bool sox = HaveTool("sox");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Path(c.oldSeconds > 0 ? "rerecord.wav" : "killed.wav");
        if (c.oldSeconds > 0) {
            ASSERT_TRUE(WriteBytes(path, Canonical(TakeAudio(BlocksOf(c.oldSeconds), 5))));
        }
        int blocks = BlocksOf(c.seconds);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            WaveFile *f = WaveFileOpenOutput(path.c_str(), nullptr);
            if (!f) _exit(2);
            WaveFileTakeStart(f);
            for (int i = 0; i < blocks; i++) {
                Bytes b = Audio(kBlock, 70 + uint32_t(i));
                if (WaveFileWriteBlock(f, b.data()) != 1) _exit(3);
            }
            raise(SIGKILL);
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        Bytes file = ReadBytes(path);
        uint32_t declared = DeclaredAudioBytes(file);
        uint32_t written = uint32_t(blocks) * kBlock;
        EXPECT_LE(declared, written);
        EXPECT_GE(declared + kBytesPerSecond / 2, written) << "more than half a second lost";
        EXPECT_EQ(Get32(file, 4), 58 + declared - 8);
        EXPECT_EQ(Get32(file, 46), declared / 4);

        WaveFile *in = OpenIn(path);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(in->dataEnd - in->dataStart, declared);
        Bytes expected = TakeAudio(blocks, 70);
        Bytes got(kBlock);
        for (uint32_t i = 0; i < declared / kBlock; i++) {
            ASSERT_EQ(WaveFileReadBlock(in, got.data()), 1);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + i * kBlock)) << i;
        }
        ASSERT_EQ(WaveFileClose(in, nullptr), 1);
        if (sox) {
            double shown = std::atof(Capture("sox --i -D '" + path + "'").c_str());
            EXPECT_GE(shown, c.seconds - 1.0);
            EXPECT_LE(shown, c.seconds + 0.05);
        }
    }
    boxes.clear();
}

// The disk: a tmpfs of 64 KiB in a mount namespace of this test process alone.
static bool MountSmallDisk(const std::string &folder) {
    if (unshare(CLONE_NEWNS) != 0) return false;
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    std::filesystem::create_directories(folder);
    return mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
}

TEST_F(WaveFileTest, ATakeOntoAFullDiskTellsTheOperatorOnceAndStaysReadable) {
    std::string disk = Path("disk");
    if (!MountSmallDisk(disk)) GTEST_SKIP() << "cannot mount a small tmpfs here (no privilege)";
    std::string path = disk + "/full.wav";
    WaveFile *f = OpenOut(path);
    ASSERT_NE(f, nullptr);
    boxes.clear(); // the create question
    for (int take = 0; take < 2; take++) {
        SCOPED_TRACE(take);
        ASSERT_EQ(WaveFileTakeStart(f), 1);
        int written = 0, refused = 0;
        for (int i = 0; i < 40; i++) {
            Bytes b = Audio(kBlock, 100 + uint32_t(i));
            if (WaveFileWriteBlock(f, b.data()))
                written++;
            else
                refused++;
        }
        EXPECT_GT(written, 0);
        EXPECT_LT(written, 20);
        EXPECT_EQ(written + refused, 40);
        EXPECT_EQ(f->takeFailed, 1);
        EXPECT_EQ((f->position - f->dataStart) % 4, 0u);
        EXPECT_TRUE(boxes.empty()) << "no box on the audio path";
        EXPECT_EQ(WaveFileShowNotices(nullptr), 1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, kCaption);
        EXPECT_EQ(boxes[0].text, kWaveFileWriteFailedText);
        EXPECT_EQ(WaveFileShowNotices(nullptr), 0) << "once per take";
        boxes.clear();

        // What was written reads back as it stands, before and after the take ends.
        Bytes file = ReadBytes(path);
        uint32_t declared = DeclaredAudioBytes(file);
        EXPECT_EQ(declared, f->position - f->dataStart);
        EXPECT_GE(declared, uint32_t(written) * kBlock);
        Bytes expected = TakeAudio(written, 100);
        ASSERT_GE(file.size(), 58 + expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + 58));
        // Ending the take may find no room for the marker chunk: the file then goes without it.
        uint32_t end = f->position;
        WaveFileTakeEnd(f);
        file = ReadBytes(path);
        EXPECT_EQ(DeclaredAudioBytes(file), end - f->dataStart);
        EXPECT_EQ(Get32(file, 4) + 8, file.size());
    }
    ASSERT_EQ(WaveFileClose(f, nullptr), 1);
    EXPECT_TRUE(boxes.empty());
    WaveFile *in = OpenIn(path);
    ASSERT_NE(in, nullptr);
    EXPECT_GT(in->dataEnd, in->dataStart);
    WaveFileClose(in, nullptr);
    umount(disk.c_str());
}

TEST_F(WaveFileTest, AStoredExtensionTheFilterWouldRefuseReadsAsWav) {
    struct Case {
        const char *stored;
        const char *used;
    } cases[] = {{"", "wav"},     {"/", "wav"},  {"a/b", "wav"}, {"*", "wav"}, {"w?v", "wav"},
                 {"wavx", "wav"}, {"\t", "wav"}, {"aif", "aif"}, {"w", "w"},   {"WAV", "WAV"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        ProfileWriteString("WAVEFILE MODULE", "Extension", c.stored, config.c_str());
        WaveFileInit(nullptr, &lock, config.c_str(), int(kBlock), &rate);
        EXPECT_STREQ(WaveFileExtension(), c.used);
    }
}
