#pragma once
// Standard tools that read the files the tests write (sox, ffprobe), run through the shell.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace wavfix {

// Runs a command and returns what it printed on standard output.
inline std::string Capture(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 256> buf;
    while (fgets(buf.data(), int(buf.size()), p))
        out += buf.data();
    pclose(p);
    return out;
}

inline bool HaveTool(const char *name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

} // namespace wavfix
