#pragma once
// What the program sets before its first frame and the page model leaves to it: the axis columns
// where the settings' default assignment puts them (iris, zoom, focus from the left), so that the
// main page's columns and key cells do not lie on top of each other.

#include "PageRender.h"

#include <string>

inline void placeColumnsAsTheProgram(PageRender& render)
{
    for (const char* column : { "IrisPositionX=0", "ZoomPositionX=80", "FocusPositionX=160" }) {
        std::string error;
        EXPECT_TRUE(render.set(column, error)) << error;
    }
}
