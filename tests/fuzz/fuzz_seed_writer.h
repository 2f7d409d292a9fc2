// The seed generators' file writer: a seed is the selector byte that picks
// the fuzz target's parser, followed by the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Writes folder/name; false when the file cannot be written whole.
inline bool writeSeedFile(const std::string &folder, const std::string &name, uint8_t selector, const uint8_t *bytes,
                          size_t length)
{
    FILE *file = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(&selector, 1, 1, file) == 1 && std::fwrite(bytes, 1, length, file) == length;
    return std::fclose(file) == 0 && ok;
}
