// The seed generators' file writer and main: a seed is the selector byte
// that picks the fuzz target's parser, followed by the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// How many seed files this process has written whole.
inline int &seedFilesWritten()
{
    static int count = 0;
    return count;
}

// Writes folder/name; false when the file cannot be written whole.
inline bool writeSeedFile(const std::string &folder, const std::string &name, uint8_t selector, const uint8_t *bytes,
                          size_t length)
{
    FILE *file = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(&selector, 1, 1, file) == 1 && std::fwrite(bytes, 1, length, file) == length;
    const bool written = std::fclose(file) == 0 && ok;
    seedFilesWritten() += written;
    return written;
}

// A generator's main: its one argument is the seed folder; makeSeeds
// writes the corpus there and says whether every seed was written. Exits 2
// on a wrong call, 1 when the corpus could not be made.
inline int seedGeneratorMain(int argc, char **argv, const char *generator,
                             const std::function<bool(const std::string &folder)> &makeSeeds)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    if (!makeSeeds(folder)) {
        std::fprintf(stderr, "%s: could not make the seed corpus\n", generator);
        return 1;
    }
    std::printf("%s: wrote %d seeds to %s\n", generator, seedFilesWritten(), folder.c_str());
    return 0;
}
