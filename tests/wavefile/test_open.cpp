// Opening and its refusals (slots, sharing, permissions, odd paths), block reads, winding and
// cutting, the settings, the free-space query, and the shared test audio.
#include <atomic>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

#include "platform/core/profile.h"
#include "tests/wavefile/wavefile_test_support.h"

using namespace wavfix;

// Exercises wave files end to end on real files: opening and refusing, block reads, winding,
// cutting, settings and free space. A test typically writes audio, opens it with OpenIn or
// OpenOut, drives the returned WaveFile, then compares the bytes on disk or the struct's position
// and dataEnd. A refused open returns null and leaves its text in boxes; LastBox hands the text
// out and clears it, so an empty LastBox afterwards proves silence. The fixture also supplies the
// box answer, the program lock and the settings path.
TEST_F(WaveFileTest, EleventhOpenIsRefusedUntilACloseFreesASlot) {
    WaveFile *files[kWaveFileSlots];
    // One file more than there are slots, so 10.wav exists and its refusal can come from nothing
    // but the full table.
    for (int i = 0; i < kWaveFileSlots + 1; i++)
        ASSERT_TRUE(WriteBytes(Path(std::to_string(i) + ".wav"), Canonical(Audio(16, 1))));
    for (int i = 0; i < kWaveFileSlots; i++) {
        files[i] = OpenIn(Path(std::to_string(i) + ".wav"));
        ASSERT_NE(files[i], nullptr);
        for (int j = 0; j < i; j++)
            EXPECT_NE(files[i], files[j]);
    }
    EXPECT_EQ(OpenIn(Path("10.wav")), nullptr);
    EXPECT_EQ(LastBox(), "Too Many Open Files");
    EXPECT_EQ(OpenOut(Path("missing.wav")), nullptr); // no create question when no slot is free
    EXPECT_EQ(LastBox(), "Too Many Open Files");
    // Slot 3 is now the one free slot, so the next open has to return that same pointer. The
    // struct stays readable after the close, with handle back at 0.
    EXPECT_EQ(WaveFileClose(files[3], nullptr), 1);
    EXPECT_EQ(files[3]->handle, 0);
    EXPECT_EQ(OpenIn(Path("10.wav")), files[3]);
    EXPECT_EQ(LastBox(), "");
}

TEST_F(WaveFileTest, SecondOpenOfAnOpenFileIsAShareError) {
    std::string path = Path("shared.wav");
    ASSERT_TRUE(WriteBytes(path, Canonical(Audio(16, 1))));
    // The holder is tried as reader and as writer, because either kind must shut out both later
    // opens, even within one process.
    for (int firstOutput : {0, 1}) {
        SCOPED_TRACE(firstOutput);
        WaveFile *first = firstOutput ? OpenOut(path) : OpenIn(path);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(OpenIn(path), nullptr);
        EXPECT_EQ(LastBox(), "File Share Error");
        EXPECT_EQ(OpenOut(path), nullptr);
        EXPECT_EQ(LastBox(), "File Share Error");
        EXPECT_EQ(WaveFileClose(first, nullptr), 1);
    }
    EXPECT_NE(OpenOut(path), nullptr);
}

// Runs fn with the permissions of an ordinary user, so a mode-0444 file is really read-only also
// when the suite runs as root.
template <class Fn> static bool AsOrdinaryUser(Fn fn) {
    if (geteuid() != 0) {
        fn();
        return true;
    }
    // Root passes over mode bits, so the effective user becomes an unprivileged id. seteuid leaves
    // the saved user id alone, which lets the last line switch back to root.
    if (seteuid(65534) != 0) return false;
    fn();
    return seteuid(0) == 0;
}

// A folder the ordinary user can reach: as root the build tree may sit in a home folder that
// nobody else may enter (/root), so the case then runs in a fresh folder under /tmp.
static std::string ReachableFolder(const std::string &ownFolder) {
    if (geteuid() != 0) return ownFolder;
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array. It creates
    // the folder with mode 0700, hence the chmod that lets other users enter.
    char folder[] = "/tmp/zrv-readonly-XXXXXX";
    if (!mkdtemp(folder) || chmod(folder, 0755) != 0) return ownFolder;
    return folder;
}

TEST_F(WaveFileTest, ReadOnlyFileOpensForInputOnly) {
    const std::string folder = ReachableFolder(dir);
    std::string path = folder + "/readonly.wav";
    Bytes audio = Audio(kBlock, 5);
    ASSERT_TRUE(WriteBytes(path, Canonical(audio)));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    WaveFile *in = nullptr, *out = nullptr;
    // The input open comes first and keeps its lock, yet the output open must report the missing
    // write permission and not a share error.
    if (!AsOrdinaryUser([&] {
            in = OpenIn(path);
            out = OpenOut(path);
        }))
        GTEST_SKIP() << "cannot drop to an ordinary user";
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(LastBox(), "Unable To Open The File");
    EXPECT_EQ(out, nullptr);
    uint8_t block[kBlock];
    EXPECT_EQ(WaveFileReadBlock(in, block), 1);
    EXPECT_EQ(std::memcmp(block, audio.data(), kBlock), 0);
    EXPECT_EQ(WaveFileTruncate(in), 0);
    // The reader's shared lock keeps every writer out, this program's own included.
    if (geteuid() == 0) {
        EXPECT_EQ(OpenOut(path), nullptr);
        EXPECT_EQ(LastBox(), "File Share Error");
    }
    EXPECT_EQ(WaveFileClose(in, nullptr), 1);
    // And a writer's exclusive lock keeps the read-only opener out.
    if (geteuid() == 0) {
        WaveFile *writer = OpenOut(path);
        ASSERT_NE(writer, nullptr);
        AsOrdinaryUser([&] { in = OpenIn(path); });
        EXPECT_EQ(in, nullptr);
        EXPECT_EQ(LastBox(), "File Share Error");
        EXPECT_EQ(WaveFileClose(writer, nullptr), 1);
    }
    if (folder != dir) std::filesystem::remove_all(folder);
}

TEST_F(WaveFileTest, OddPathsAreRefusedWithAMessage) {
    std::string fifo = Path("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    std::string plain = Path("plain.wav");
    ASSERT_TRUE(WriteBytes(plain, Canonical(Audio(16, 1))));
    // Brings the path to 259 characters whatever the folder's length, up to 258: a folder of 20
    // gives 20 + 1 + 238. One more letter makes the shortest path refused for its length.
    std::string longest = dir + "/" + std::string(258 - dir.size(), 'a');
    ASSERT_EQ(longest.size(), 259u);
    std::string tooLong = longest + "b";
    const char *question = "File Does Not Exist.\r\nDo You Want To Create It?";
    // texts lists the boxes in order, so an extra box also fails a case. The 259-character path
    // gets as far as the create question, answered No; the missing folder is answered Yes and
    // earns a second box.
    struct Case {
        const char *name;
        std::string path;
        int output;
        int answer;
        std::vector<std::string> texts;
    } cases[] = {
        {"260 characters", tooLong, 0, IdYes, {"File Name Too Long"}},
        {"259 characters", longest, 1, IdNo, {question}},
        {"folder", dir, 0, IdYes, {"The Path Names A Folder, Not A Wave File"}},
        {"pipe", fifo, 0, IdYes, {"The Path Names A Device Or Pipe, Not A Wave File"}},
        {"pipe for output", fifo, 1, IdYes, {"The Path Names A Device Or Pipe, Not A Wave File"}},
        {"device", "/dev/null", 1, IdYes, {"The Path Names A Device Or Pipe, Not A Wave File"}},
        {"missing folder", dir + "/no/such.wav", 1, IdYes, {question, "Unable To Create File"}},
        {"through a file", plain + "/x.wav", 0, IdYes, {"Unable To Open File"}},
        {"through a file, output", plain + "/x.wav", 1, IdYes, {"Unable To Open The File"}},
        {"empty", "", 0, IdYes, {"Unable To Open File"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.answer;
        WaveFile *f = c.output ? OpenOut(c.path) : OpenIn(c.path);
        EXPECT_EQ(f, nullptr);
        std::vector<std::string> texts;
        for (const Box &b : boxes) {
            texts.push_back(b.text);
            EXPECT_EQ(b.caption, kCaption);
        }
        boxes.clear();
        EXPECT_EQ(texts, c.texts);
    }
    EXPECT_EQ(WaveFileOpenInput(nullptr, nullptr), nullptr);
    EXPECT_EQ(LastBox(), "Unable To Open File");
    EXPECT_FALSE(std::filesystem::exists(longest));
}

// Writes the given number of audio bytes with the fixed seed 8, so callers can rebuild the same
// audio for comparison. The result may be null. EXPECT is used because ASSERT needs a function
// returning void.
static WaveFile *OpenBlocks(WaveFileTest *t, const std::string &path, uint32_t bytes) {
    EXPECT_TRUE(WriteBytes(path, Canonical(Audio(bytes, 8))));
    return t->OpenOut(path);
}

TEST_F(WaveFileTest, LastPartialBlockIsZeroFilledAndLaterReadsAreSilent) {
    // 1000 bytes are 250 whole frames of 4 bytes, while 3 bytes are less than one frame; neither
    // tail may be lost or rounded away.
    for (uint32_t tail : {1000u, 3u}) {
        SCOPED_TRACE(tail);
        Bytes audio = Audio(kBlock + tail, 8);
        WaveFile *f = OpenBlocks(this, Path("tail.wav"), kBlock + tail);
        ASSERT_NE(f, nullptr);
        uint8_t block[kBlock];
        EXPECT_EQ(WaveFileReadBlock(f, block), 1);
        EXPECT_EQ(std::memcmp(block, audio.data(), kBlock), 0);
        // The 0xAA fill makes sure that zeros found later were written by the call.
        std::memset(block, 0xAA, kBlock);
        // 0 marks the end of the audio, not an empty buffer: this block still carries the last
        // tail bytes and has to be used.
        EXPECT_EQ(WaveFileReadBlock(f, block), 0);
        EXPECT_EQ(std::memcmp(block, audio.data() + kBlock, tail), 0);
        for (uint32_t i = tail; i < kBlock; i++)
            ASSERT_EQ(block[i], 0) << i;
        EXPECT_EQ(f->position, f->dataEnd);
        for (int again = 0; again < 3; again++) {
            std::memset(block, 0xAA, kBlock);
            EXPECT_EQ(WaveFileReadBlock(f, block), 0);
            for (uint32_t i = 0; i < kBlock; i++)
                ASSERT_EQ(block[i], 0) << i;
            EXPECT_EQ(f->position, f->dataEnd);
        }
        WaveFileClose(f, nullptr);
    }
    uint8_t block[kBlock];
    std::memset(block, 0xAA, kBlock);
    EXPECT_EQ(WaveFileReadBlock(nullptr, block), 0);
    EXPECT_EQ(block[kBlock - 1], 0);
}

TEST_F(WaveFileTest, SeekAndSkipStayInsideTheAudio) {
    WaveFile *f = OpenBlocks(this, Path("wind.wav"), 20 * kBlock + 6);
    ASSERT_NE(f, nullptr);
    // 58 is the header length that Canonical writes. The 6 extra bytes put end off a frame
    // boundary, since 20 * kBlock + 6 leaves 2 when divided by 4.
    const uint32_t start = 58, end = 58 + 20 * kBlock + 6;
    uint8_t block[kBlock];
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(WaveFileReadBlock(f, block), 1);
    EXPECT_EQ(f->position, start + 10 * kBlock);
    // Each step starts where the one before it stopped, so their order matters. Skips clamp to the
    // audio: from block 10, -50 gives block 0, then 3 gives block 3 and -1 gives block 2. Seek
    // takes a file offset and rounds down to a 4-byte frame counted from start, but keeps end
    // although it is no whole frame. amount has 64 bits because INT_MIN and 0xFFFFFFFF must both
    // fit.
    struct Step {
        const char *name;
        bool seek;
        int64_t amount;
        uint32_t position;
    } steps[] = {
        {"skip back 50 from 10", false, -50, start},
        {"skip forward 3", false, 3, start + 3 * kBlock},
        {"skip back 1", false, -1, start + 2 * kBlock},
        {"skip past the end", false, 1000, end},
        {"skip back from the end", false, -1, end - kBlock},
        {"skip INT_MIN", false, INT_MIN, start},
        {"skip INT_MAX", false, INT_MAX, end},
        {"seek 0", true, 0, start},
        {"seek inside the header", true, 40, start},
        {"seek to a whole frame", true, start + kBlock, start + kBlock},
        {"seek rounds down to a frame from the first audio byte", true, start + kBlock + 3,
         start + kBlock},
        {"seek to the end", true, end, end},
        {"seek past the end", true, 0xFFFFFFFFu, end},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        int ok =
            s.seek ? WaveFileSeek(f, uint32_t(s.amount)) : WaveFileSkipBlocks(f, int(s.amount));
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(f->position, s.position);
    }
    Bytes audio = Audio(20 * kBlock + 6, 8);
    WaveFileSeek(f, start + 4 * kBlock);
    EXPECT_EQ(WaveFileReadBlock(f, block), 1);
    EXPECT_EQ(std::memcmp(block, audio.data() + 4 * kBlock, kBlock), 0);
    EXPECT_EQ(WaveFileClose(f, nullptr), 1);
    // The pointer still names its slot after the close, and these calls must refuse it by
    // returning 0.
    EXPECT_EQ(WaveFileSeek(f, 0), 0);
    EXPECT_EQ(WaveFileSkipBlocks(f, 1), 0);
    EXPECT_EQ(WaveFileTruncate(f), 0);
}

TEST_F(WaveFileTest, TruncateCutsOutputAndRefusesInput) {
    std::string path = Path("cut.wav");
    Bytes original = Canonical(Audio(3 * kBlock, 2));
    ASSERT_TRUE(WriteBytes(path, original));
    WaveFile *in = OpenIn(path);
    ASSERT_NE(in, nullptr);
    WaveFileSkipBlocks(in, 1);
    EXPECT_EQ(WaveFileTruncate(in), 0);
    EXPECT_EQ(in->dataEnd, 58 + 3 * kBlock);
    EXPECT_EQ(in->modified, 0);
    Bytes block = Audio(kBlock, 1);
    EXPECT_EQ(WaveFileWriteBlock(in, block.data()), 0);
    EXPECT_EQ(WaveFileClose(in, nullptr), 1);
    EXPECT_EQ(ReadBytes(path), original);

    WaveFile *out = OpenOut(path);
    ASSERT_NE(out, nullptr);
    WaveFileSkipBlocks(out, 1);
    EXPECT_EQ(WaveFileTruncate(out), 1);
    EXPECT_EQ(out->dataEnd, 58 + kBlock);
    EXPECT_EQ(out->modified, 1);
    // The cut reaches the disk at once; the close then adds 12 bytes after the audio, hence 70 +
    // kBlock below.
    EXPECT_EQ(std::filesystem::file_size(path), 58 + kBlock);
    EXPECT_EQ(WaveFileClose(out, nullptr), 1);
    Bytes b = ReadBytes(path);
    ASSERT_EQ(b.size(), 70 + kBlock);
    EXPECT_TRUE(std::equal(b.begin() + 58, b.begin() + 58 + kBlock, original.begin() + 58));
    // The RIFF size leaves out the first 8 bytes: 70 + kBlock - 8. The field at 46 counts frames,
    // 4096 / 4 = 1024, and the one at 54 counts audio bytes.
    EXPECT_EQ(Get32(b, 4), 62 + kBlock);
    EXPECT_EQ(Get32(b, 46), 1024u);
    EXPECT_EQ(Get32(b, 54), kBlock);
    EXPECT_EQ(LastBox(), "");
}

// Winding from the user-interface thread waits for the block step that holds the program lock.
TEST_F(WaveFileTest, WindingWaitsForTheProgramLock) {
    WaveFile *f = OpenBlocks(this, Path("lock.wav"), 4 * kBlock);
    ASSERT_NE(f, nullptr);
    // Starting at block 2 lets every operation leave a trace: the seek goes to block 0, the skip
    // to block 1, and the truncate cuts there. Without the seek the final position would be block
    // 3.
    WaveFileSkipBlocks(f, 2);
    for (int op = 0; op < 3; op++) {
        SCOPED_TRACE(op);
        std::atomic<bool> done{false};
        lock.lock();
        std::thread ui([&] {
            if (op == 0) WaveFileSeek(f, 0);
            if (op == 1) WaveFileSkipBlocks(f, 1);
            if (op == 2) WaveFileTruncate(f);
            done = true;
        });
        // Gives the thread time to reach the lock. A slow start can hide a missing lock but cannot
        // fail a build that waits correctly.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done);
        lock.unlock();
        ui.join();
        EXPECT_TRUE(done);
    }
    EXPECT_EQ(f->position, 58 + kBlock);
    EXPECT_EQ(f->dataEnd, 58 + kBlock);
}

TEST_F(WaveFileTest, SettingsComeFromTheirSectionWithDefaults) {
    EXPECT_STREQ(WaveFileDefaultPath(), "");
    EXPECT_STREQ(WaveFileExtension(), "wav");
    ASSERT_TRUE(WriteBytes(config, Bytes{}));
    ASSERT_EQ(ProfileWriteString("WAVEFILE MODULE", "Default Path", "/srv/takes", config.c_str()),
              1);
    ASSERT_EQ(ProfileWriteString("WAVEFILE MODULE", "Extension", "aif", config.c_str()), 1);
    // Settings are read during WaveFileInit, so it has to run again before the values just written
    // show up.
    WaveFileInit(nullptr, &lock, config.c_str(), int(kBlock), &rate);
    EXPECT_STREQ(WaveFileDefaultPath(), "/srv/takes");
    EXPECT_STREQ(WaveFileExtension(), "aif");
    // Both getters return the module's own buffers, so writing through them changes what
    // WaveFileSaveSettings stores.
    std::strcpy(WaveFileDefaultPath(), "/home/op/music");
    std::strcpy(WaveFileExtension(), "wv");
    EXPECT_EQ(WaveFileSaveSettings(), 1);
    char value[kPathCapacity];
    ProfileReadString("WAVEFILE MODULE", "Default Path", "?", value, kPathCapacity, config.c_str());
    EXPECT_STREQ(value, "/home/op/music");
    ProfileReadString("WAVEFILE MODULE", "Extension", "?", value, kPathCapacity, config.c_str());
    EXPECT_STREQ(value, "wv");
}

TEST_F(WaveFileTest, DiskFreeBytesIsTheFreeSpaceOfTheFolder) {
    struct statvfs info;
    ASSERT_EQ(statvfs(dir.c_str(), &info), 0);
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The 64-bit product
    // is then capped, so a volume with 5 GiB free is expected to report 4294967295.
    uint64_t free = uint64_t(info.f_bavail) * info.f_frsize;
    uint64_t want = free > 0xFFFFFFFFu ? 0xFFFFFFFFu : free;
    uint64_t got = DiskFreeBytes(Path("take.wav").c_str());
    // Other programs write to the volume meanwhile: allow a margin.
    EXPECT_NEAR(double(got), double(want), 256.0 * 1024 * 1024);
    EXPECT_GT(DiskFreeBytes("take.wav"), 0u); // the current folder
    EXPECT_GT(DiskFreeBytes("/take.wav"), 0u);
    EXPECT_EQ(DiskFreeBytes(Path("no/such/take.wav").c_str()), 0u);
    EXPECT_EQ(DiskFreeBytes(""), 0u);
    WaveFile *f = OpenOut(Path("new.wav"));
    ASSERT_NE(f, nullptr);
    // recordLimit is a file offset: 58 header bytes plus the free space. The sum is formed in 64
    // bits, since 58 + 0xFFFFFFFF would wrap to 57 in 32 bits.
    EXPECT_NEAR(double(f->recordLimit), double(std::min<uint64_t>(58 + want, 0xFFFFFFFFu)),
                256.0 * 1024 * 1024);
}

TEST_F(WaveFileTest, SharedTestAudioReadsToTheEnd) {
    std::string path = std::string(ZRV_TESTDATA) + "/audio/music_electronic_drums_44k.wav";
    Bytes raw = ReadBytes(path);
    ASSERT_GT(raw.size(), 44u) << "missing " << path;
    WaveFile *f = OpenIn(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(LastBox(), "");
    // The header here is 44 bytes, not 58, so the audio's place has to come from dataStart.
    EXPECT_EQ(f->dataStart, 44u);
    EXPECT_EQ(f->dataEnd, raw.size());
    EXPECT_EQ(f->dataEnd - f->dataStart, 10u * 44100 * 4);
    uint8_t block[kBlock];
    uint32_t whole = 0, at = 44;
    while (WaveFileReadBlock(f, block) == 1) {
        ASSERT_EQ(std::memcmp(block, raw.data() + at, kBlock), 0) << "block " << whole;
        at += kBlock;
        ASSERT_LT(++whole, 100000u);
    }
    // 1764000 audio bytes make 430 blocks of 4096 and a rest of 2720, which the read that returned
    // 0 left in block.
    EXPECT_EQ(whole, (raw.size() - 44) / kBlock);
    EXPECT_EQ(std::memcmp(block, raw.data() + at, raw.size() - at), 0);
    EXPECT_EQ(f->position, f->dataEnd);
    EXPECT_EQ(WaveFileClose(f, nullptr), 1);
    EXPECT_EQ(ReadBytes(path), raw);
}

// Only one file of the corpus is in the program's format; every other one is refused with a
// message, for input and for output alike, and none is changed.
TEST_F(WaveFileTest, WavCorpusOpensOrIsRefused) {
    std::string root = std::string(ZRV_TESTDATA) + "/wav-corpus/hound";
    ASSERT_TRUE(std::filesystem::is_directory(root)) << "missing " << root;
    int seen = 0, accepted = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".wav") continue;
        std::string path = entry.path().string();
        SCOPED_TRACE(path);
        seen++;
        Bytes before = ReadBytes(path);
        bool ours = entry.path().filename() == "waveformatex-16bit-44100Hz-stereo.wav";
        WaveFile *f = OpenIn(path);
        if (ours) {
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(LastBox(), "");
            accepted++;
            // 16 bytes are four frames, less than a block, so the first read already returns 0
            // while delivering the audio, which starts at byte 46 in this file.
            EXPECT_EQ(f->dataEnd - f->dataStart, 16u);
            uint8_t block[kBlock];
            EXPECT_EQ(WaveFileReadBlock(f, block), 0);
            EXPECT_EQ(std::memcmp(block, before.data() + 46, 16), 0);
            EXPECT_EQ(block[16], 0);
            EXPECT_EQ(WaveFileClose(f, nullptr), 1);
        } else {
            EXPECT_EQ(f, nullptr);
            EXPECT_NE(LastBox(), "");
            EXPECT_EQ(OpenOut(path), nullptr);
            EXPECT_NE(LastBox(), "");
        }
        EXPECT_EQ(ReadBytes(path), before);
    }
    // Keeps an empty corpus folder from passing with nothing checked.
    EXPECT_GE(seen, 20);
    EXPECT_EQ(accepted, 1);
}
