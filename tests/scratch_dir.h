#pragma once

// A folder of a test's own and reading and writing whole files in it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

// What can stand where a data file should be and is no regular file.
enum class NotAFile { fifo, directory, device };

// Puts one at `path`: a FIFO with no writer (a reader would wait for ever), a
// directory, or a link to /dev/zero (a reader would never come to the end).
inline void make_not_a_file(const std::string& path, NotAFile kind)
{
    switch (kind) {
    case NotAFile::fifo: EXPECT_EQ(mkfifo(path.c_str(), 0644), 0) << path; break;
    case NotAFile::directory: EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path; break;
    case NotAFile::device: EXPECT_EQ(symlink("/dev/zero", path.c_str()), 0) << path; break;
    }
}

// The words a refusal of that kind uses.
inline const char* not_a_file_words(NotAFile kind)
{
    switch (kind) {
    case NotAFile::fifo: return "a FIFO, not a regular file";
    case NotAFile::directory: return "a directory, not a regular file";
    case NotAFile::device: return "a device, not a regular file";
    }
    return "";
}
