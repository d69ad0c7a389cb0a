/*
 * Keeps two text box handles indexed by side and turns file state into their text. FileBoxesCreate
 * has to run first; until then the handles are null. Setting and reading both pass through Box,
 * which checks the side.
 */
#include "wavefile/fileboxes.h"

#include "app/core/util.h"

const char kNoInputFileText[] = "Using Wave In As Input";
const char kNoFileSelectedText[] = "No File Selected";
const char kNoOutputFileText[] = "No Output File";

constexpr int kBoxX = 100;
constexpr int kBoxWidth = 300;
constexpr int kBoxHeight = 25;
static const int kBoxY[kFileBoxes] = {45, 74};

// Module state.
TextBoxHandle fileBoxes[kFileBoxes];

int FileBoxesCreate(WindowHandle mainWindow) {
    for (int side = 0; side < kFileBoxes; side++) {
        fileBoxes[side] = TextBoxCreate(mainWindow, kBoxX, kBoxY[side], kBoxWidth, kBoxHeight);
        // A box made before the failure stays in fileBoxes.
        if (!fileBoxes[side]) return 0;
    }
    return 1;
}

static TextBoxHandle Box(int side) {
    // A bad side becomes a null handle, the same as a box not yet made.
    return side >= 0 && side < kFileBoxes ? fileBoxes[side] : nullptr;
}

void FileBoxSetText(int side, const char *text) {
    TextBoxSetText(Box(side), text);
}

void FileBoxShowFile(int side, int fileOpen, const char *folder, const char *name,
                     const char *noFileText) {
    if (!fileOpen) {
        FileBoxSetText(side, noFileText);
        return;
    }
    char path[kPathCapacity];
    // A null folder or name is joined as an empty string.
    JoinPath(path, folder ? folder : "", name ? name : "", kPathCapacity);
    FileBoxSetText(side, path);
}

void FileBoxGetText(int side, char *out, int capacity) {
    TextBoxGetText(Box(side), out, capacity);
}
