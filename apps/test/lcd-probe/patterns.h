#pragma once

// The framebuffer half of lcd-probe: test patterns drawn straight into the shown buffer.
// 0 bars moving over a background that changes colour, 1 a scale of scrolling marks, 2 still
// colour ramps (drawn once, then the process ends).

// Draws the pattern with that index until the process is stopped; returns only for an index
// other than 0, 1 and 2, after the framebuffer's set-up and one unblank.
void runTestPattern(int index);
