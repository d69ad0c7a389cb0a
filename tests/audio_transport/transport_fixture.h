#pragma once
// Shared set-up of the transport and device dialog tests: the window layer on the offscreen
// platform, a stand-in main window that records the commands it gets, the transport buttons on
// it, and the engine on the hand-driven test devices with a block processor that leaves blocks
// as they are (so a block's stamp shows where it came from).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/config.h"
#include "audio/engine.h"
#include "audio/transport.h"
#include "platform/core/msgbox.h"
#include "platform/wave/wavetest.h"
#include "wavefile/wavefile.h"

struct Box {
    std::string caption;
    std::string text;
};

class TransportTest : public ::testing::Test {
  public:
    std::vector<Box> boxes;
    std::string dir;
    WindowHandle main = nullptr;
    static std::vector<int> commands; // what the stand-in main window was sent

    void SetUp() override;
    void TearDown() override;

    // The engine on the test devices with the remembered files (names in dir); 1 when it runs.
    int Start() { return StreamStart(main); }

    // One block step: the capture device delivers a block of the stamp and the output device
    // plays its oldest block. Returns the first sample of the block the processor saw (the
    // stamp for live input, the file's block stamp, 0 for silence).
    int Step(int16_t stamp = 7777);

    // Mouse on a transport button, as the operator would use it.
    static void Click(int which);
    static void Press(int which);
    static void Release(int which);
    static int Lamp(int which) { return ButtonGetState(transportButtons[which]); }

    // A WAV file of the program's format in dir, blocks stamped first, first + 1, ...
    std::string MakeWave(const char *name, int blocks, int16_t first, int rate = 44100);
    std::string Path(const std::string &name) const { return dir + "/" + name; }
    void Remember(int output, const std::string &name) {
        std::strcpy(output ? outputPath : inputPath, dir.c_str());
        std::strcpy(output ? outputFileName : inputFileName, name.c_str());
    }
    // Blocks into a file's audio at its current position.
    static long Block(const WaveFile *f) { return long(f->position - f->dataStart) / kBlockBytes; }
    static long Blocks(const WaveFile *f) { return long(f->dataEnd - f->dataStart) / kBlockBytes; }
    // The block stamps of a closed WAV file, read straight from its bytes after the header
    // check of the data chunk; the file's size must end exactly after its trailing chunk.
    std::vector<int> FileStamps(const std::string &name);

    static int Hook(void *user, WindowHandle, const char *text, const char *caption, int buttons);
};
