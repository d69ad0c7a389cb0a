// Files the module writes must read in standard tools: their format and length as written.
#include "tests/wavefile/tools.h"
#include "tests/wavefile/wavefile_test_support.h"

using namespace wavfix;

// Either tool is enough: each group of checks runs when its tool is found, and the test is skipped
// when both are absent.
TEST_F(WaveFileTest, WrittenFilesReadInStandardTools) {
    const bool sox = HaveTool("sox");
    const bool ffprobe = HaveTool("ffprobe");
    if (!sox && !ffprobe) GTEST_SKIP() << "neither sox nor ffprobe is installed";
    for (int r : {44100, 48000}) {
        SCOPED_TRACE(r);
        // SetUp gave the module the address of rate, so this has to be set before OpenOut for the
        // new file to take it.
        rate = r;
        std::string path = Path("take" + std::to_string(r) + ".wav");
        WaveFile *f = OpenOut(path);
        ASSERT_NE(f, nullptr);
        RecordBlocks(f, 5, 7);
        // The tools open the path themselves, so the file is closed first.
        ASSERT_EQ(WaveFileClose(f, nullptr), 1);
        if (sox) {
            EXPECT_EQ(Trim(Capture("sox --i -r '" + path + "'")), std::to_string(r));
            EXPECT_EQ(Trim(Capture("sox --i -c '" + path + "'")), "2");
            EXPECT_EQ(Trim(Capture("sox --i -b '" + path + "'")), "16");
            // Five blocks of 4096 bytes at 4 bytes a stereo frame make 5 * 4096 / 4 = 5120 samples
            // per channel.
            EXPECT_EQ(Trim(Capture("sox --i -s '" + path + "'")), std::to_string(5 * 1024));
        }
        if (ffprobe) {
            std::string info = Capture("ffprobe -v error -show_entries stream=sample_rate,channels"
                                       " -of default=nw=1 '" +
                                       path + "'");
            EXPECT_NE(info.find("sample_rate=" + std::to_string(r)), std::string::npos) << info;
            EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
        }
    }
}
