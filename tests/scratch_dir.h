#pragma once

// A folder of a test's own and reading and writing whole files in it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

// A fresh folder under /tmp for one test, removed with everything in it when
// the test is done. Links inside it are removed, never followed.
class ScratchDir {
  public:
    std::string path;

    ScratchDir()
    {
        char name[] = "/tmp/intro-test-XXXXXX";
        if (mkdtemp(name))
            path = name;
        else
            ADD_FAILURE() << "cannot make a scratch folder under /tmp";
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

// The whole content of a file; empty when it cannot be read.
inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces a file's content with `text`.
inline void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// How many lines a text holds (its newline characters).
inline long line_count(const std::string& text)
{
    long lines = 0;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines;
}
