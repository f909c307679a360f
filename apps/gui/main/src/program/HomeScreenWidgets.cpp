#include "HomeScreenWidgets.h"

#include "gen/Pages_gen.h"

namespace HomeScreenWidgets {

HomeScreenLayout layout()
{
    return HomeScreenLayout(Home_QXW::irisZoomColumn, Home_QXW::centreColumn, Home_QXW::focusColumn,
                            Home_QXW::imperialDistance);
}

// The axis cells' captions and icon slots of the soft-key bars (mark, lock and limit rows,
// "Offset F" and the table row's captions) are filled in here as the bars join the page.
const AxisLabels& axisLabels()
{
    static const AxisLabels labels {};
    return labels;
}

const LabelFrame& ringTag()
{
    static Engine::Label* const labels[] = { &Home_QXW::ringName, &Home_QXW::diopterName, &Home_QXW::diopterPower,
                                             &Home_QXW::camDiopterName };
    static const LabelFrame frame { &Home_QXW::ringTagBox, labels };
    return frame;
}

// The lens-mark flags of the scale strips (focus, wide iris and narrow iris strips, eight each;
// the focus-bug flags of the focus strip) join the page with the strips.
const std::array<InternalMark, internalMarkCount>& internalMarks()
{
    static const std::array<InternalMark, internalMarkCount> marks {};
    return marks;
}

const std::array<ExternalMark, externalMarkCount>& externalMarks()
{
    static const std::array<ExternalMark, externalMarkCount> marks {};
    return marks;
}

} // namespace HomeScreenWidgets
