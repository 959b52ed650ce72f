#pragma once

// canvas.cpp: the canvas's size, a lost context and the page's request to
// end, seen to after every hand-over to the browser.
void canvas_between_frames();
