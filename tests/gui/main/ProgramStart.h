#pragma once
// What the program's first frame has that the page model leaves to others: the axis columns where
// the settings' default assignment puts them (iris, zoom, focus from the left), so that the main
// page's columns and key cells do not lie on top of each other; and no focus-bug markers and no
// ring section labels, as their shared blocks start (-1, where the GUI's own variables start at 0:
// eight markers stacked at the top of the scale).

#include "PageRender.h"

#include <string>
#include <vector>

inline void startAsTheProgram(PageRender& render)
{
    std::vector<std::string> start = { "IrisPositionX=0", "ZoomPositionX=80", "FocusPositionX=160" };
    for (int n = 0; n < 8; ++n)
        start.push_back("FocusBugMarkerValue" + std::to_string(n) + "=-1");
    for (int n = 0; n < 4; ++n)
        start.push_back("RingSectionLabel" + std::to_string(n) + "Position=-1");
    for (const std::string& assignment : start) {
        std::string error;
        EXPECT_TRUE(render.set(assignment, error)) << error;
    }
}
