#pragma once

// The reveal window through which the canvas's figure grows and shrinks.
#include <algorithm>

#include "common/show_facts.h"

// The reveal window that draw_line plots through, and razer follows. Its
// position is a third of line_clock. Up to reveal_left_phase_end it admits
// the columns left of the position, so the figure grows from the left edge;
// up to reveal_right_phase_end the columns right of reveal_mirror_column
// less the position, where razer draws the figure mirrored, so that it grows
// from the right edge; after that nothing.
inline constexpr int reveal_left_phase_end = 400;
inline constexpr int reveal_right_phase_end = 820;
inline constexpr int reveal_mirror_column = 912;

inline constexpr int reveal_position(int line_clock)
{
    return line_clock / 3;
}

// Whether razer draws the mirrored figure: in the window's second phase and after.
inline constexpr bool reveal_mirrored(int line_clock)
{
    return reveal_position(line_clock) > reveal_left_phase_end;
}

// The columns the window admits, also held to 1 .. canvas_size - 1, the
// bounds that hold for rows too: first to last, none when last < first.
class RevealedColumns {
  public:
    int first;
    int last;
};

inline RevealedColumns revealed_columns(int line_clock)
{
    const int p = reveal_position(line_clock);
    RevealedColumns columns = {1, canvas_size - 1};
    if (p <= reveal_left_phase_end)
        columns.last = std::min(columns.last, p - 1);
    else if (p <= reveal_right_phase_end)
        columns.first = reveal_mirror_column + 1 - p;
    else
        columns.last = 0;
    return columns;
}
