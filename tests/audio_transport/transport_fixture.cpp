/*
 * Builds and takes down the world each transport test runs in, and gives the tests their tools for
 * driving it. SetUp installs the message hook, starts the program on the test devices, then
 * creates the window and the buttons; TearDown undoes this with the engine stopped first. Step
 * pushes a block through the engine, and KeepBlock notes its first sample in lastStamp, which Step
 * returns. MakeWave and FileStamps are the two ends of the file checks: one writes stamped blocks
 * through the program's own WAV code, the other reads them back from the raw bytes.
 */
#include "tests/audio_transport/transport_fixture.h"

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ui/qtwindow.h"
#include "platform/ui/window.h"
#include "tests/support/engine_setup.h"
#include "tests/support/scratch.h"

// Static because MainCommand is a plain function with no fixture object to reach; SetUp empties it
// for each test.
std::vector<int> TransportTest::commands;
static CriticalSection programLock;
static std::atomic<int> lastStamp{-1};

// The window layer once for the executable: the application object on the offscreen platform.
class UiEnvironment : public ::testing::Environment {
  public:
    // The arguments are static because QApplication keeps referring to argc and argv for as long
    // as it exists.
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test";
        static char *argv[] = {name, nullptr};
        UiStartup(&argc, argv);
    }
    void TearDown() override { UiShutdown(); }
};
// Registered during static initialisation, before the tests run. Google Test takes ownership of
// the object, so nothing here deletes it.
static ::testing::Environment *const uiEnvironment =
    ::testing::AddGlobalTestEnvironment(new UiEnvironment);

static int MainCommand(WindowHandle, void *, int command) {
    TransportTest::commands.push_back(command);
    return 1;
}

static void KeepBlock(AudioBlock *block) {
    lastStamp = block->samples[0];
}

// Answers at once so that no box waits for an operator. A Yes/No question gets Yes, which MakeWave
// relies on to create its files; anything else gets OK.
int TransportTest::Hook(void *user, WindowHandle, const char *text, const char *caption,
                        int buttons) {
    static_cast<TransportTest *>(user)->boxes.push_back(Box{caption, text});
    return buttons == MbYesNo ? IdYes : IdOk;
}

void TransportTest::SetUp() {
    dir = FreshTestDir();

    // Installed before the program starts, so a message raised during start-up is recorded too.
    MessageBoxSetHook(&TransportTest::Hook, this);
    ASSERT_TRUE(StartProgramOnTestDevices(dir, &programLock));
    EngineSetBlockProcessor(KeepBlock);
    // These counts are globals and would otherwise carry over from a test that ended in the middle
    // of a hold.
    revStepCount = fwdStepCount = 0;
    commands.clear();

    static const WindowHandlers handlers = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, MainCommand};
    ASSERT_TRUE(WindowClassRegister("ZRVTEST", &handlers, 1, Rgb(192, 192, 192)));
    ASSERT_TRUE(ButtonInit(nullptr));
    main = WindowCreateMain("ZRVTEST", "Zorvane", 0, 0, 792, 554, nullptr, 0, nullptr);
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(TransportCreate(main), 1);
    EngineStatusInit(); // point E shows the stopped lamps
    WindowShow(main, ShowNormal);
    UiProcessEvents();
}

void TransportTest::TearDown() {
    WaveTestResetCounters();
    // The engine stops while the window and the buttons still exist, because the stop updates the
    // lamps.
    StreamStop(main);
    EngineSetStatusHooks(nullptr);
    EngineSetBlockProcessor(nullptr);
    WindowDestroy(main);
    // Objects handed to deleteLater are freed only by an event loop, and none runs here, so their
    // deletion is forced now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The buttons went with the window, so the old handles must not be left for the next test.
    for (ButtonHandle &b : transportButtons)
        b = nullptr;
    WaveTestRemove();
    MessageBoxSetHook(nullptr, nullptr);
}

int TransportTest::Step(int16_t stamp) {
    AudioBlock b;
    for (int16_t &s : b.samples)
        s = stamp;
    // Stays -1 if the engine never calls the processor, for example while it is halted.
    lastStamp = -1;
    EXPECT_TRUE(WaveTestCapture(&b, sizeof b, 1));
    WaveTestPlay(&b, sizeof b, 1);
    return lastStamp;
}

static QWidget *Widget(int which) {
    return WindowClientWidget(transportButtons[which]->window);
}

// (40, 12) is the middle of an 80 by 25 button. Press and Release use the same point, so a test
// can hold a button between them.
void TransportTest::Click(int which) {
    QTest::mouseClick(Widget(which), Qt::LeftButton, {}, QPoint(40, 12));
}
void TransportTest::Press(int which) {
    QTest::mousePress(Widget(which), Qt::LeftButton, {}, QPoint(40, 12));
}
void TransportTest::Release(int which) {
    QTest::mouseRelease(Widget(which), Qt::LeftButton, {}, QPoint(40, 12));
}

std::string TransportTest::MakeWave(const char *name, int blocks, int16_t first, int rate) {
    int saved = sampleRate;
    // The open call takes no rate, so the global is swapped while the file is written and then put
    // back.
    sampleRate = rate;
    WaveFile *f = WaveFileOpenOutput(Path(name).c_str(), nullptr); // answers Yes to creating it
    EXPECT_NE(f, nullptr);
    if (f) {
        for (int i = 0; i < blocks; i++) {
            AudioBlock b;
            for (int16_t &s : b.samples)
                s = int16_t(first + i);
            WaveFileWriteBlock(f, &b);
        }
        WaveFileClose(f, nullptr);
    }
    sampleRate = saved;
    // Drops the question about creating the file, along with any earlier message, so call this
    // before the step whose boxes are checked.
    boxes.clear();
    return name;
}

// The uint8_t casts stop a byte of 0x80 or more from being sign-extended over the higher bytes.
// The caller makes sure four bytes are there.
static uint32_t Le32(const std::string &s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

std::vector<int> TransportTest::FileStamps(const std::string &name) {
    std::vector<int> stamps;
    std::ifstream in(Path(name), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GE(bytes.size(), 12u);
    // EXPECT_GE does not end the function, so this return keeps the header reads below inside the
    // string.
    if (bytes.size() < 12) return stamps;
    EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
    // The RIFF size leaves out its own 8-byte chunk header.
    EXPECT_EQ(size_t(Le32(bytes, 4)) + 8, bytes.size()) << "RIFF size against the file's length";
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = Le32(bytes, at + 4);
        if (bytes.compare(at, 4, "data") == 0) {
            EXPECT_EQ(size % kBlockBytes, 0u);
            EXPECT_LE(at + 8 + size, bytes.size());
            // The loop is bounded by the file's real length as well as the chunk's size, since the
            // check above only reports a size that is too large.
            for (size_t b = at + 8;
                 b + kBlockBytes <= at + 8 + size && b + kBlockBytes <= bytes.size();
                 b += kBlockBytes) {
                const int16_t first =
                    int16_t(uint16_t(uint8_t(bytes[b]) | uint8_t(bytes[b + 1]) << 8));
                int same = 1;
                for (size_t i = 0; i < size_t(kBlockBytes); i += 2)
                    same &= int16_t(uint16_t(uint8_t(bytes[b + i]) | uint8_t(bytes[b + i + 1])
                                                                         << 8)) == first;
                // -99999 does not fit in an int16_t, so a block of mixed samples can never pass
                // for a real stamp.
                stamps.push_back(same ? first : -99999);
            }
            return stamps;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "no data chunk in " << name;
    return stamps;
}
