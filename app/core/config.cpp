#include "app/core/config.h"

#include <cstring>
#include <unistd.h>

#include "platform/core/profile.h"
#include "platform/core/screen.h"

// Program variables.
char configPath[kPathCapacity];
int sampleRate = 44100;
int inputDevice;
int outputDevice;
int autoConnect;
char inputFileName[kPathCapacity];
char inputPath[kPathCapacity];
char outputFileName[kPathCapacity];
char outputPath[kPathCapacity];
WaveFile *inputFile;
WaveFile *outputFile;
WindowPlacement windowPlacement = {44, 0, 9, 0, 0, 0, 0, 0, 0, 800, 600};

static const char kConfigName[] = "ZRV1.INI";
static const char kGeneral[] = "GENERAL";
constexpr int kPlacementCapacity = 129; // a placement value: ten digits and room for garbage
constexpr int kNumberCapacity = 129;    // a device index or sample rate, as text

// The placement keys in file order, with their defaults (percent of the screen, show command).
static const struct {
    const char *key;
    const char *defaultValue;
} kPlacementKeys[] = {
    {"X", "10"}, {"Y", "10"}, {"Width", "80"}, {"Height", "80"}, {"Status", "9"},
};
constexpr int kPlacementKeyCount = int(sizeof kPlacementKeys / sizeof kPlacementKeys[0]);

static const WindowPlacement kDefaultPlacement = {44, 0, 9, 0, 0, 0, 0, 0, 0, 800, 600};

// A screen of no width or height cannot take percentages either way.
static int ScreenSize(int *width, int *height) {
    return ScreenGetSize(width, height) && *width > 0 && *height > 0;
}

// Placement arithmetic wraps like the 32-bit words it is stored in.
static int32_t Add32(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}
static int32_t Sub32(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) - uint32_t(b));
}

int PlacementRead(const char *path, const char *section, WindowPlacement *placement) {
    int screenWidth, screenHeight;
    if (!ScreenSize(&screenWidth, &screenHeight)) return 0;
    uint32_t values[kPlacementKeyCount];
    for (int i = 0; i < kPlacementKeyCount; i++) {
        char text[kPlacementCapacity];
        ProfileReadString(section, kPlacementKeys[i].key, kPlacementKeys[i].defaultValue, text,
                          kPlacementCapacity, path);
        char *trimmed = TrimSpaces(text);
        if (!trimmed[0]) return 0;
        values[i] = ParseUnsigned(trimmed);
    }
    // Percentages are 32-bit words; a negative edge was stored as its two's-complement bits.
    int32_t left = MulDiv(int32_t(values[0]), screenWidth, 100);
    int32_t top = MulDiv(int32_t(values[1]), screenHeight, 100);
    int32_t width = MulDiv(int32_t(values[2]), screenWidth, 100);
    int32_t height = MulDiv(int32_t(values[3]), screenHeight, 100);
    placement->showCommand = values[4];
    placement->left = left;
    placement->top = top;
    placement->right = Add32(left, width);
    placement->bottom = Add32(top, height);
    return 1;
}

int PlacementWrite(const char *path, const char *section, WindowPlacement *placement) {
    int screenWidth, screenHeight;
    if (!ScreenSize(&screenWidth, &screenHeight)) return 0;
    int32_t values[kPlacementKeyCount];
    values[0] = MulDiv(placement->left, 100, screenWidth);
    values[1] = MulDiv(placement->top, 100, screenHeight);
    values[2] = MulDiv(Sub32(placement->right, placement->left), 100, screenWidth);
    values[3] = MulDiv(Sub32(placement->bottom, placement->top), 100, screenHeight);
    // A window minimised at exit comes back normal.
    if (placement->showCommand == 2) placement->showCommand = 1;
    values[4] = int32_t(placement->showCommand);
    int ok = 1;
    for (int i = 0; i < kPlacementKeyCount; i++) {
        char text[11];
        FormatUnsigned(text, uint32_t(values[i]));
        if (!ProfileWriteString(section, kPlacementKeys[i].key, text, path)) ok = 0;
    }
    return ok;
}

static int ReadNumber(const char *key, const char *defaultValue) {
    char text[kNumberCapacity];
    ProfileReadString(kGeneral, key, defaultValue, text, kNumberCapacity, configPath);
    return ParseInt(text);
}

static void WriteNumber(const char *key, int value) {
    char text[12];
    FormatInt(text, value, sizeof text);
    ProfileWriteString(kGeneral, key, text, configPath);
}

void ConfigLoad() {
    // A current directory too long for a path buffer would be cut into a different folder; the
    // bare name names the same file relative to the current directory.
    char folder[4096];
    configPath[0] = '\0';
    if (getcwd(folder, sizeof folder) && strlen(folder) + 1 + strlen(kConfigName) < kPathCapacity)
        JoinPath(configPath, folder, kConfigName, kPathCapacity);
    else
        JoinPath(configPath, "", kConfigName, kPathCapacity);

    ProfileReadString(kGeneral, "InputPath", "", inputPath, kPathCapacity, configPath);
    ProfileReadString(kGeneral, "InputFile", "", inputFileName, kPathCapacity, configPath);
    ProfileReadString(kGeneral, "OutputPath", "", outputPath, kPathCapacity, configPath);
    ProfileReadString(kGeneral, "OutputFile", "", outputFileName, kPathCapacity, configPath);
    windowPlacement = kDefaultPlacement;
    if (!PlacementRead(configPath, kGeneral, &windowPlacement)) windowPlacement = kDefaultPlacement;
    outputDevice = ReadNumber("OutputDevice", "0");
    inputDevice = ReadNumber("InputDevice", "0");
    sampleRate = ReadNumber("SampleRate", "44100");
    // Set by hand by users without a patchbay; never written, so the file stays as they left it.
    autoConnect = ReadNumber("Auto Connect", "0") != 0;
}

void ConfigSave() {
    ProfileBatchBegin(configPath); // one replace of the file for all the keys
    PlacementWrite(configPath, kGeneral, &windowPlacement);
    ProfileWriteString(kGeneral, "InputFile", inputFileName, configPath);
    ProfileWriteString(kGeneral, "InputPath", inputPath, configPath);
    ProfileWriteString(kGeneral, "OutputFile", outputFileName, configPath);
    ProfileWriteString(kGeneral, "OutputPath", outputPath, configPath);
    WriteNumber("OutputDevice", outputDevice);
    WriteNumber("InputDevice", inputDevice);
    WriteNumber("SampleRate", sampleRate);
    ProfileBatchEnd(configPath);
}
