// Writes the generated seed files of the WAV reader fuzz run into the folder given as argument.
#include <cstdio>
#include <string>

#include "tests/wavefile/wav_fixture.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    for (const wavfix::NamedFixture &seed : wavfix::SeedFixtures()) {
        if (!wavfix::WriteBytes(std::string(argv[1]) + "/" + seed.name, seed.bytes)) {
            std::fprintf(stderr, "cannot write %s\n", seed.name);
            return 1;
        }
    }
    return 0;
}
