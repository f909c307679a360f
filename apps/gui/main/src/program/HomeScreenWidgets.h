#pragma once
// The objects of the main lens-data page that the program itself moves, sizes and colours,
// gathered in the tables the layout and colour functions take. An entry whose widget the page
// does not have yet stays null and is left out.

#include "HomeScreenLayout.h"
#include "MarkerColors.h"

#include <array>

namespace HomeScreenWidgets {

constexpr size_t internalMarkCount = 24;
constexpr size_t externalMarkCount = 8;

HomeScreenLayout layout();
const AxisLabels& axisLabels();
// The ring band's four alternative title labels and their common tag box.
const LabelFrame& ringTag();
const std::array<InternalMark, internalMarkCount>& internalMarks();
const std::array<ExternalMark, externalMarkCount>& externalMarks();

} // namespace HomeScreenWidgets
