#pragma once
// Text, path and number utilities used throughout the program. Pure functions, no state.
// Paths use this platform's separator, "/".
#include <cstdint>

constexpr int kPathCapacity = 260; // path and file-name buffers, terminator included
constexpr int kNameCapacity = 32;  // names held in records, terminator included
constexpr char kPathSeparator = '/';

void JoinPath(char *out, const char *folder, const char *name, int capacity);
int DirectoryExists(const char *path);
int FileExists(const char *path);
void AppendText(char *dest, const char *text, int capacity);
// Copies text (null: "") into dest, cut to capacity - 1 characters and terminated.
void CopyText(char *dest, const char *text, int capacity);
int HasExtension(const char *name);
int StripExtension(char *name);
int ReplaceExtension(char *name, const char *extension, int capacity);
// 1 for an extension the filter dialogs accept: 1 to 3 characters, none of them "/", "\\", a
// wildcard or a control character (any other would give names like "take." or a path).
int ExtensionUsable(const char *extension);
int32_t ParseInt(const char *text);
uint32_t ParseUnsigned(const char *text);
void FormatInt(char *out, int32_t value, int capacity);
void FormatUnsigned(char *out, uint32_t value); // out holds at least 11 characters
char *TrimSpaces(char *text);

// number * numerator / denominator through 64 bits, rounded half away from zero; -1 when the
// denominator is 0 or the result does not fit in 32 bits.
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator);
