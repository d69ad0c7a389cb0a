#pragma once
// Private-profile (INI) files: sections in brackets, "key=value" lines. Section and key names are
// case-insensitive; spaces and tabs around names and values are trimmed. Unknown sections, keys
// and other lines are kept as they are when a value is written.

// Copies the value of key in section into out (capacity chars including the terminator; a longer
// value is cut). A missing file, section or key gives defaultValue; a key present with an empty
// value gives "". Returns the number of characters copied.
int ProfileReadString(const char *section, const char *key, const char *defaultValue, char *out,
                      int capacity, const char *path);

// Replaces the value in place, adds a missing key at the end of its section and a missing
// section at the end of the file, creating the file if needed. Returns 1, or 0 on a file error.
int ProfileWriteString(const char *section, const char *key, const char *value, const char *path);
