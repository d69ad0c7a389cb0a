// The engine on real devices for about three seconds, recording a WAV input file through the
// real block processor: on the Null Device (no sound server needed) and on our own JACK client,
// with a jackd of its own on the dummy driver; and that client's ports, latency, connections,
// the loss of its server and a server that comes (back) while the program runs.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/core/clock.h"
#include "tests/audio_engine/engine_fixture.h"

namespace {

constexpr int kMaxBlocks = 1024; // more than three seconds of blocks

// What the block steps saw, in fixed tables (the step must not allocate).
struct RunLog {
    int blocks;
    int64_t startTime[kMaxBlocks];
    int64_t stepTime[kMaxBlocks]; // point B to point D
    unsigned headroom[kMaxBlocks];
    unsigned done[kMaxBlocks];
    int recorded[kMaxBlocks];      // the step wrote its block to the output file
    uint64_t checksum[kMaxBlocks]; // of the processed block
};
RunLog runLog;
AudioBlock *lastProcessed;

uint64_t Checksum(const void *data, size_t bytes) {
    uint64_t h = 1469598103934665603u;
    for (size_t i = 0; i < bytes; i++)
        h = (h ^ static_cast<const uint8_t *>(data)[i]) * 1099511628211u;
    return h;
}

void RunStarted(void *) {
    if (runLog.blocks >= kMaxBlocks) return;
    runLog.startTime[runLog.blocks] = CounterNow();
    runLog.done[runLog.blocks] = doneIndex.load();
}
// Under the sanitizers a Debug build of the chain takes most of a block period, so a real-time
// run would measure the machine, not the engine: there the blocks pass unprocessed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRealChain = 0;
#else
constexpr int kRealChain = 1;
#endif
void RunProcess(AudioBlock *block) {
    if (kRealChain) ProcessBlock(block);
    lastProcessed = block;
}
void RunProcessed(void *) {
    if (runLog.blocks >= kMaxBlocks) return;
    int i = runLog.blocks;
    runLog.headroom[i] = headroom;
    runLog.recorded[i] = transportState == Recording && !paused.load() && outputFile;
    runLog.checksum[i] = Checksum(lastProcessed, sizeof *lastProcessed);
}
void RunFinished(void *) {
    if (runLog.blocks >= kMaxBlocks || !lastProcessed) return; // open / close notifications
    runLog.stepTime[runLog.blocks] = CounterNow() - runLog.startTime[runLog.blocks];
    runLog.blocks++;
    lastProcessed = nullptr;
}

// A jackd of this test's own, on the dummy driver, under a unique server name.
struct JackServer {
    pid_t pid = -1;
    std::string name, log;

    static int Installed() {
        std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        std::stringstream dirs(path);
        for (std::string d; std::getline(dirs, d, ':');)
            if (access((d + "/jackd").c_str(), X_OK) == 0) return 1;
        return 0;
    }
    int Start(const std::string &logPath) {
        // One name per test case and build tree, the same at every run: jackd's registry holds
        // few servers and reclaims a dead server's entry only for its own name, so per-process
        // names left by killed servers would fill it.
        const char *test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        name = "zorvane-test-" + std::string(test) + "-" +
               std::to_string(std::hash<std::string>{}(logPath) % 1000000);
        log = logPath;
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1); // our client must not start a server itself
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // dies with the test, whatever happens to it
            if (getppid() != parent) _exit(1);
            int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            execlp("jackd", "jackd", "-n", name.c_str(), "-r", "-d", "dummy", "-r", "44100", "-p",
                   "1024", static_cast<char *>(nullptr));
            _exit(127);
        }
        return pid > 0;
    }
    int Exited() {
        if (pid <= 0) return 1;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return 1;
        }
        return 0;
    }
    std::string LogText() {
        std::ifstream f(log);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    void Stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 300 && !Exited(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~JackServer() { Stop(); }
};

int FindDevice(int input, const char *name) {
    char text[kWaveNameCapacity];
    int n = input ? WaveInCount() : WaveOutCount();
    for (int i = 0; i < n; i++) {
        if ((input ? WaveInName(i, text, sizeof text) : WaveOutName(i, text, sizeof text)) &&
            std::strcmp(text, name) == 0)
            return i;
    }
    return -1;
}

class DeviceRun : public EngineTest {
  public:
    JackServer jack;
    void SetUp() override {
        EngineTest::SetUp();
        WaveTestRemove(); // the machine's own device lists
        EngineSetBlockProcessor(RunProcess);
        static const EngineStatusHooks hooks = {nullptr,     nullptr, RunStarted, RunProcessed,
                                                RunFinished, nullptr, nullptr};
        EngineSetStatusHooks(&hooks);
        runLog.blocks = 0;
    }
    void TearDown() override {
        EngineTest::TearDown();
        WaveShutdown(); // PortAudio lets go of the server before it goes
        jack.Stop();
    }

    // Records about three seconds of the input file through the devices, then checks cadence,
    // headroom, both directions and the recorded file.
    void RunAndCheck(int capture, int output, void (*during)() = nullptr) {
        ASSERT_GE(capture, 0);
        ASSERT_GE(output, 0);
        inputDevice = capture;
        outputDevice = output;
        std::filesystem::copy_file(
            std::string(ZRV_TESTDATA) + "/audio/music_electronic_drums_44k.wav", dir + "/in.wav");
        Remember(0, "in.wav");
        Remember(1, MakeWave("out.wav", 0, 0));
        ASSERT_EQ(StreamStart(nullptr), 1);
        ASSERT_NE(inputFile, nullptr);
        ASSERT_NE(outputFile, nullptr);
        paused = 0;
        SetState(Recording);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        if (during) during();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_EQ(StreamStop(nullptr), 1);
        EXPECT_TRUE(boxes.empty());

        int n = runLog.blocks;
        ASSERT_GT(n, 10);
        double seconds = double(runLog.startTime[n - 1] - runLog.startTime[0]) / 1e9;
        double rate = (n - 1) / seconds;
        unsigned lo = 32, hi = 0;
        int64_t worst = 0, total = 0;
        std::vector<unsigned> dones;
        for (int i = 0; i < n; i++) {
            lo = std::min(lo, runLog.headroom[i]);
            hi = std::max(hi, runLog.headroom[i]);
            worst = std::max(worst, runLog.stepTime[i]);
            total += runLog.stepTime[i];
            if (dones.empty() || dones.back() != runLog.done[i]) dones.push_back(runLog.done[i]);
        }
        double period = 1024.0 / 44100 * 1e9;
        std::printf("%d blocks in %.2f s: %.1f blocks/s; headroom %u..%u; block step mean %.3f ms "
                    "(%.2f%% of the block), worst %.3f ms (%.2f%%)\n",
                    n, seconds, rate, lo, hi, total / 1e6 / n, 100.0 * total / n / period,
                    worst / 1e6, 100.0 * worst / period);
        EXPECT_NEAR(rate, 44100.0 / 1024, 3.0);
        EXPECT_GE(n, 100);
        EXPECT_GE(lo, kHeadroomLow);
        EXPECT_LE(hi, kHeadroomHigh);
        EXPECT_GE(dones.size(), size_t(n / 2)) << "the output device reported its blocks";

        // The file holds exactly the processed blocks of the recording steps, in order.
        std::vector<uint64_t> expected;
        for (int i = 0; i < n; i++)
            if (runLog.recorded[i]) expected.push_back(runLog.checksum[i]);
        std::string path = dir + "/out.wav";
        WaveFile *f = WaveFileOpenInput(path.c_str(), nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->dataEnd - f->dataStart, expected.size() * kBlockBytes);
        std::vector<uint64_t> got;
        double energy = 0;
        while (f->position < f->dataEnd) {
            AudioBlock b;
            WaveFileReadBlock(f, &b);
            got.push_back(Checksum(&b, sizeof b));
            for (int16_t s : b.samples)
                energy += double(s) * s;
        }
        WaveFileClose(f, nullptr);
        EXPECT_EQ(got, expected);
        double rms = std::sqrt(energy / (double(got.size()) * 2 * kBlockFrames + 1));
        EXPECT_GT(rms, 100.0) << "the music, not silence";
    }
};

TEST_F(DeviceRun, NullDeviceRecordsWithoutASoundServer) {
    RunAndCheck(WaveInCount() - 1, WaveOutCount() - 1);
}

// What the server's own tool says (jack_lsp with these options), "" when it cannot run.
std::string Lsp(const char *options) {
    FILE *p = popen((std::string("jack_lsp ") + options + " 2>/dev/null").c_str(), "r");
    if (!p) return "";
    std::string text;
    char line[256];
    while (std::fgets(line, sizeof line, p))
        text += line;
    pclose(p);
    return text;
}

// Our client's ports as jack_lsp lists them, in its order. The server always has its system
// ports, so an empty listing means jack_lsp could not reach it this time (seen on a loaded
// machine just after a restart of our client): ask again.
std::string OurPorts() {
    std::string all = Lsp("");
    for (int i = 0; i < 20 && all.empty(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        all = Lsp("");
    }
    std::string ours;
    std::stringstream lines(all);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Zorvane:", 0) == 0) ours += line + " ";
    return ours;
}

const char kOurPorts[] = "Zorvane:out_1 Zorvane:out_2 Zorvane:in_1 Zorvane:in_2 ";

class JackRun : public DeviceRun {
  public:
    int capture = -1, output = -1;
    // Starts the server and waits until our client lists it.
    void StartServer() {
        if (!JackServer::Installed()) GTEST_SKIP() << "jackd is not installed";
        ASSERT_TRUE(jack.Start(dir + "/jackd.log"));
        capture = output = -1;
        for (int i = 0; i < 100 && (capture < 0 || output < 0); i++) {
            if (jack.Exited())
                GTEST_SKIP() << "jackd could not start on the dummy driver:\n" << jack.LogText();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_TRUE(WaveRefreshDevices());
            capture = FindDevice(1, "JACK: Zorvane");
            output = FindDevice(0, "JACK: Zorvane");
        }
        ASSERT_GE(capture, 0) << "no JACK device listed; jackd said:\n" << jack.LogText();
        ASSERT_EQ(capture, 0); // a running server comes first
        ASSERT_EQ(output, 0);
        inputDevice = capture;
        outputDevice = output;
    }
    void TearDown() override {
        autoConnect = 0;
        sampleRate = 44100;
        DeviceRun::TearDown();
    }
};

TEST_F(JackRun, RecordsThroughOurOwnClient) {
    StartServer();
    if (HasFatalFailure() || IsSkipped()) return;
    RunAndCheck(capture, output, [] { EXPECT_EQ(OurPorts(), kOurPorts); });
}

TEST_F(JackRun, PortsStayLatencyIsRealConnectionsOnRequest) {
    StartServer();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(StreamStart(nullptr), 1);
    EXPECT_EQ(OurPorts(), kOurPorts);
    // From a capture port to an output port: 16 blocks of headroom and the chain's own delay.
    // The server runs the latency callbacks after activation, on its own time: ask until set.
    std::string latency;
    for (int i = 0; i < 40; i++) {
        latency = Lsp("-l Zorvane:out_1");
        if (latency.find("[ 17536 17536 ]") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(latency.find("port capture latency = [ 17536 17536 ] frames"), std::string::npos)
        << latency;
    EXPECT_EQ(Lsp("-c Zorvane:in_1").find("system:"), std::string::npos) << "left to the user";

    // A restart, as the device dialog makes, keeps the names; with Auto Connect on, the system
    // ports join ours.
    ASSERT_EQ(StreamStop(nullptr), 1);
    autoConnect = 1;
    ASSERT_EQ(StreamStart(nullptr), 1);
    EXPECT_EQ(OurPorts(), kOurPorts);
    const std::string in = Lsp("-c Zorvane:in_1"), out = Lsp("-c Zorvane:out_2");
    EXPECT_NE(in.find("system:capture_1"), std::string::npos) << in;
    EXPECT_NE(out.find("system:playback_2"), std::string::npos) << out;
    ASSERT_EQ(StreamStop(nullptr), 1);
    EXPECT_TRUE(boxes.empty());

    // A rate the server does not run at says so.
    sampleRate = 48000;
    EXPECT_EQ(StreamStart(nullptr), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Failed To Open Wave Out Device\r\nThe JACK Server Runs At 44100 Samples Per Second");
}

TEST_F(JackRun, ServerLossIsReportedOnceAndANewServerServesAgain) {
    // No server yet: only the Null Device; one that starts shows at the next look.
    ASSERT_TRUE(WaveRefreshDevices());
    EXPECT_EQ(FindDevice(0, "JACK: Zorvane"), -1);
    StartServer();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(StreamStart(nullptr), 1);
    SetState(Playing);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int before = runLog.blocks;
    EXPECT_GT(before, 5);

    kill(jack.pid, SIGKILL); // crashed
    auto t0 = std::chrono::steady_clock::now();
    int stopped = 0;
    while (!stopped && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kEngineWatchMs));
        stopped = EngineWatch(nullptr);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    printf("server loss noticed and the engine stopped in %.2f s\n", seconds);
    ASSERT_TRUE(stopped);
    EXPECT_LT(seconds, 3.0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Zorvane");
    EXPECT_EQ(boxes[0].text, // the server's shutdown takes both devices
              "Wave In And Wave Out Devices Lost\r\nChoose Devices Again From The Devices Menu");
    EXPECT_EQ(captureOpen, 0);
    EXPECT_EQ(outputOpen, 0);
    EXPECT_EQ(EngineWatch(nullptr), 0);
    jack.Exited();

    // The server comes back: the device dialog's look finds it, and audio flows again.
    StartServer();
    if (HasFatalFailure() || IsSkipped()) return;
    const int restarted = runLog.blocks;
    ASSERT_EQ(StreamStart(nullptr), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_GT(runLog.blocks, restarted + 5);
    EXPECT_EQ(OurPorts(), kOurPorts);
    ASSERT_EQ(StreamStop(nullptr), 1);
    EXPECT_EQ(boxes.size(), 1u);
}

} // namespace
