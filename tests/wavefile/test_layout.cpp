// Files the module writes and rewrites: the new file, recording, the header and chunk rules, and
// recording into layouts of other programs without damaging their chunks.
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include "tests/wavefile/wavefile_test_support.h"

using namespace wavfix;

// The slice at + n must lie inside b, since nothing here checks it; the tests therefore assert the
// file size before calling this.
static std::string Text(const Bytes &b, size_t at, size_t n) {
    return std::string(b.begin() + long(at), b.begin() + long(at + n));
}

// The 70-byte file, byte by byte, at the rate it was created with.
static Bytes NewFileImage(uint32_t rate) {
    // The RIFF size counts all that follows its own field: 70 - 8 = 62. The 18-byte format chunk
    // starts at 12 and its body ends at 38.
    Bytes b{'R', 'I', 'F', 'F', 62, 0, 0, 0, 'W', 'A', 'V', 'E',
            'f', 'm', 't', ' ', 18, 0, 0, 0, 1,   0,   2,   0};
    Le32(b, rate);
    // Bytes per second: two channels of two bytes make 4 bytes per frame, so 44100 gives 176400.
    Le32(b, rate * 4);
    // The rest lies at fixed offsets: fact chunk at 38 with its count at 46, data chunk at 50 with
    // its size at 54, and the marker at 58, where audio will go once something is recorded.
    Bytes tail{4,   0,   16,  0, 0, 0, 'f', 'a', 'c', 't', 4,   0, 0, 0, 0, 0,   0,   0,   'd',
               'a', 't', 'a', 0, 0, 0, 0,   'l', 'i', 's', 't', 4, 0, 0, 0, 'M', 'I', 'N', 'E'};
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// A missing file can be created through either open, so both are run at both program rates. The
// same image must be on disk before and after the close.
TEST_F(WaveFileTest, NewFileClosedUnwrittenIsThe70ByteFile) {
    for (int output : {0, 1}) {
        for (int programRate : {44100, 48000}) {
            SCOPED_TRACE(testing::Message() << "output " << output << " rate " << programRate);
            rate = programRate;
            std::string path = Path("new" + std::to_string(output) + std::to_string(rate) + ".wav");
            WaveFile *f = output ? OpenOut(path) : OpenIn(path);
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "File Does Not Exist.\r\nDo You Want To Create It?");
            EXPECT_EQ(boxes[0].caption, kCaption);
            EXPECT_EQ(boxes[0].buttons, MbYesNo);
            // The create question has been checked, so it is dropped here; the last check of the
            // loop then sees just boxes raised later.
            boxes.clear();
            EXPECT_EQ(f->dataStart, 58u);
            EXPECT_EQ(f->position, 58u);
            EXPECT_EQ(f->dataEnd, 58u);
            EXPECT_EQ(f->factOffset, 38u);
            // A newly created file reports all ones here although its marker sits at 58. A file
            // opened without a marker reports 0, and one with a marker behind its audio reports
            // that chunk's offset.
            EXPECT_EQ(f->listOffset, 0xFFFFFFFFu);
            EXPECT_GE(f->recordLimit, 58u);
            // Creating the file through the input open does not make it writable.
            EXPECT_EQ(f->writable, output);
            EXPECT_EQ(f->modified, 0);
            EXPECT_STREQ(f->fileName, path.c_str());
            // The header must be complete on disk while the file is still open, not just after the
            // close.
            EXPECT_EQ(ReadBytes(path), NewFileImage(uint32_t(rate)));
            EXPECT_EQ(WaveFileClose(f, nullptr), 1);
            EXPECT_EQ(ReadBytes(path), NewFileImage(uint32_t(rate)));
            EXPECT_EQ(LastBox(), "");
        }
    }
}

// Declining the question must give a null file and leave no empty file behind in the folder.
TEST_F(WaveFileTest, CreateAnsweredNoMakesNothing) {
    answer = IdNo;
    EXPECT_EQ(OpenOut(Path("no.wav")), nullptr);
    EXPECT_EQ(LastBox(), "File Does Not Exist.\r\nDo You Want To Create It?");
    EXPECT_FALSE(std::filesystem::exists(Path("no.wav")));
}

// Records k blocks into a new file, checks each size field and reads the audio back. For k = 3
// that is 12288 bytes of audio, a 12358-byte file, a RIFF size of 12350 and a fact count of 3072.
TEST_F(WaveFileTest, RecordingKBlocksGivesTheListedSizes) {
    for (uint32_t k : {1u, 3u}) {
        SCOPED_TRACE(k);
        std::string path = Path("rec" + std::to_string(k) + ".wav");
        WaveFile *f = OpenOut(path);
        ASSERT_NE(f, nullptr);
        boxes.clear();
        RecordBlocks(f, int(k), 100);
        EXPECT_EQ(f->modified, 1);
        EXPECT_EQ(f->dataEnd, 58 + kBlock * k);
        EXPECT_EQ(WaveFileClose(f, nullptr), 1);
        Bytes b = ReadBytes(path);
        ASSERT_EQ(b.size(), 70 + kBlock * k);
        Bytes head = NewFileImage(44100);
        // The comparison starts after the RIFF size and stops at 46, before the fact count,
        // because those fields change with the recording.
        EXPECT_TRUE(std::equal(head.begin() + 8, head.begin() + 46, b.begin() + 8));
        EXPECT_EQ(Get32(b, 4), 62 + kBlock * k);
        // The fact chunk counts frames, not bytes: a 4096-byte block holds 1024 frames of 4 bytes.
        EXPECT_EQ(Get32(b, 46), 1024 * k);
        EXPECT_EQ(Text(b, 50, 4), "data");
        EXPECT_EQ(Get32(b, 54), kBlock * k);
        // Each block has its own seed, so blocks written twice, swapped or misplaced would show
        // up.
        for (uint32_t i = 0; i < k; i++) {
            Bytes want = Audio(kBlock, 100 + i);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), b.begin() + 58 + i * kBlock));
        }
        // The marker has moved from 58 to just behind the audio. The explicit length 12 is needed
        // because the text holds zero bytes, which would otherwise end it after five characters.
        EXPECT_EQ(Text(b, 58 + kBlock * k, 12), std::string("list\4\0\0\0MINE", 12));

        WaveFile *in = OpenIn(path);
        ASSERT_NE(in, nullptr);
        uint8_t block[kBlock];
        for (uint32_t i = 0; i < k; i++) {
            EXPECT_EQ(WaveFileReadBlock(in, block), 1);
            Bytes want = Audio(kBlock, 100 + i);
            EXPECT_EQ(std::memcmp(block, want.data(), kBlock), 0);
        }
        // With all whole blocks consumed, a further read reports 0.
        EXPECT_EQ(WaveFileReadBlock(in, block), 0);
        EXPECT_EQ(WaveFileClose(in, nullptr), 1);
        EXPECT_EQ(LastBox(), "");
    }
}

// One header to try. The program's rate is separate from the rate in the file because acceptance
// depends on the two matching.
struct HeaderCase {
    const char *name;
    Bytes bytes;
    int programRate;
    bool accepted;
};

TEST_F(WaveFileTest, HeaderRules) {
    // Builds a file that is well formed except for the changed format fields, so the result of a
    // case depends on that change alone.
    auto with = [](auto change) {
        Format f;
        change(f);
        return Riff({FormatChunk(f), Chunk("data", Audio(64, 3))});
    };
    // Offsets 0, 8 and 12 are the first letters of the RIFF, WAVE and format identifiers; one
    // letter in the wrong case must be enough for a refusal.
    Bytes riffCase = Canonical(Audio(64, 3));
    riffCase[0] = 'r';
    Bytes waveCase = Canonical(Audio(64, 3));
    waveCase[8] = 'w';
    Bytes fmtCase = Canonical(Audio(64, 3));
    fmtCase[12] = 'F';
    // One byte less than the RIFF header and an 18-byte format chunk take together: 12 + 8 + 18 =
    // 38.
    Bytes shortFile = Canonical(Audio(64, 3));
    shortFile.resize(37);
    // The reader goes by bytes per second rather than the rate field: a rate of 12345 passes while
    // the bytes per second are right. The mono, 8-bit, 24-bit and 22050 Hz cases keep align and
    // bytes per second consistent with their change, as a real file of that kind would.
    const HeaderCase cases[] = {
        {"canonical 44100", Canonical(Audio(64, 3)), 44100, true},
        {"canonical 48000", Canonical(Audio(64, 3), 48000), 48000, true},
        {"16-byte format", with([](Format &f) { f.size = 16; }), 44100, true},
        {"wrong rate field, right bytes per second", with([](Format &f) { f.rate = 12345; }), 44100,
         true},
        {"40-byte format", with([](Format &f) { f.size = 40; }), 44100, false},
        {"mono", with([](Format &f) { f.channels = 1, f.align = 2, f.bytesPerSecond = 88200; }),
         44100, false},
        {"8-bit", with([](Format &f) { f.bits = 8, f.align = 2, f.bytesPerSecond = 88200; }), 44100,
         false},
        {"24-bit", with([](Format &f) { f.bits = 24, f.align = 6, f.bytesPerSecond = 264600; }),
         44100, false},
        {"22050 Hz", with([](Format &f) { f.rate = 22050, f.bytesPerSecond = 88200; }), 44100,
         false},
        {"44100 file, program at 48000", Canonical(Audio(64, 3)), 48000, false},
        {"float tag", with([](Format &f) { f.tag = 3; }), 44100, false},
        {"align 8", with([](Format &f) { f.align = 8; }), 44100, false},
        {"lower-case RIFF", riffCase, 44100, false},
        {"lower-case WAVE", waveCase, 44100, false},
        {"upper-case FMT", fmtCase, 44100, false},
        {"37 bytes", shortFile, 44100, false},
        {"empty file", Bytes{}, 44100, false},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Must be set before the open, which judges the header against it: the same 44100 file
        // passes at 44100 and is refused at 48000.
        rate = c.programRate;
        std::string path = Path("header.wav");
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        WaveFile *f = OpenIn(path);
        if (c.accepted) {
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->dataEnd - f->dataStart, 64u);
            EXPECT_EQ(LastBox(), "");
            WaveFileClose(f, nullptr);
        } else {
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(LastBox(), kHeaderMessage);
        }
    }
}

// A file that came without a fact chunk or marker must not gain one by being recorded into. Its
// audio starts at 12 + 8 + 16 + 8 = 44.
TEST_F(WaveFileTest, Format16WithoutFactOrMarkerStaysSo) {
    Format f16;
    f16.size = 16;
    std::string path = Path("f16.wav");
    ASSERT_TRUE(WriteBytes(path, Riff({FormatChunk(f16), Chunk("data", Audio(3 * kBlock, 1))})));
    WaveFile *f = OpenOut(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->dataStart, 44u);
    // Offset 0 stands for "no such chunk"; it cannot be a real position, as the RIFF header is
    // there.
    EXPECT_EQ(f->factOffset, 0u);
    EXPECT_EQ(f->listOffset, 0u);
    RecordBlocks(f, 2, 50);
    // Cuts the audio behind the two recorded blocks. Without this call the third old block would
    // stay in the file.
    EXPECT_EQ(WaveFileTruncate(f), 1);
    EXPECT_EQ(WaveFileClose(f, nullptr), 1);
    Bytes b = ReadBytes(path);
    ASSERT_EQ(b.size(), 44 + 2 * kBlock);
    EXPECT_EQ(Get32(b, 4), 36 + 2 * kBlock);
    EXPECT_EQ(Get32(b, 16), 16u);
    EXPECT_EQ(Text(b, 36, 4), "data");
    EXPECT_EQ(Get32(b, 40), 2 * kBlock);
    // Checks the second recorded block, whose seed is one above the first.
    Bytes want = Audio(kBlock, 51);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), b.begin() + 44 + kBlock));
    EXPECT_EQ(LastBox(), "");
}

TEST_F(WaveFileTest, MarkerOnlyForLowerCaseListMine) {
    // The marker is recognised by identifier, size and body together; each of the other cases
    // breaks just one of the three.
    struct Case {
        const char *name;
        Bytes chunk;
        bool marker;
    } cases[] = {
        {"list MINE", Marker(), true},
        {"LIST MINE", Chunk("LIST", Bytes{'M', 'I', 'N', 'E'}), false},
        {"list other body", Chunk("list", Bytes{'Y', 'O', 'U', 'R'}), false},
        {"list size 8", Chunk("list", Bytes{'M', 'I', 'N', 'E', 0, 0, 0, 0}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Path("marker.wav");
        ASSERT_TRUE(WriteBytes(path, Riff({FormatChunk(Format{}), Fact(2048),
                                           Chunk("data", Audio(2 * kBlock, 1)), c.chunk})));
        WaveFile *f = OpenOut(path);
        ASSERT_NE(f, nullptr);
        // With two blocks of audio the marker is found at 58 + 8192 = 8250.
        EXPECT_EQ(f->listOffset, c.marker ? 58 + 2 * kBlock : 0u);
        RecordBlocks(f, 1, 9);
        WaveFileTruncate(f);
        EXPECT_EQ(WaveFileClose(f, nullptr), 1);
        Bytes b = ReadBytes(path);
        // Cutting to one block drops what followed the old audio. A recognised marker is written
        // again behind the new end, giving 4166 bytes; another program's chunk is lost, giving
        // 4154.
        ASSERT_EQ(b.size(), 58 + kBlock + (c.marker ? 12 : 0));
        EXPECT_EQ(Get32(b, 4), b.size() - 8);
        EXPECT_EQ(Get32(b, 46), 1024u);
        if (c.marker) {
            EXPECT_EQ(Text(b, 58 + kBlock, 12), std::string("list\4\0\0\0MINE", 12));
        }
    }
    EXPECT_EQ(LastBox(), "");
}

// With an 8-byte body the chunk is treated as foreign, so its count must not be updated. Its 16
// bytes push the audio to 38 + 16 + 8 = 62.
TEST_F(WaveFileTest, FactOfSize8IsNotAFactChunkAndIsLeftAlone) {
    std::string path = Path("fact8.wav");
    Bytes original =
        Riff({FormatChunk(Format{}), Fact(5, 8), Chunk("data", Audio(2 * kBlock, 1)), Marker()});
    ASSERT_TRUE(WriteBytes(path, original));
    WaveFile *f = OpenOut(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->factOffset, 0u);
    EXPECT_EQ(f->dataStart, 62u);
    RecordBlocks(f, 1, 7);
    WaveFileTruncate(f);
    EXPECT_EQ(WaveFileClose(f, nullptr), 1);
    Bytes b = ReadBytes(path);
    ASSERT_EQ(b.size(), 62 + kBlock + 12);
    // Bytes 8 to 53 run to the end of the odd fact chunk, so its old count is covered as well.
    EXPECT_TRUE(std::equal(original.begin() + 8, original.begin() + 54, b.begin() + 8));
    EXPECT_EQ(Text(b, 54, 4), "data");
    EXPECT_EQ(Get32(b, 58), kBlock);
    WaveFile *in = OpenIn(path);
    ASSERT_NE(in, nullptr);
    uint8_t block[kBlock];
    EXPECT_EQ(WaveFileReadBlock(in, block), 1);
    Bytes want = Audio(kBlock, 7);
    EXPECT_EQ(std::memcmp(block, want.data(), kBlock), 0);
    EXPECT_EQ(LastBox(), "");
}

// Chunks of other programs in front of the audio keep their bytes; only size fields change.
TEST_F(WaveFileTest, RecordingKeepsChunksBeforeTheAudio) {
    std::string path = Path("foreign.wav");
    Bytes info = Audio(26, 4);
    Bytes original =
        Riff({FormatChunk(Format{}), Chunk("LIST", info), Fact(9), Chunk("JUNK", Bytes(10, 'j')),
              Chunk("data", Audio(3 * kBlock, 1)), Chunk("cue ", Bytes(24, 'c'))});
    ASSERT_TRUE(WriteBytes(path, original));
    WaveFile *f = OpenOut(path);
    ASSERT_NE(f, nullptr);
    // The LIST chunk takes 8 + 26 = 34 bytes, which puts the fact chunk at 72. Its 12 bytes, the
    // 18 of JUNK and the data header then put the audio at 110.
    const uint32_t factAt = 38 + 34, dataStart = factAt + 12 + 18 + 8;
    EXPECT_EQ(f->factOffset, factAt);
    EXPECT_EQ(f->dataStart, dataStart);
    RecordBlocks(f, 2, 30);
    EXPECT_EQ(WaveFileTruncate(f), 1);
    EXPECT_EQ(WaveFileClose(f, nullptr), 1);
    Bytes b = ReadBytes(path);
    // The cue chunk behind the old audio is gone after the cut.
    ASSERT_EQ(b.size(), dataStart + 2 * kBlock);
    EXPECT_EQ(Get32(b, 4), b.size() - 8);
    // This comparison and the one after the fact count leave out three fields: the RIFF size, the
    // fact count and the data size.
    EXPECT_TRUE(std::equal(original.begin() + 8, original.begin() + factAt + 8, b.begin() + 8));
    EXPECT_EQ(Get32(b, factAt + 8), 2048u);
    EXPECT_TRUE(std::equal(original.begin() + factAt + 12, original.begin() + dataStart - 4,
                           b.begin() + factAt + 12));
    EXPECT_EQ(Get32(b, dataStart - 4), 2 * kBlock);
    WaveFile *in = OpenIn(path);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->dataStart, dataStart);
    EXPECT_EQ(in->dataEnd, dataStart + 2 * kBlock);
    EXPECT_EQ(LastBox(), "");
}

// A fact chunk behind the audio, or a marker in front of it, is never written over the audio.
TEST_F(WaveFileTest, RecordingLeavesFactBehindAndMarkerInFront) {
    // Two blocks are present and one is recorded with no cut, so the second old block must
    // survive.
    Bytes audio = Audio(2 * kBlock, 1);
    struct Case {
        const char *name;
        Bytes file;
        uint32_t dataStart;
    } cases[] = {
        {"fact behind", Riff({FormatChunk(Format{}), Chunk("data", audio), Fact(77)}), 46},
        {"marker in front", Riff({FormatChunk(Format{}), Marker(), Chunk("data", audio)}), 58},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Path("order.wav");
        ASSERT_TRUE(WriteBytes(path, c.file));
        WaveFile *f = OpenOut(path);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->dataStart, c.dataStart);
        RecordBlocks(f, 1, 60);
        EXPECT_EQ(WaveFileClose(f, nullptr), 1);
        // The expected file is the original with the first block and the RIFF size replaced; all
        // else, including the fact count of 77, must match byte for byte.
        Bytes want = c.file;
        Bytes block = Audio(kBlock, 60);
        std::copy(block.begin(), block.end(), want.begin() + c.dataStart);
        // The RIFF ends with the audio: a chunk behind it falls outside, but keeps its bytes.
        uint32_t riff = c.dataStart + 2 * kBlock - 8;
        // Stored low byte first. With the audio at 46 the value is 46 + 8192 - 8 = 8230.
        for (int i = 0; i < 4; i++)
            want[4 + size_t(i)] = uint8_t(riff >> (8 * i));
        EXPECT_EQ(ReadBytes(path), want);
    }
    EXPECT_EQ(LastBox(), "");
}

// Robustness of the walk: sizes that point anywhere end it, never loop, never read outside.
TEST_F(WaveFileTest, ChunkWalkEndsWhateverTheSizesSay) {
    Format f;
    // One whole block of 4096 bytes and a rest of 904, so the reads below meet both a full and a
    // partial block.
    Bytes audio = Audio(5000, 2);
    Bytes cutHeader = Riff({FormatChunk(f), Chunk("data", audio)});
    // The data header starts at 38 and needs 8 bytes; cutting at 42 leaves its identifier but no
    // size.
    cutHeader.resize(42);
    Bytes zeros;
    // Chunks of size 0 must still move the walk on by their 8-byte header.
    for (int i = 0; i < 50; i++) {
        Bytes c = Chunk("JUNK", {});
        zeros.insert(zeros.end(), c.begin(), c.end());
    }
    // Two sizes are picked for 32-bit sums. A chunk size of 0xFFFFFFF8 plus its 8-byte header is
    // 0, which would bring the walk back to the same chunk; a data size of 0xFFFFFFFF added to 46
    // gives 45, an end before the start. A RIFF size of 30 ends at 38, right where the data header
    // begins.
    struct Case {
        const char *name;
        Bytes file;
        bool opens;
        uint32_t audioBytes;
    } cases[] = {
        {"data runs past the end", Riff({FormatChunk(f), Chunk("data", audio, 0xFFFFFFF0u)}), true,
         5000},
        {"data size wraps 32 bits", Riff({FormatChunk(f), Chunk("data", audio, 0xFFFFFFFFu)}), true,
         5000},
        {"chunk size wraps back to itself",
         Riff({FormatChunk(f), Chunk("JUNK", {}, 0xFFFFFFF8u), Chunk("data", audio)}), false, 0},
        {"chunk past the end",
         Riff({FormatChunk(f), Chunk("JUNK", {}, 100000), Chunk("data", audio)}), false, 0},
        {"RIFF size all ones", Riff({FormatChunk(f), Chunk("data", audio)}, 0xFFFFFFFFu), true,
         5000},
        {"RIFF ends before data", Riff({FormatChunk(f), Chunk("data", audio)}, 30), false, 0},
        {"data header cut", cutHeader, false, 0},
        {"header only", Riff({FormatChunk(f)}), false, 0},
        {"many empty chunks", Riff({FormatChunk(f), zeros, Chunk("data", audio)}), true, 5000},
        {"odd chunk, no pad", Riff({FormatChunk(f), Chunk("odd ", Bytes(3)), Chunk("data", audio)}),
         true, 5000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Path("walk.wav");
        ASSERT_TRUE(WriteBytes(path, c.file));
        WaveFile *in = OpenIn(path);
        if (!c.opens) {
            EXPECT_EQ(in, nullptr);
            // The format was accepted, so the message is about missing audio and not the one for a
            // bad header.
            EXPECT_EQ(LastBox(), "The Wave File Appears To Have No Audio Data");
            continue;
        }
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(LastBox(), "");
        EXPECT_EQ(in->dataEnd - in->dataStart, c.audioBytes);
        // Audio is the last chunk in each file that opens, so an oversized data size must be cut
        // back to the file's end.
        EXPECT_EQ(in->dataEnd, c.file.size());
        uint8_t block[kBlock];
        EXPECT_EQ(WaveFileReadBlock(in, block), 1);
        EXPECT_EQ(std::memcmp(block, audio.data(), kBlock), 0);
        // A partial block returns 0 like an empty one, yet its 904 bytes are delivered and the
        // rest of the buffer is zeroed. A caller cannot take 0 to mean that no audio came.
        EXPECT_EQ(WaveFileReadBlock(in, block), 0);
        EXPECT_EQ(std::memcmp(block, audio.data() + kBlock, 5000 - kBlock), 0);
        for (uint32_t i = 5000 - kBlock; i < kBlock; i++)
            ASSERT_EQ(block[i], 0) << i;
        EXPECT_EQ(in->position, in->dataEnd);
        WaveFileClose(in, nullptr);
    }
}

// A full volume or a size limit: the short write is reported by the block write and the close.
TEST_F(WaveFileTest, ShortWritesFailTheBlockAndTheClose) {
    std::string path = Path("limit.wav");
    WaveFile *f = OpenOut(path);
    ASSERT_NE(f, nullptr);
    boxes.clear();
    RecordBlocks(f, 1, 1);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit capped = saved;
    // The limit equals the position after the first block, 58 + 4096 = 4154, so the next block has
    // no room at all.
    capped.rlim_cur = 58 + kBlock;
    // By default this signal ends the process. Ignored, it lets the write fail with an error that
    // the module can report.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
    wavfix::Bytes block = Audio(kBlock, 2);
    int wrote = WaveFileWriteBlock(f, block.data());
    int closed = WaveFileClose(f, nullptr);
    // The limit holds for the whole process, so it is lifted before the results are checked and
    // reported.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(wrote, 0);
    EXPECT_EQ(closed, 0);
    // The handle is cleared even though the close reports failure.
    EXPECT_EQ(f->handle, 0);
    EXPECT_EQ(LastBox(), "Save Error.Corrupt Wave File");
}

// Position and dataEnd are 32-bit offsets: a write that would carry them past 4 GiB is refused
// rather than wrapping into the header.
TEST_F(WaveFileTest, WriteNeverWrapsPast4GiB) {
    std::string path = Path("big.wav");
    // The audio ends at 46 + 0xFFFFFF00 = 0xFFFFFF2E. One more block of 4096 bytes would wrap to
    // 0xF2E, near the start of the file.
    const uint32_t size = 0xFFFFFF00u;
    ASSERT_TRUE(WriteBytes(path, Riff({FormatChunk(Format{}), Chunk("data", {}, size)})));
    // Extends the file without writing its audio. A file system that refuses such a size makes the
    // test skip rather than fail.
    if (truncate(path.c_str(), off_t(46) + size) != 0) GTEST_SKIP() << "no sparse 4 GiB file here";
    WaveFile *f = OpenOut(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->dataEnd, 46 + size);
    // A target past the audio is held to its end, as the position check below confirms.
    EXPECT_EQ(WaveFileSeek(f, 0xFFFFFFFFu), 1);
    Bytes block = Audio(kBlock, 3);
    EXPECT_EQ(WaveFileWriteBlock(f, block.data()), 0);
    EXPECT_EQ(f->position, 46 + size);
    EXPECT_EQ(f->dataEnd, 46 + size);
    // A refused write must not mark the file as changed; the close below then succeeds and leaves
    // the header as it was.
    EXPECT_EQ(f->modified, 0);
    EXPECT_EQ(WaveFileShowNotices(nullptr), 1); // the take cannot grow: the operator is told
    EXPECT_EQ(LastBox(), kWaveFileWriteFailedText);
    EXPECT_EQ(WaveFileClose(f, nullptr), 1);
    // Reads just the first 8 bytes, as loading the whole file would take about 4 GiB of memory.
    uint8_t riff[8] = {};
    FILE *file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fread(riff, 1, 8, file), 8u);
    std::fclose(file);
    EXPECT_EQ(Get32(Bytes(riff, riff + 8), 4), 38u); // untouched: nothing was written
    std::filesystem::remove(path);
}
