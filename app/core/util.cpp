#include "app/core/util.h"

#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Length of a text held in a buffer of capacity characters; a buffer that lacks its terminator
// counts as full, so nothing is ever written past it.
static int BoundedLength(const char *text, int capacity) {
    return int(strnlen(text, size_t(capacity)));
}

void AppendText(char *dest, const char *text, int capacity) {
    if (!dest || !text || capacity <= 0) return;
    int len = BoundedLength(dest, capacity);
    if (len >= capacity - 1) return;
    int room = capacity - 1 - len;
    int add = int(strnlen(text, size_t(room)));
    memmove(dest + len, text, size_t(add));
    dest[len + add] = '\0';
}

void CopyText(char *dest, const char *text, int capacity) {
    if (!dest || capacity <= 0) return;
    dest[0] = '\0';
    AppendText(dest, text ? text : "", capacity);
}

void JoinPath(char *out, const char *folder, const char *name, int capacity) {
    if (!out || capacity <= 0) return;
    size_t folderLen = folder ? strlen(folder) : 0;
    // JoinPath(path, path, name, ...) extends path in place.
    if (folder != out) {
        out[0] = '\0';
        if (folder) AppendText(out, folder, capacity);
    }
    if (folderLen > 0 && folder[folderLen - 1] != kPathSeparator) {
        const char separator[2] = {kPathSeparator, '\0'};
        AppendText(out, separator, capacity);
    }
    if (name) {
        if (name[0] == kPathSeparator) name++;
        AppendText(out, name, capacity);
    }
}

int DirectoryExists(const char *path) {
    // Enterable folder, tested without changing the process-wide current directory.
    struct stat st;
    if (!path || !path[0] || stat(path, &st) != 0) return 0;
    return S_ISDIR(st.st_mode) && access(path, X_OK) == 0;
}

int FileExists(const char *path) {
    // Anything of that name except a folder: callers go on to open it as a file.
    struct stat st;
    if (!path || !path[0] || stat(path, &st) != 0) return 0;
    return !S_ISDIR(st.st_mode);
}

int HasExtension(const char *name) {
    if (!name) return 0;
    size_t len = strlen(name);
    while (len > 0 && name[len - 1] == ' ')
        len--;
    return memchr(name, '.', len) != nullptr;
}

int StripExtension(char *name) {
    if (!name) return 0;
    char *dot = strrchr(name, '.');
    if (!dot) return 0;
    *dot = '\0';
    return 1;
}

int ReplaceExtension(char *name, const char *extension, int capacity) {
    if (HasExtension(name)) StripExtension(name);
    AppendText(name, ".", capacity);
    AppendText(name, extension, capacity);
    return 1;
}

int ExtensionUsable(const char *extension) {
    if (!extension) return 0;
    size_t length = strlen(extension);
    if (length == 0 || length > 3) return 0;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(extension[i]);
        if (c < 0x20 || c == 0x7F || strchr("/\\*?[]", c)) return 0;
    }
    return 1;
}

static bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int32_t ParseInt(const char *text) {
    if (!text) return 0;
    // Find the last run of digits. A run too large for 32 bits saturates, so a huge settings
    // value still reads as huge (and lands at the near end of a range) rather than wrapping.
    const char *runEnd = nullptr;
    for (const char *p = text; *p; p++)
        if (IsDigit(*p)) runEnd = p + 1;
    if (!runEnd) return 0;
    const char *runStart = runEnd;
    while (runStart > text && IsDigit(runStart[-1]))
        runStart--;
    const bool negative = runStart > text && runStart[-1] == '-';
    const uint64_t limit = negative ? 2147483648u : 2147483647u;
    uint64_t value = 0;
    for (const char *p = runStart; p < runEnd && value <= limit; p++)
        value = value * 10u + uint64_t(*p - '0');
    if (value > limit) value = limit;
    return negative ? int32_t(-int64_t(value)) : int32_t(value);
}

uint32_t ParseUnsigned(const char *text) {
    if (!text || !text[0]) return 0;
    uint32_t value = 0;
    for (const char *p = text; *p; p++) {
        if (!IsDigit(*p)) return 0;
        value = value * 10u + uint32_t(*p - '0');
    }
    return value;
}

// Decimal digits of value, most significant first, into digits (at least 10); returns the count.
static int Digits(char *digits, uint32_t value) {
    char reversed[10];
    int n = 0;
    do {
        reversed[n++] = char('0' + value % 10u);
        value /= 10u;
    } while (value);
    for (int i = 0; i < n; i++)
        digits[i] = reversed[n - 1 - i];
    return n;
}

void FormatInt(char *out, int32_t value, int capacity) {
    if (!out || capacity <= 0) return;
    char text[12];
    int n = 0;
    uint32_t magnitude = uint32_t(value);
    if (value < 0) {
        text[n++] = '-';
        magnitude = 0u - magnitude; // also right for INT32_MIN
    }
    n += Digits(text + n, magnitude);
    text[n] = '\0';
    out[0] = '\0';
    AppendText(out, text, capacity);
}

void FormatUnsigned(char *out, uint32_t value) {
    if (!out) return;
    int n = Digits(out, value);
    out[n] = '\0';
}

char *TrimSpaces(char *text) {
    if (!text) return text;
    size_t len = strlen(text);
    while (len > 0 && text[len - 1] == ' ')
        len--;
    text[len] = '\0';
    while (*text == ' ')
        text++;
    return text;
}

int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
    if (denominator == 0) return -1;
    // |product| <= 2^62, so neither the product nor the rounding step can overflow 64 bits.
    int64_t product = int64_t(number) * int64_t(numerator);
    int64_t quotient = product / denominator;
    int64_t remainder = product % denominator;
    int64_t absRemainder = remainder < 0 ? -remainder : remainder;
    int64_t absDenominator = denominator < 0 ? -int64_t(denominator) : int64_t(denominator);
    if (2 * absRemainder >= absDenominator)
        quotient += ((product < 0) != (denominator < 0)) ? -1 : 1;
    if (quotient < INT32_MIN || quotient > INT32_MAX) return -1;
    return int32_t(quotient);
}
