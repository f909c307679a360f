/*
 * Binds the generated page objects of Home_QXW to the tables that the layout and colour functions
 * work through. Each table is a function-local static, built on the first call and handed out by
 * const reference from then on, so the pointers in it are set once; the column layout alone is
 * made anew for each caller. Entries are matched by position, not by name: a widget's place in its
 * table decides its column, slot or rainbow colour.
 */
#include "HomeScreenWidgets.h"

#include "gen/Pages_gen.h"

namespace HomeScreenWidgets {

// The returned object holds references to the four page widgets, so copies of it all move the same
// columns.
HomeScreenLayout layout()
{
    // The order is narrow, main, wide, shifted. All four parameters are plain Widget references,
    // so two swapped arguments would still compile and give a column the other's x and visibility.
    return HomeScreenLayout(Home_QXW::irisZoomColumn, Home_QXW::centreColumn, Home_QXW::focusColumn,
                            Home_QXW::imperialDistance);
}

// The axis cells' captions and icon slots of the soft-key bars: the mark, lock and limit rows,
// the table row's captions, "Offset F", and the combined row's cells in their fixed slots.
const AxisLabels& axisLabels()
{
    using namespace Home_QXW;
    // Filled in member order: first, second, aligned, third, focusFourth, combined. Inside a row
    // the order must stay iris, zoom, focus, because layoutAxisLabels pairs entry i with the i-th
    // of those column positions. Two groups on one caption get the same x and the wider visible
    // one reserves the room. The combined row's outer index is the slot, placed at 0, 80 and 160;
    // its mark captions carry no group and so have the full 80 - 2 * 2 = 76 pixels.
    static const AxisLabels labels {
        { AxisLabel { &markIrisCaption, { &markIrisCrossSlot, &markIrisLockSlot } },
          AxisLabel { &markZoomCaption, { &markZoomCrossSlot, &markZoomLockSlot } },
          AxisLabel { &markFocusCaption, { &markFocusCrossSlot, &markFocusLockSlot } } },
        { AxisLabel { &lockIrisCaption, { &lockIrisIcon, nullptr } },
          AxisLabel { &lockZoomCaption, { &lockZoomIcon, nullptr } },
          AxisLabel { &lockFocusCaption, { &lockFocusIcon, nullptr } } },
        { &tableIrisCaption, &tableZoomCaption, &tableFocusCaption },
        { AxisLabel { &limitIrisCaption, { &limitIrisSlot, nullptr } },
          AxisLabel { &limitZoomCaption, { &limitZoomSlot, nullptr } },
          AxisLabel { &limitFocusCaption, { &limitFocusSlot, nullptr } } },
        AxisLabel { &offsetCaption, { &offsetSlot, nullptr } },
        { { { AxisLabel { &comboLockIrisCaption, { &comboLockIrisIcon, nullptr } },
              AxisLabel { &comboLockZoomCaption, { &comboLockZoomIcon, nullptr } },
              AxisLabel { &comboLockFocusCaption, { &comboLockFocusIcon, nullptr } } },
            { AxisLabel { &comboLimitIrisCaption, { &comboLimitIrisSlot, nullptr } },
              AxisLabel { &comboLimitZoomCaption, { &comboLimitZoomSlot, nullptr } },
              AxisLabel { &comboLimitFocusCaption, { &comboLimitFocusSlot, nullptr } } },
            { AxisLabel { &comboMarkIrisCaption }, AxisLabel { &comboMarkZoomCaption },
              AxisLabel { &comboMarkFocusCaption } } } },
    };
    return labels;
}

// When several of these labels are visible, fitFrameToLabel sets the width for each in turn and
// the last one in the array wins.
const LabelFrame& ringTag()
{
    // Static because LabelFrame keeps only a span over this array, which has to live as long as
    // the frame does.
    static Engine::Label* const labels[] = { &Home_QXW::ringName, &Home_QXW::diopterName, &Home_QXW::diopterPower,
                                             &Home_QXW::camDiopterName };
    // With a label 6 pixels right of the box and a text of 50 pixels, the box becomes 50 + 2 * 6 +
    // 1 = 63 wide.
    static const LabelFrame frame { &Home_QXW::ringTagBox, labels };
    return frame;
}

// The lens-mark flags of the scale strips: the focus strip's, the wide and the narrow iris strip's,
// eight each, a flag's bar taking the colour as background and its digit as foreground; the
// focus strip's focus-bug flags with their wedges. The zoom flags keep the lens table's colours.
const std::array<InternalMark, internalMarkCount>& internalMarks()
{
    using namespace Home_QXW;
    // The index in this array is also the rainbow index, taken modulo eight. Each strip therefore
    // starts at a multiple of eight, and flag 2 of the three strips, at 2, 10 and 18, gets the
    // same colour. A strip of another length would shift the colours of those after it.
    static const std::array<InternalMark, internalMarkCount> marks { {
        { &focusMarkersFlagBar0, &focusMarkersFlagDigit0 }, { &focusMarkersFlagBar1, &focusMarkersFlagDigit1 },
        { &focusMarkersFlagBar2, &focusMarkersFlagDigit2 }, { &focusMarkersFlagBar3, &focusMarkersFlagDigit3 },
        { &focusMarkersFlagBar4, &focusMarkersFlagDigit4 }, { &focusMarkersFlagBar5, &focusMarkersFlagDigit5 },
        { &focusMarkersFlagBar6, &focusMarkersFlagDigit6 }, { &focusMarkersFlagBar7, &focusMarkersFlagDigit7 },
        { &irisWideMarkersFlagBar0, &irisWideMarkersFlagDigit0 }, { &irisWideMarkersFlagBar1, &irisWideMarkersFlagDigit1 },
        { &irisWideMarkersFlagBar2, &irisWideMarkersFlagDigit2 }, { &irisWideMarkersFlagBar3, &irisWideMarkersFlagDigit3 },
        { &irisWideMarkersFlagBar4, &irisWideMarkersFlagDigit4 }, { &irisWideMarkersFlagBar5, &irisWideMarkersFlagDigit5 },
        { &irisWideMarkersFlagBar6, &irisWideMarkersFlagDigit6 }, { &irisWideMarkersFlagBar7, &irisWideMarkersFlagDigit7 },
        { &irisNarrowMarkersFlagBar0, &irisNarrowMarkersFlagDigit0 }, { &irisNarrowMarkersFlagBar1, &irisNarrowMarkersFlagDigit1 },
        { &irisNarrowMarkersFlagBar2, &irisNarrowMarkersFlagDigit2 }, { &irisNarrowMarkersFlagBar3, &irisNarrowMarkersFlagDigit3 },
        { &irisNarrowMarkersFlagBar4, &irisNarrowMarkersFlagDigit4 }, { &irisNarrowMarkersFlagBar5, &irisNarrowMarkersFlagDigit5 },
        { &irisNarrowMarkersFlagBar6, &irisNarrowMarkersFlagDigit6 }, { &irisNarrowMarkersFlagBar7, &irisNarrowMarkersFlagDigit7 },
    } };
    return marks;
}

// Each row is frame, label, icon: the bar takes the colour as background, digit and wedge as
// foreground. The three are the same pointer type, so the compiler does not notice a wrong order.
const std::array<ExternalMark, externalMarkCount>& externalMarks()
{
    using namespace Home_QXW;
    static const std::array<ExternalMark, externalMarkCount> marks { {
        { &focusBugFlagBar0, &focusBugFlagDigit0, &focusBugFlagWedge0 },
        { &focusBugFlagBar1, &focusBugFlagDigit1, &focusBugFlagWedge1 },
        { &focusBugFlagBar2, &focusBugFlagDigit2, &focusBugFlagWedge2 },
        { &focusBugFlagBar3, &focusBugFlagDigit3, &focusBugFlagWedge3 },
        { &focusBugFlagBar4, &focusBugFlagDigit4, &focusBugFlagWedge4 },
        { &focusBugFlagBar5, &focusBugFlagDigit5, &focusBugFlagWedge5 },
        { &focusBugFlagBar6, &focusBugFlagDigit6, &focusBugFlagWedge6 },
        { &focusBugFlagBar7, &focusBugFlagDigit7, &focusBugFlagWedge7 },
    } };
    return marks;
}

} // namespace HomeScreenWidgets
