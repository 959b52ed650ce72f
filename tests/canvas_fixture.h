#pragma once

// The real show for canvas tests: built once per test process on the real
// display, its canvas zeroed before every test.

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "canvas_reference.h"
#include "gl_display.h"
#include "intro/intro.h"

// The show object of this process, loaded from the repository's data/.
inline intro& the_show()
{
    static intro* const show = [] {
        open_show_display();
        return new intro;
    }();
    return *show;
}

class CanvasTest : public testing::Test {
  protected:
    intro& show = the_show();

    void SetUp() override { clear_canvas(show.canvas); }

    // The canvas word in column x, row y.
    Uint32& word(int x, int y)
    {
        return *reinterpret_cast<Uint32*>(static_cast<Uint8*>(show.canvas->pixels) + y * show.canvas->pitch +
                                          x * 4);
    }

    // The (column, row) of every non-zero canvas word.
    std::set<std::pair<int, int>> written()
    {
        std::set<std::pair<int, int>> pixels;
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x)
                if (word(x, y) != 0)
                    pixels.insert({x, y});
        return pixels;
    }

    // The canvas a zero canvas becomes under the given additions.
    std::vector<Uint32> expected(const Additions& additions)
    {
        std::vector<Uint32> words(show.canvas->pitch / 4 * 512, 0);
        for (const Addition& a : additions)
            words[a.word] += a.value;
        return words;
    }
};
