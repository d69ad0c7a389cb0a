/*
 * Runs the helpers for paths, extensions, numbers and files against tables of inputs and expected
 * results, and a failing row usually prints its inputs. The tests share no data and can run in any
 * order. Where a helper takes a capacity, that number counts the terminating zero, and text that
 * does not fit is cut short. Only the file test touches the disk, under ZRV_SCRATCH.
 */
#include "app/core/util.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One separator ends up between folder and name, whichever side brings it, and an empty folder
// adds none. Capacity 10 leaves nine characters and the terminator, so "/music/take.wav" is cut to
// "/music/ta"; capacity 1 leaves only the terminator.
TEST(Util, JoinPath) {
    struct Case {
        const char *folder, *name;
        int capacity;
        const char *expected;
    } cases[] = {
        {"/music", "take.wav", 260, "/music/take.wav"},
        {"/music/", "/take.wav", 260, "/music/take.wav"},
        {"/music", "/take.wav", 260, "/music/take.wav"},
        {"", "take.wav", 260, "take.wav"},
        {"", "/take.wav", 260, "take.wav"},
        {"/", "take.wav", 260, "/take.wav"},
        {"/music/", "//take.wav", 260, "/music//take.wav"}, // only one separator skipped
        {"/music", "", 260, "/music/"},
        {"/music", "take.wav", 10, "/music/ta"},
        {"/music", "take.wav", 4, "/mu"},
        {"/music", "take.wav", 1, ""},
    };
    for (const Case &c : cases) {
        char out[260];
        // Filling with 'x' makes a missing terminator show up as trailing characters in the
        // comparison.
        memset(out, 'x', sizeof out);
        JoinPath(out, c.folder, c.name, c.capacity);
        EXPECT_STREQ(out, c.expected) << c.folder << " + " << c.name << " cap " << c.capacity;
    }
    char path[16] = "/music";
    // Output and folder may be the same buffer. The result has 15 characters, so with its
    // terminator it fills the 16 bytes exactly.
    JoinPath(path, path, "take.wav", sizeof path);
    EXPECT_STREQ(path, "/music/take.wav");
}

// The capacity is that of the whole destination, including the text already there: with "abc" and
// capacity 6, two more characters fit before the terminator, giving "abcde".
TEST(Util, AppendText) {
    struct Case {
        const char *dest, *text;
        int capacity;
        const char *expected;
    } cases[] = {
        {"abc", "def", 10, "abcdef"}, {"abc", "def", 6, "abcde"}, {"abc", "def", 4, "abc"},
        {"", "def", 2, "d"},          {"abc", "", 10, "abc"},
    };
    for (const Case &c : cases) {
        char dest[16];
        strcpy(dest, c.dest);
        AppendText(dest, c.text, c.capacity);
        EXPECT_STREQ(dest, c.expected) << c.dest << " + " << c.text << " cap " << c.capacity;
    }
    // A destination that fills its whole buffer without a terminator is left alone.
    char full[4] = {'a', 'b', 'c', 'd'};
    AppendText(full, "e", sizeof full);
    // The array has no terminator, so the four bytes are compared by count instead of as a string.
    EXPECT_EQ(memcmp(full, "abcd", 4), 0);
}

// The extension starts at the last dot, so "a.b.c" becomes "a.b" and ".hidden" becomes empty.
// Spaces after a final dot go with it, but a name without a dot keeps its trailing spaces.
TEST(Util, Extensions) {
    struct Case {
        const char *name;
        int has;
        const char *stripped; // nullptr: StripExtension returns 0 and changes nothing
        const char *replaced; // with "wav", capacity 260
    } cases[] = {
        {"song.mp3", 1, "song", "song.wav"}, {"song", 0, nullptr, "song.wav"},
        {"a.b.c", 1, "a.b", "a.b.wav"},      {".hidden", 1, "", ".wav"},
        {"song.", 1, "song", "song.wav"},    {"song   ", 0, nullptr, "song   .wav"},
        {"song.  ", 1, "song", "song.wav"},  {"", 0, nullptr, ".wav"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HasExtension(c.name), c.has) << c.name;
        char name[260];
        strcpy(name, c.name);
        EXPECT_EQ(StripExtension(name), c.stripped ? 1 : 0) << c.name;
        EXPECT_STREQ(name, c.stripped ? c.stripped : c.name) << c.name;
        // StripExtension edited the buffer in place, so the original name is copied in again.
        strcpy(name, c.name);
        EXPECT_EQ(ReplaceExtension(name, "wav", sizeof name), 1);
        EXPECT_STREQ(name, c.replaced) << c.name;
    }
    // "song.wav" would need nine bytes with its terminator; in eight, the last letter is dropped.
    char small[8] = "song.mp";
    ReplaceExtension(small, "wav", sizeof small);
    EXPECT_STREQ(small, "song.wa");
}

// The last run of digits wins, and a minus counts only directly in front of it: "-12ab34" gives
// 34, "12ab-34" gives -34 and "- 5" gives 5. Values outside 32 bits stop at the nearest limit.
TEST(Util, ParseInt) {
    struct Case {
        const char *text;
        int32_t expected;
    } cases[] = {
        {"0", 0},
        {"44100", 44100},
        {"48k", 48},
        {"-48000", -48000},
        {"12ab34", 34},
        {"-12ab34", 34},
        {"12ab-34", -34},
        {"- 5", 5},
        {"--5", -5},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"  7  ", 7},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", INT32_MAX}, // too large for 32 bits: saturates
        {"4294967295", INT32_MAX},
        {"-2147483649", INT32_MIN},
        {"-4294967297", INT32_MIN},
        {"x99999999999999999999", INT32_MAX},
        {"00000000000000000000042", 42}, // leading zeros are not "large"
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseInt(c.text), c.expected) << '"' << c.text << '"';
}

// Unlike ParseInt, one character that is not a digit makes the whole result 0, even a space or a
// plus. Large values wrap modulo 2^32, so 4294967297 gives 1.
TEST(Util, ParseUnsigned) {
    struct Case {
        const char *text;
        uint32_t expected;
    } cases[] = {
        {"0", 0u},          {"10", 10u},        {"4294967295", 4294967295u},
        {"4294967296", 0u}, {"4294967297", 1u}, {"", 0u},
        {"-1", 0u},         {"12ab", 0u},       {" 12", 0u},
        {"12 ", 0u},        {"+5", 0u},         {"007", 7u},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseUnsigned(c.text), c.expected) << '"' << c.text << '"';
}

// Twelve bytes hold the longest signed value, "-2147483648", with its terminator. A smaller
// capacity keeps the leading characters: -48000 in four bytes becomes "-48".
TEST(Util, Format) {
    struct IntCase {
        int32_t value;
        int capacity;
        const char *expected;
    } ints[] = {
        {0, 12, "0"},
        {7, 12, "7"},
        {-48000, 12, "-48000"},
        {INT32_MAX, 12, "2147483647"},
        {INT32_MIN, 12, "-2147483648"},
        {-48000, 4, "-48"},
        {12345, 1, ""},
    };
    for (const IntCase &c : ints) {
        char out[12];
        memset(out, 'x', sizeof out);
        FormatInt(out, c.value, c.capacity);
        EXPECT_STREQ(out, c.expected) << c.value << " cap " << c.capacity;
    }
    struct UnsignedCase {
        uint32_t value;
        const char *expected;
    } unsigneds[] = {
        {0u, "0"}, {10u, "10"}, {4294967295u, "4294967295"}, {4294967291u, "4294967291"}};
    for (const UnsignedCase &c : unsigneds) {
        // Ten digits and the terminator: FormatUnsigned is given no capacity, so the buffer must
        // fit the largest value.
        char out[11];
        FormatUnsigned(out, c.value);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(ParseUnsigned(out), c.value);
    }
}

TEST(Util, TrimSpaces) {
    struct Case {
        const char *text, *expected;
    } cases[] = {
        {"  10  ", "10"}, {"10", "10"}, {"   ", ""}, {"", ""}, {" a b ", "a b"}, {"\t1\t", "\t1\t"},
    };
    for (const Case &c : cases) {
        char text[16];
        strcpy(text, c.text);
        // The trimmed text is read through the returned pointer, not from the start of the buffer.
        // Only spaces are trimmed; tabs stay.
        EXPECT_STREQ(TrimSpaces(text), c.expected) << '"' << c.text << '"';
    }
}

TEST(Util, FileAndDirectoryExist) {
    std::string folder = std::string(ZRV_SCRATCH) + "/exists";
    std::string file = folder + "/a.wav";
    std::string closed = std::string(ZRV_SCRATCH) + "/closed";
    mkdir(folder.c_str(), 0755);
    mkdir(closed.c_str(), 0755);
    // Without the execute bit the owner cannot enter the folder, so DirectoryExists must answer 0
    // although the folder is there. Root passes such permission checks, hence the test of geteuid
    // below.
    chmod(closed.c_str(), 0600); // not enterable (unless the tests run as root)
    FILE *f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);

    char before[4096], after[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    EXPECT_EQ(DirectoryExists(folder.c_str()), 1);
    EXPECT_EQ(DirectoryExists(file.c_str()), 0);
    EXPECT_EQ(DirectoryExists((folder + "/none").c_str()), 0);
    EXPECT_EQ(DirectoryExists(""), 0);
    if (geteuid() != 0) {
        EXPECT_EQ(DirectoryExists(closed.c_str()), 0);
    }
    EXPECT_EQ(FileExists(file.c_str()), 1);
    EXPECT_EQ(FileExists(folder.c_str()), 0);
    EXPECT_EQ(FileExists((folder + "/none.wav").c_str()), 0);
    EXPECT_EQ(FileExists(""), 0);
    // The existence checks must leave the process's working directory as it was.
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
    chmod(closed.c_str(), 0755);
}

// The product is formed beyond 32 bits before dividing, and halves round away from zero: -3 * 1 /
// 2 is -1.5 and gives -2. A zero denominator or a result that does not fit gives -1, which a
// caller cannot tell from a true -1.
TEST(Util, MulDiv) {
    struct Case {
        int32_t number, numerator, denominator, expected;
    } cases[] = {
        {10, 1000, 100, 100},
        {80, 800, 100, 640},
        {1, 1, 2, 1},   // half rounds away from zero
        {-1, 1, 2, -1}, // likewise below zero
        {1, -1, 2, -1},
        {-1, -1, 2, 1},
        {1, 1, -2, -1},
        {5, 1, 3, 2},
        {-5, 1, 3, -2},
        {4, 1, 3, 1},
        {-50, 100, 1000, -5},
        {7, 7, 0, -1},
        {0, 0, 0, -1},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {INT32_MIN, 1, -1, -1},        // 2^31 does not fit
        {INT32_MAX, 2, 1, -1},         // does not fit
        {INT32_MIN, INT32_MIN, 1, -1}, // 2^62 does not fit
        {INT32_MIN, INT32_MIN, -1, -1},
        {INT32_MIN, 1, 1, INT32_MIN},
        {2000000000, 1000, 100, -1},
        {-3, 1, 2, -2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

} // namespace
