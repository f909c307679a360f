#include "HomeScreenWidgets.h"

#include "gen/Pages_gen.h"

namespace HomeScreenWidgets {

HomeScreenLayout layout()
{
    return HomeScreenLayout(Home_QXW::irisZoomColumn, Home_QXW::centreColumn, Home_QXW::focusColumn,
                            Home_QXW::imperialDistance);
}

// The axis cells' captions and icon slots of the soft-key bars: the mark, lock and limit rows,
// the table row's captions, "Offset F". The combined row's cells keep their places.
const AxisLabels& axisLabels()
{
    using namespace Home_QXW;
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
    };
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
