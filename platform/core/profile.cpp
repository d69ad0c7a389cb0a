#include "platform/core/profile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Writes are read-modify-write of a whole file; one at a time keeps two threads writing the same
// file from losing each other's keys.
static std::mutex writeMutex;
static unsigned tempCounter; // under writeMutex: makes temporary names unique within the process

// A file held in memory between ProfileBatchBegin and ProfileBatchEnd (under writeMutex).
constexpr int kBatchCapacity = 4; // the configuration file and a settings file, with room
struct Batch {
    int depth; // 0 marks a free slot
    std::string path;
    std::string text;
    int got;      // ReadWholeFile's answer at the start
    bool existed; // old holds the file's mode
    struct stat old;
    bool changed;
};
static Batch batches[kBatchCapacity];

static Batch *FindBatch(const char *path) {
    for (Batch &b : batches)
        if (b.depth > 0 && b.path == path) return &b;
    return nullptr;
}

// One line of the file: [start, contentEnd) is its text without "\r\n" or "\n", end is where the
// next line starts.
struct Line {
    size_t start, contentEnd, end;
};

enum LineKind { kOtherLine, kSectionLine, kKeyLine };

struct Parsed {
    LineKind kind;
    const char *name; // section or key name, trimmed
    size_t nameLength;
    const char *value; // key value, trimmed
    size_t valueLength;
    size_t valueStart; // offset of the value's first character in the line (key lines)
};

static const char kByteOrderMark[] = "\xEF\xBB\xBF";

static bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

static char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

static void Trim(const char *&text, size_t &length) {
    while (length > 0 && IsBlank(text[0]))
        text++, length--;
    while (length > 0 && IsBlank(text[length - 1]))
        length--;
}

static bool SameName(const char *a, size_t aLength, const char *b, size_t bLength) {
    if (aLength != bLength) return false;
    for (size_t i = 0; i < aLength; i++)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

static Line NextLine(const std::string &text, size_t pos) {
    Line line;
    line.start = pos;
    const void *nl = memchr(text.data() + pos, '\n', text.size() - pos);
    if (nl) {
        line.end = size_t(static_cast<const char *>(nl) - text.data()) + 1;
        line.contentEnd = line.end - 1;
    } else {
        line.end = text.size();
        line.contentEnd = text.size();
    }
    if (line.contentEnd > line.start && text[line.contentEnd - 1] == '\r') line.contentEnd--;
    return line;
}

// "[name]" is a section header, "key=value" a key (split at the first "="), a line starting with
// ";" a comment; everything else is kept but means nothing.
static Parsed ParseLine(const std::string &text, const Line &line) {
    Parsed parsed = {kOtherLine, nullptr, 0, nullptr, 0, 0};
    // A UTF-8 byte-order mark, as editors on Windows write it, is no part of the first line.
    size_t skip = 0;
    if (line.start == 0 && line.contentEnd >= 3 && text.compare(0, 3, kByteOrderMark) == 0)
        skip = 3;
    const char *p = text.data() + line.start + skip;
    size_t length = line.contentEnd - line.start - skip;
    const char *trimmed = p;
    size_t trimmedLength = length;
    Trim(trimmed, trimmedLength);
    if (trimmedLength == 0 || trimmed[0] == ';') return parsed;
    if (trimmed[0] == '[') {
        const void *close = memchr(trimmed + 1, ']', trimmedLength - 1);
        if (!close) return parsed;
        parsed.kind = kSectionLine;
        parsed.name = trimmed + 1;
        parsed.nameLength = size_t(static_cast<const char *>(close) - parsed.name);
        Trim(parsed.name, parsed.nameLength);
        return parsed;
    }
    const void *eq = memchr(p, '=', length);
    if (!eq) return parsed;
    size_t eqOffset = size_t(static_cast<const char *>(eq) - p);
    parsed.kind = kKeyLine;
    parsed.name = p;
    parsed.nameLength = eqOffset;
    Trim(parsed.name, parsed.nameLength);
    size_t valueStart = eqOffset + 1;
    while (valueStart < length && IsBlank(p[valueStart]))
        valueStart++;
    parsed.valueStart = skip + valueStart; // from the start of the line
    parsed.value = p + valueStart;
    parsed.valueLength = length - valueStart;
    Trim(parsed.value, parsed.valueLength);
    return parsed;
}

// Reads the whole file into text. Returns 1 when read, 0 when the file does not exist (text
// empty), -1 when it exists but cannot be read as a regular file of acceptable size.
static int ReadWholeFile(const char *path, std::string &text) {
    text.clear();
    // Non-blocking open so that a FIFO of that name cannot stall us; fstat then rejects it.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kProfileMaxBytes) {
        close(fd);
        return -1;
    }
    text.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = read(fd, &text[got], text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the file shrank under us: use what was there
        got += size_t(n);
    }
    close(fd);
    text.resize(got);
    return 1;
}

static int CopyOut(char *out, int capacity, const char *value, size_t length) {
    // Cut at capacity - 1 and at an embedded NUL, so the count is the C string's length.
    size_t n = 0;
    while (n < length && n < size_t(capacity - 1) && value[n] != '\0')
        n++;
    memcpy(out, value, n);
    out[n] = '\0';
    return int(n);
}

int ProfileReadString(const char *section, const char *key, const char *defaultValue, char *out,
                      int capacity, const char *path) {
    if (!out || capacity <= 0) return 0;
    if (!defaultValue) defaultValue = "";
    std::string text;
    int got = 0;
    if (section && key && path) {
        std::unique_lock<std::mutex> guard(writeMutex);
        if (const Batch *b = FindBatch(path)) {
            text = b->text;
            got = b->got;
        } else {
            guard.unlock();
            got = ReadWholeFile(path, text);
        }
    }
    if (got != 1) return CopyOut(out, capacity, defaultValue, strlen(defaultValue));
    const char *sectionName = section;
    size_t sectionLength = strlen(section);
    Trim(sectionName, sectionLength);
    const char *keyName = key;
    size_t keyLength = strlen(key);
    Trim(keyName, keyLength);

    bool inSection = false;
    for (size_t pos = 0; pos < text.size();) {
        Line line = NextLine(text, pos);
        pos = line.end;
        Parsed parsed = ParseLine(text, line);
        if (parsed.kind == kSectionLine) {
            if (inSection) break; // only the first section of that name counts
            inSection = SameName(parsed.name, parsed.nameLength, sectionName, sectionLength);
        } else if (parsed.kind == kKeyLine && inSection &&
                   SameName(parsed.name, parsed.nameLength, keyName, keyLength)) {
            return CopyOut(out, capacity, parsed.value, parsed.valueLength);
        }
    }
    return CopyOut(out, capacity, defaultValue, strlen(defaultValue));
}

static bool HasLineBreak(const char *text) {
    return strpbrk(text, "\r\n") != nullptr;
}

static std::string FolderOf(const char *path) {
    std::string folder(path);
    size_t slash = folder.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
}

static bool WriteAll(int fd, const std::string &text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// A new file in the folder holding text, under a fresh temporary name (returned in temp). The
// text is written to a file without a name first and named only once it is complete, so a
// process killed while writing leaves nothing behind. -1 on failure, with nothing left.
static int WriteTemporary(const char *path, const std::string &folder, const std::string &text,
                          const struct stat *old, std::string &temp) {
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    const bool unnamed = fd >= 0;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        // No unnamed files on this file system: a named one from the start.
        temp = std::string(path) + ".tmp" + std::to_string(getpid()) + "." +
               std::to_string(tempCounter++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return -1;
    }
    if (fd < 0) return -1;
    bool ok = true;
    if (old) ok = fchmod(fd, old->st_mode & 07777) == 0;
    if (ok) ok = WriteAll(fd, text);
    if (ok) ok = fsync(fd) == 0;
    if (ok && unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        ok = false;
        for (int attempt = 0; attempt < 100 && !ok; attempt++) {
            temp = std::string(path) + ".tmp" + std::to_string(getpid()) + "." +
                   std::to_string(tempCounter++);
            ok = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
            if (!ok && errno != EEXIST) break;
        }
        if (!ok) temp.clear();
    }
    if (close(fd) != 0) ok = false;
    if (!ok) {
        if (!temp.empty()) unlink(temp.c_str());
        return -1;
    }
    return 0;
}

// Replaces path by text through a temporary file in the same folder, so that a crash leaves
// either the old file or the new one, never a part of either.
static int ReplaceFile(const char *path, const std::string &text, const struct stat *old) {
    const std::string folder = FolderOf(path);
    std::string temp;
    if (WriteTemporary(path, folder, text, old, temp) < 0) return 0;
    if (rename(temp.c_str(), path) != 0) {
        unlink(temp.c_str());
        return 0;
    }
    // Make the rename itself durable.
    int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return 1;
}

// The text with the key's value set (see ProfileWriteString), into result.
static void EditText(const std::string &text, const char *sectionName, size_t sectionLength,
                     const char *keyName, size_t keyLength, const char *value,
                     std::string &result) {
    std::vector<Line> lines;
    for (size_t pos = 0; pos < text.size();) {
        lines.push_back(NextLine(text, pos));
        pos = lines.back().end;
    }
    // New lines follow the file's own line endings.
    const char *eol = "\n";
    if (!lines.empty() && lines[0].end > lines[0].contentEnd + 1) eol = "\r\n";

    size_t header = lines.size(); // the first section of that name
    size_t sectionEnd = lines.size();
    size_t keyLine = lines.size();     // the first key of that name in it
    size_t lastKeyLine = lines.size(); // the section's last key line
    for (size_t i = 0; i < lines.size(); i++) {
        Parsed parsed = ParseLine(text, lines[i]);
        if (parsed.kind == kSectionLine) {
            if (header < lines.size()) {
                sectionEnd = i;
                break;
            }
            if (SameName(parsed.name, parsed.nameLength, sectionName, sectionLength)) header = i;
        } else if (parsed.kind == kKeyLine && header < lines.size()) {
            lastKeyLine = i;
            if (keyLine == lines.size() &&
                SameName(parsed.name, parsed.nameLength, keyName, keyLength))
                keyLine = i;
        }
    }

    result.clear();
    result.reserve(text.size() + sectionLength + keyLength + strlen(value) + 16);
    std::string newKey = std::string(keyName, keyLength) + "=" + value + eol;
    if (keyLine < lines.size()) {
        // Keep the key as it is spelled and spaced, up to where its value starts.
        const Line &line = lines[keyLine];
        Parsed parsed = ParseLine(text, line);
        result.append(text, 0, line.start + parsed.valueStart);
        result.append(value);
        result.append(text, line.contentEnd, std::string::npos);
    } else if (header < lines.size()) {
        size_t after = lastKeyLine < sectionEnd ? lastKeyLine : header;
        const Line &line = lines[after];
        result.append(text, 0, line.end);
        if (line.end == line.contentEnd) result.append(eol); // last line had no line break
        result.append(newKey);
        result.append(text, line.end, std::string::npos);
    } else {
        result = text;
        if (!result.empty()) {
            if (result.back() != '\n') result.append(eol);
            const Line &last = lines.back();
            if (last.contentEnd > last.start) result.append(eol); // a blank line between sections
        }
        result.append("[").append(sectionName, sectionLength).append("]").append(eol);
        result.append(newKey);
    }
}

int ProfileWriteString(const char *section, const char *key, const char *value, const char *path) {
    if (!section || !key || !path || !path[0]) return 0;
    if (!value) value = "";
    const char *sectionName = section;
    size_t sectionLength = strlen(section);
    Trim(sectionName, sectionLength);
    const char *keyName = key;
    size_t keyLength = strlen(key);
    Trim(keyName, keyLength);
    // Names and values that could not be read back as written, or would add lines, are refused.
    if (sectionLength == 0 || keyLength == 0 || HasLineBreak(section) || HasLineBreak(key) ||
        HasLineBreak(value) || memchr(sectionName, ']', sectionLength) ||
        memchr(keyName, '=', keyLength) || keyName[0] == ';' || keyName[0] == '[')
        return 0;

    std::lock_guard<std::mutex> guard(writeMutex);
    std::string result;
    if (Batch *b = FindBatch(path)) {
        if (b->got < 0) return 0; // not a file of ours: its batch writes nothing
        EditText(b->text, sectionName, sectionLength, keyName, keyLength, value, result);
        if (b->got == 1 && result == b->text) return 1;
        b->text.swap(result);
        b->got = 1;
        b->changed = true;
        return 1;
    }
    std::string text;
    int got = ReadWholeFile(path, text);
    if (got < 0) return 0;
    struct stat old;
    bool existed = got == 1 && stat(path, &old) == 0;
    EditText(text, sectionName, sectionLength, keyName, keyLength, value, result);
    if (existed && result == text) return 1;
    return ReplaceFile(path, result, existed ? &old : nullptr);
}

int ProfileBatchBegin(const char *path) {
    if (!path || !path[0]) return 0;
    std::lock_guard<std::mutex> guard(writeMutex);
    if (Batch *b = FindBatch(path)) {
        b->depth++;
        return 1;
    }
    for (Batch &b : batches) {
        if (b.depth > 0) continue;
        b.depth = 1;
        b.path = path;
        b.got = ReadWholeFile(path, b.text);
        b.existed = b.got == 1 && stat(path, &b.old) == 0;
        b.changed = false;
        return 1;
    }
    return 0; // no slot: each write goes to the file itself
}

int ProfileBatchEnd(const char *path) {
    if (!path) return 0;
    std::lock_guard<std::mutex> guard(writeMutex);
    Batch *b = FindBatch(path);
    if (!b) return 0;
    if (--b->depth > 0) return 1;
    int ok = b->got >= 0;
    if (ok && b->changed) ok = ReplaceFile(path, b->text, b->existed ? &b->old : nullptr);
    b->path.clear();
    std::string().swap(b->text);
    return ok;
}
