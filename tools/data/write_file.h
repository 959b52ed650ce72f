#pragma once

// Writing a generated file in one piece, for the data generators.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Writes bytes to a file; false on any failure.
inline bool write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
