/*
 * Checks reading, writing and batched writing of INI-style profile files against real files in a
 * scratch folder. A test puts exact bytes on disk, calls the profile functions by path, then
 * compares both the value read back and, for writes, the whole file or a prefix of it, so a stray
 * change to a neighbouring line fails too. Writes and batch calls report success as 1 and refusal
 * as 0. The tests share one folder, and a batch is held per path between its begin and its end, so
 * each begin that succeeds needs its own end.
 */
#include "platform/core/profile.h"
#include "tests/support/files.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// File names are fixed, so a file from an earlier run is still there until a test overwrites or
// unlinks it. A test that needs a path to be absent must unlink it first.
std::string Scratch(const char *name) {
    return std::string(ZRV_SCRATCH) + "/" + name;
}

void Put(const std::string &path, const std::string &bytes) {
    PutFile(path, bytes);
}
std::string Get(const std::string &path) {
    return GetFile(path);
}

// Capacity must lie between 1 and 260: more would overrun the local buffer, and 0 would leave it
// unset for strlen. The expectation in here makes every read also check that the returned count is
// the length after cutting, without the terminator.
std::string Read(const std::string &path, const char *section, const char *key,
                 const char *fallback = "<default>", int capacity = 260) {
    char out[260];
    int n = ProfileReadString(section, key, fallback, out, capacity, path.c_str());
    EXPECT_EQ(n, int(strlen(out)));
    return out;
}

// Names of the files in the scratch folder that a write left behind besides its own.
int TemporaryFilesLeft() {
    int count = 0;
    DIR *dir = opendir(ZRV_SCRATCH);
    // Matches ".tmp" anywhere in a name, so a leftover from an earlier test or run counts as well.
    while (dirent *entry = readdir(dir))
        if (strstr(entry->d_name, ".tmp")) count++;
    closedir(dir);
    return count;
}

// The order matters: the orphan key must precede the first header, "dup=first" must precede
// "dup=second", and [GENERAL] must come after [General] so that "late" and the second Name show
// whether a repeated section is searched.
const char *const kSample[] = {
    "; comment=not a key",
    "orphan=before any section",
    "[General]",
    "  Name  =  Value with spaces  ",
    "Empty=",
    "Tab\t=\ttabbed\t",
    "NoEquals line",
    "dup=first",
    "dup=second",
    "[ other ]",
    "x=1",
    "[GENERAL]",
    "late=in the second section of that name",
    "Name=not this one",
};

std::string Joined(const char *eol) {
    std::string text;
    for (const char *line : kSample)
        text.append(line).append(eol);
    return text;
}

// Section and key names match without regard to case or outer blanks, in the file and in the
// arguments alike, while blanks inside a value stay. An empty value is a found key and gives "",
// not the default; a line without an equals sign is no key.
TEST(Profile, ReadSemanticsWithEitherLineEnding) {
    struct Case {
        const char *section, *key, *expected;
    } cases[] = {
        {"GENERAL", "name", "Value with spaces"},
        {"  general\t", " NAME ", "Value with spaces"},
        {"General", "EMPTY", ""},
        {"General", "tab", "tabbed"},
        {"General", "Missing", "<default>"},
        {"Nowhere", "x", "<default>"},
        {"General", "NoEquals line", "<default>"},
        {"General", "dup", "first"},
        {"OTHER", "X", "1"},
        {"General", "late", "<default>"},
        {"General", "orphan", "<default>"},
        {"General", "; comment", "<default>"},
    };
    // With CRLF, a carriage return left on the value would fail here, as "first\r" instead of
    // "first".
    for (const char *eol : {"\n", "\r\n"}) {
        std::string path = Scratch("read.ini");
        Put(path, Joined(eol));
        for (const Case &c : cases)
            EXPECT_EQ(Read(path, c.section, c.key), c.expected)
                << c.section << "/" << c.key << " eol " << strlen(eol);
    }
}

// The default obeys the same rules as a stored value: null counts as an empty string, and capacity
// 4 cuts "abcdef" to "abc" plus the terminator.
TEST(Profile, MissingFileGivesDefaultAndValuesAreCut) {
    std::string missing = Scratch("no-such-file.ini");
    EXPECT_EQ(Read(missing, "A", "k"), "<default>");
    EXPECT_EQ(Read(missing, "A", "k", nullptr), "");
    EXPECT_EQ(Read(missing, "A", "k", "abcdef", 4), "abc");

    std::string path = Scratch("cut.ini");
    Put(path, "[A]\nk=abcdef\n");
    EXPECT_EQ(Read(path, "A", "k", "", 4), "abc");
    EXPECT_EQ(Read(path, "A", "k", "", 1), "");
    // Called directly because Read would measure an unset buffer. With capacity 0 there is no room
    // even for a terminator, so the old contents must survive.
    char out[4] = "xyz";
    EXPECT_EQ(ProfileReadString("A", "k", "", out, 0, path.c_str()), 0);
    EXPECT_STREQ(out, "xyz");
}

// A replacement runs from the start of the old value to the line break, so a lone carriage return
// inside the line and the text after it go with the old value. Added lines take the file's own
// line ending. A new section is set off by one blank line, except in an empty file.
TEST(Profile, WritesEditTheFileMinimally) {
    struct Case {
        const char *name, *before, *section, *key, *value, *after;
    } cases[] = {
        {"replace keeps spelling, spacing and other lines",
         "; top\n[X]\nq=1\n[General]\n  Name  =  old  \r junk\nz=2\n", "GENERAL", "name", "new",
         "; top\n[X]\nq=1\n[General]\n  Name  =  new\nz=2\n"},
        {"CRLF kept; key after the section's last key, before its blank lines",
         "[A]\r\nk=1\r\n; note\r\n\r\n[B]\r\nm=2\r\n", "a", "New", "3",
         "[A]\r\nk=1\r\nNew=3\r\n; note\r\n\r\n[B]\r\nm=2\r\n"},
        {"last line without a line break", "[A]\nk=1", "A", "j", "2", "[A]\nk=1\nj=2\n"},
        {"section without keys", "[A]\n; note\n[B]\n", "A", "k", "v", "[A]\nk=v\n; note\n[B]\n"},
        {"missing section at the end", "[A]\nk=1\n", "B", "x", "y", "[A]\nk=1\n\n[B]\nx=y\n"},
        {"missing section, CRLF, no final break", "[A]\r\nk=1", "B", "x", "y",
         "[A]\r\nk=1\r\n\r\n[B]\r\nx=y\r\n"},
        {"only the first section of that name", "[A]\nk=1\n[A]\nk=2\n", "A", "k", "9",
         "[A]\nk=9\n[A]\nk=2\n"},
        {"new key into the first section of that name", "[A]\nk=1\n[A]\nk=2\n", "A", "n", "5",
         "[A]\nk=1\nn=5\n[A]\nk=2\n"},
        {"empty value", "[A]\nk=1\n", "A", "k", "", "[A]\nk=\n"},
        {"empty file", "", "S", "k", "v", "[S]\nk=v\n"},
    };
    std::string path = Scratch("write.ini");
    for (const Case &c : cases) {
        Put(path, c.before);
        EXPECT_EQ(ProfileWriteString(c.section, c.key, c.value, path.c_str()), 1) << c.name;
        EXPECT_EQ(Get(path), c.after) << c.name;
        EXPECT_EQ(Read(path, c.section, c.key), c.value) << c.name;
    }
    EXPECT_EQ(TemporaryFilesLeft(), 0);
}

TEST(Profile, WriteCreatesMissingFileAndKeepsItsMode) {
    std::string path = Scratch("created.ini");
    // Without this, a file from an earlier run would turn the creation into an edit.
    unlink(path.c_str());
    ASSERT_EQ(ProfileWriteString("S", "k", "v", path.c_str()), 1);
    EXPECT_EQ(Get(path), "[S]\nk=v\n");
    // A replaced file is a new one on disk, as the batch test shows by inode, so the mode has to
    // be carried over deliberately. The mask below drops the file type bits from st_mode.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(ProfileWriteString("S", "k", "w", path.c_str()), 1);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Read(path, "S", "k"), "w");
    // Only the file is created on demand, not the folder it belongs in.
    EXPECT_EQ(ProfileWriteString("S", "k", "v", Scratch("no-folder/x.ini").c_str()), 0);
}

// Each of these would come back as something else: a line break splits the value over two lines,
// "a=b" with value "v" reads as key "a" with value "b=v", a blank key trims to nothing, "A]x"
// closes its header early, and ";k" turns into a comment.
TEST(Profile, RefusesWhatCouldNotBeReadBack) {
    std::string path = Scratch("refuse.ini");
    const std::string before = "[A]\nk=1\n";
    Put(path, before);
    EXPECT_EQ(ProfileWriteString("A", "k", "two\nlines", path.c_str()), 0);
    EXPECT_EQ(ProfileWriteString("A", "k", "cr\rhere", path.c_str()), 0);
    EXPECT_EQ(ProfileWriteString("A", "a=b", "v", path.c_str()), 0);
    EXPECT_EQ(ProfileWriteString("A", "  ", "v", path.c_str()), 0);
    EXPECT_EQ(ProfileWriteString("A]x", "k", "v", path.c_str()), 0);
    EXPECT_EQ(ProfileWriteString("A", ";k", "v", path.c_str()), 0);
    EXPECT_EQ(Get(path), before);
}

TEST(Profile, MalformedFilesNeverCrashOrHang) {
    std::string path = Scratch("bad.ini");
    // NULs and high bytes are plain characters; a NUL ends a value that is handed out.
    Put(path, std::string("\xff\xfe[S]\0junk\n[S]\nk=v\0w\n\x01\x02=\x03\n[unclosed\nz=1\n", 40));
    // The first line holds "[S]" after two other bytes and so is no header; the key is found under
    // the second one. Its stored value is v, NUL, w, of which the caller sees "v".
    EXPECT_EQ(Read(path, "S", "k"), "v");
    // "[unclosed" has no closing bracket, so it does not end section S and z still belongs to it.
    EXPECT_EQ(Read(path, "S", "z"), "1");
    ASSERT_EQ(ProfileWriteString("S", "n", "1", path.c_str()), 1);
    EXPECT_EQ(Read(path, "S", "n"), "1");
    // The explicit length 8 is needed because the text contains a NUL: two high bytes, "[S]", the
    // NUL and "ju" must survive the edit.
    EXPECT_EQ(Get(path).substr(0, 8), std::string("\xff\xfe[S]\0ju", 8));

    // Random bytes, seeded: reads give something or the default, a write still lands.
    std::mt19937 random(12345);
    std::string noise(1 << 16, '\0');
    for (char &c : noise)
        c = char(random() % 256);
    Put(path, noise);
    // The result is ignored since noise has no expected value; what counts is that the call
    // returns and that its length agrees with its text.
    Read(path, "S", "k");
    ASSERT_EQ(ProfileWriteString("Zorvane Test", "Key", "Value", path.c_str()), 1);
    EXPECT_EQ(Read(path, "zorvane test", "key"), "Value");
    // The new section goes after the noise, so the first 65536 bytes must be unchanged.
    EXPECT_EQ(Get(path).substr(0, noise.size()), noise);

    // One huge line with no line break at all (an unclosed header: not a section).
    std::string huge(50u << 20, 'a');
    huge.replace(0, 3, "[S=");
    Put(path, huge);
    EXPECT_EQ(Read(path, "S", "k"), "<default>");
    ASSERT_EQ(ProfileWriteString("S", "k", "v", path.c_str()), 1);
    EXPECT_EQ(Read(path, "S", "k"), "v");
    // The first added line break ends the huge line, the second makes the blank line before the
    // header: 10 bytes on top of 52428800.
    EXPECT_EQ(Get(path).size(), huge.size() + strlen("\n\n[S]\nk=v\n"));
}

TEST(Profile, WhatIsNotAnOrdinaryFileIsLeftAlone) {
    // Beyond the size limit: default on read, refused on write, file untouched.
    std::string big = Scratch("big.ini");
    Put(big, "[S]\nk=v\n");
    // Growing the file with truncate keeps the header and key at its start, so the default below
    // is due to the size alone and not to a missing key.
    ASSERT_EQ(truncate(big.c_str(), kProfileMaxBytes + 1), 0);
    EXPECT_EQ(Read(big, "S", "k"), "<default>");
    EXPECT_EQ(ProfileWriteString("S", "k", "w", big.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(big.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, kProfileMaxBytes + 1);
    unlink(big.c_str());

    EXPECT_EQ(Read(ZRV_SCRATCH, "S", "k"), "<default>");
    EXPECT_EQ(ProfileWriteString("S", "k", "v", ZRV_SCRATCH), 0);

    // A FIFO must not block the reader.
    std::string fifo = Scratch("fifo.ini");
    // mkfifo fails if the name already exists. Opening a FIFO with no writer normally blocks, so a
    // failure here would show as a hang.
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Read(fifo, "S", "k"), "<default>");
    EXPECT_EQ(ProfileWriteString("S", "k", "v", fifo.c_str()), 0);
    unlink(fifo.c_str());
}

} // namespace

namespace {

// If the mark were not skipped, the first line would not begin with a bracket and the whole
// section would be lost. The last case is a file of just those three bytes, with nothing after
// them.
TEST(ProfileBatch, ByteOrderMarkIsSkippedAndKept) {
    std::string path = Scratch("bom.ini");
    Put(path, "\xEF\xBB\xBF[CONTROLS]\r\nA=1\r\n");
    EXPECT_EQ(Read(path, "CONTROLS", "A"), "1");
    EXPECT_EQ(ProfileWriteString("CONTROLS", "A", "2", path.c_str()), 1);
    EXPECT_EQ(ProfileWriteString("CONTROLS", "B", "3", path.c_str()), 1);
    EXPECT_EQ(Get(path), "\xEF\xBB\xBF[CONTROLS]\r\nA=2\r\nB=3\r\n");
    // Only at the very start: elsewhere those bytes are part of a name.
    Put(path, "[X]\n\xEF\xBB\xBF[CONTROLS]\nA=1\n");
    EXPECT_EQ(Read(path, "CONTROLS", "A"), "<default>");
    Put(path, "\xEF\xBB\xBF");
    EXPECT_EQ(Read(path, "CONTROLS", "A"), "<default>");
}

// Writes between the begin and the end reach the disk once, as one replace: until the end the
// file is as it was, reads see the held copy, and nothing is left beside the file.
TEST(ProfileBatch, WritesOnceAtTheEnd) {
    std::string path = Scratch("batch.ini");
    Put(path, "; keep\n[Other]\nx=1\n");
    // The inode tells a replaced file from one rewritten in place, which comparing contents
    // cannot.
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_EQ(ProfileBatchBegin(path.c_str()), 1);
    ASSERT_EQ(ProfileBatchBegin(path.c_str()), 1); // nested
    for (int i = 0; i < 50; i++) {
        // Appended, not "K" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) about the operator.
        std::string key = "K";
        key += std::to_string(i);
        EXPECT_EQ(
            ProfileWriteString("GENERAL", key.c_str(), std::to_string(i).c_str(), path.c_str()), 1);
    }
    EXPECT_EQ(Read(path, "GENERAL", "K7"), "7");
    EXPECT_EQ(ProfileBatchEnd(path.c_str()), 1); // the inner end writes nothing
    EXPECT_EQ(Get(path), "; keep\n[Other]\nx=1\n");
    EXPECT_EQ(ProfileBatchEnd(path.c_str()), 1);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino); // replaced, not rewritten in place
    const std::string text = Get(path);
    // 36 is the length of the whole literal: 19 bytes of old text, a blank line, the 10-byte
    // header line, "K0=0" with its break, and the K of the next key.
    EXPECT_EQ(text.compare(0, 36, "; keep\n[Other]\nx=1\n\n[GENERAL]\nK0=0\nK"), 0) << text;
    EXPECT_EQ(Read(path, "GENERAL", "K49"), "49");
    EXPECT_EQ(TemporaryFilesLeft(), 0);
    EXPECT_EQ(ProfileBatchEnd(path.c_str()), 0); // no batch held

    // A batch that changes nothing leaves the file itself alone; one of a missing file that
    // writes nothing makes none.
    ASSERT_EQ(ProfileBatchBegin(path.c_str()), 1);
    // K3 already holds 3, so the write succeeds but leaves the text as it was, and the unchanged
    // inode shows that no replace took place.
    EXPECT_EQ(ProfileWriteString("GENERAL", "K3", "3", path.c_str()), 1);
    EXPECT_EQ(ProfileBatchEnd(path.c_str()), 1);
    struct stat same;
    ASSERT_EQ(stat(path.c_str(), &same), 0);
    EXPECT_EQ(same.st_ino, after.st_ino);
    std::string missing = Scratch("batch-missing.ini");
    unlink(missing.c_str());
    ASSERT_EQ(ProfileBatchBegin(missing.c_str()), 1);
    EXPECT_EQ(Read(missing, "A", "k"), "<default>");
    EXPECT_EQ(ProfileBatchEnd(missing.c_str()), 1);
    EXPECT_EQ(Get(missing), "<missing>");
}

TEST(ProfileBatch, WhatCannotBeWrittenStaysAsItWas) {
    // A folder of that name: reads give defaults, writes refuse, the end reports it.
    std::string folder = Scratch("batch-folder.ini");
    // The result is not checked, so a folder left by an earlier run will do. Beginning a batch on
    // it still gives 1; the trouble surfaces at the write and at the end.
    mkdir(folder.c_str(), 0755);
    ASSERT_EQ(ProfileBatchBegin(folder.c_str()), 1);
    EXPECT_EQ(ProfileWriteString("A", "k", "v", folder.c_str()), 0);
    EXPECT_EQ(ProfileBatchEnd(folder.c_str()), 0);
    // A file in a folder that is gone by the end.
    std::string sub = Scratch("batch-sub");
    mkdir(sub.c_str(), 0755);
    std::string path = sub + "/x.ini";
    ASSERT_EQ(ProfileBatchBegin(path.c_str()), 1);
    EXPECT_EQ(ProfileWriteString("A", "k", "v", path.c_str()), 1);
    // rmdir works only on an empty folder, so this also proves that the held write has put nothing
    // on disk yet. The end then has nowhere to put the file and must return 0, although the write
    // itself reported 1.
    ASSERT_EQ(rmdir(sub.c_str()), 0);
    EXPECT_EQ(ProfileBatchEnd(path.c_str()), 0);
    EXPECT_EQ(ProfileBatchBegin(nullptr), 0);
    EXPECT_EQ(ProfileBatchBegin(""), 0);
}

} // namespace
