#pragma once
// Private-profile (INI) files: sections in brackets, "key=value" lines. Section and key names are
// case-insensitive; spaces and tabs around names and values are trimmed. A UTF-8 byte-order
// mark at the start of the file is skipped (and kept when the file is written). Unknown sections,
// keys and other lines are kept as they are when a value is written. A line starting with ";" is a
// comment and a line without "=" is not a key. A key is looked up only in the first section of
// its name, and the first such key counts.

// Files beyond this size are not ours: reads give the default and writes refuse them. The
// configuration and settings files are a few kilobytes.
constexpr long kProfileMaxBytes = 64L * 1024 * 1024;

// Copies the value of key in section into out (capacity chars including the terminator; a longer
// value is cut). A missing file, section or key gives defaultValue; a key present with an empty
// value gives "". Returns the number of characters copied.
int ProfileReadString(const char *section, const char *key, const char *defaultValue, char *out,
                      int capacity, const char *path);

// Replaces the value in place, adds a missing key at the end of its section and a missing
// section at the end of the file, creating the file if needed. The file is replaced through a
// temporary file in its folder, so it is never left half written. Returns 1, or 0 on a file
// error or when a name or value could not be stored (a line break, an empty name, "]" in a
// section name, "=" in a key name).
int ProfileWriteString(const char *section, const char *key, const char *value, const char *path);

// Holds the file in memory from here to the matching ProfileBatchEnd: reads and writes of that
// path use the copy, and the end writes the file once, as one replace, if anything changed. So
// a set of keys written together is on disk all or not at all, and a load reads the file once.
// Batches nest per path. 1, or 0 when no batch could be held (each write then replaces the file
// as usual).
int ProfileBatchBegin(const char *path);
// 1 when the batch ended and its changes (if any) are on disk, or it is still held by an outer
// batch; 0 when the file could not be written (it stays as it was) or no batch was held.
int ProfileBatchEnd(const char *path);
