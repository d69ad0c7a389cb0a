#pragma once
// The main window's two file boxes: read-only single-line text boxes beside the "Input" and
// "Output" buttons, showing the current input and output files. Their texts are set by the file
// commands and by the engine's start (status point A). User-interface thread only; no lock.
#include "platform/core/types.h"
#include "platform/ui/stdcontrols.h"

enum FileBoxSide { InputFileBox = 0, OutputFileBox = 1, kFileBoxes = 2 };

// What a box shows when its side has no file open.
extern const char kNoInputFileText[];    // "Using Wave In As Input"
extern const char kNoFileSelectedText[]; // "No File Selected": the output box after a start
extern const char kNoOutputFileText[];   // "No Output File": after the output file command

extern TextBoxHandle fileBoxes[kFileBoxes]; // null until FileBoxesCreate

// From the main window's creation handler: the input box at (100, 45), then the output box at
// (100, 74), both 300 x 25, empty. 1, or 0 as soon as one cannot be made.
int FileBoxesCreate(WindowHandle mainWindow);

// Replaces the box's text; a side out of range, or a box not made, does nothing.
void FileBoxSetText(int side, const char *text);
// The box shows folder joined with name (260 characters) when fileOpen is nonzero, else
// noFileText: the one rule of the file commands and of the engine's start.
void FileBoxShowFile(int side, int fileOpen, const char *folder, const char *name,
                     const char *noFileText);
// Copies the box's text into out (capacity characters, terminator included); empty when absent.
void FileBoxGetText(int side, char *out, int capacity);
