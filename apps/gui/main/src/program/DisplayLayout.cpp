#include "DisplayLayout.h"

#include "PostOnChange.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <array>
#include <optional>

namespace {

enum Column { FocusColumn, IrisColumn, ZoomColumn };

// The column an assignment drives, none for an input without a column axis.
std::optional<Column> columnOf(gen::Axis value)
{
    switch (value) {
    case gen::Axis::Focus:
        return FocusColumn;
    case gen::Axis::Iris:
    case gen::Axis::ManualTStop:
        return IrisColumn;
    case gen::Axis::Zoom:
    case gen::Axis::ManualFocalLength:
        return ZoomColumn;
    default:
        return std::nullopt;
    }
}

enum class Source { None, Knob, SliderOrForcePad };

// The first of knob, slider and force pad that drives a column axis, and which it is.
struct PrimaryControl {
    Source source { Source::None };
    gen::Axis axis { gen::Axis::Off };
};

PrimaryControl primaryControl(const gen::MemPersistent& persistent)
{
    if (isAssignedToAxis(persistent.KnobAssignment))
        return { Source::Knob, persistent.KnobAssignment };
    if (isAssignedToAxis(persistent.SliderAssignment))
        return { Source::SliderOrForcePad, persistent.SliderAssignment };
    if (isAssignedToAxis(persistent.ForcePadAssignment))
        return { Source::SliderOrForcePad, persistent.ForcePadAssignment };
    return {};
}

void updateMainDisplay(const gen::BlockSet& blocks, BrokerLink& link)
{
    auto& gui = blocks.get<gen::MemGuiLocal>();
    const PrimaryControl primary = primaryControl(blocks.get<gen::MemPersistent>());
    static constexpr gen::DisplayType displayOfColumn[] = { gen::DisplayType::Focus, gen::DisplayType::Iris,
                                                            gen::DisplayType::Zoom };
    const std::optional<Column> column = columnOf(primary.axis);
    storeAndPost(gui.DisplayMain, column ? displayOfColumn[*column] : gen::DisplayType::Focus, gen::VarDisplayMainChanged,
          link);
    const gen::DisplayCutOut cutOut = primary.source == Source::Knob ? gen::DisplayCutOut::Right
        : primary.source == Source::SliderOrForcePad                 ? gen::DisplayCutOut::Left
                                                                     : gen::DisplayCutOut::None;
    storeAndPost(gui.DisplayMainCutOut, cutOut, gen::VarDisplayMainCutOutChanged, link);
    storeAndPost(gui.DisplayBottomLeft, primary.axis == gen::Axis::Iris ? gen::DisplayType::Focus : gen::DisplayType::Iris,
          gen::VarDisplayBottomLeftChanged, link);
    storeAndPost(gui.DisplayBottomRight, primary.axis == gen::Axis::Zoom ? gen::DisplayType::Focus : gen::DisplayType::Zoom,
          gen::VarDisplayBottomRightChanged, link);
}

bool distanceShown(gen::CtmStates state)
{
    return state == gen::CtmStates::Horn || state == gen::CtmStates::OutOfRange || state == gen::CtmStates::Reading;
}

void updateAboveAndBelow(const gen::BlockSet& blocks, BrokerLink& link)
{
    using gen::DisplayType;
    const auto& distance = blocks.get<gen::MemDistanceMeasure>();
    const auto& devices = blocks.get<gen::MemExternalDevices>();
    const auto& persistent = blocks.get<gen::MemPersistent>();
    const bool active = distanceShown(distance.CtmState);
    const bool filter = devices.CinefadeAvailable;
    const bool filterShown = devices.CinefadeShowGui;
    const bool dual = distance.FocusBugDualMode;
    const gen::CinefadeDisplayMode mode = persistent.CinefadeDisplayModeValue;
    const bool defaultMode = mode == gen::CinefadeDisplayMode::Default;
    const bool filterMode = mode == gen::CinefadeDisplayMode::Filter;

    DisplayType above = DisplayType::None;
    DisplayType below = DisplayType::None;
    switch (persistent.MultiSegmentAssignment) {
    case gen::MultiSegment::Cinefade:
        if (active)
            above = DisplayType::DistanceActive;
        if (filter && (defaultMode || filterMode))
            below = DisplayType::Cinefade;
        break;
    case gen::MultiSegment::FocusBug:
        if (filter && (filterMode || (defaultMode && (!dual || filterShown)))) {
            above = DisplayType::Cinefade;
            if (active)
                below = DisplayType::DistanceActive;
        } else if (dual) {
            if (distanceShown(distance.FocusBugDistance1State))
                above = DisplayType::Distance1;
            if (distanceShown(distance.FocusBugDistance2State))
                below = DisplayType::Distance2;
        } else if (active) {
            below = DisplayType::DistanceActive;
        }
        break;
    default:
        if (filter && defaultMode)
            above = active && !filterShown ? DisplayType::DistanceActive : DisplayType::Cinefade;
        else if (filter && filterMode)
            above = DisplayType::Cinefade;
        else if (active)
            above = DisplayType::DistanceActive;
        break;
    }
    auto& gui = blocks.get<gen::MemGuiLocal>();
    storeAndPost(gui.DisplayAboveMain, above, gen::VarDisplayAboveMainChanged, link);
    storeAndPost(gui.DisplayBelowMain, below, gen::VarDisplayBelowMainChanged, link);
}

} // namespace

bool isAssignedToAxis(gen::Axis value)
{
    return columnOf(value).has_value();
}

void updateAxisColumns(const gen::BlockSet& blocks, BrokerLink& link)
{
    const auto& persistent = blocks.get<gen::MemPersistent>();
    const bool simple = persistent.SimpleQXW;
    std::array<int32_t, 3> x { hiddenColumn, hiddenColumn, hiddenColumn };
    const auto hidden = [&x](Column c) { return x[c] == hiddenColumn; };

    const std::optional<Column> knob = columnOf(persistent.KnobAssignment);
    if (knob)
        x[*knob] = 160;
    else if (!simple)
        x[FocusColumn] = 160;

    if (!(knob && simple)) {
        // The slider, else the force pad, when it drives iris or zoom.
        std::optional<Column> picked = columnOf(persistent.SliderAssignment);
        if (!picked || *picked == FocusColumn)
            picked = columnOf(persistent.ForcePadAssignment);
        if (picked == FocusColumn)
            picked.reset();

        if (picked) {
            const Column other = *picked == IrisColumn ? ZoomColumn : IrisColumn;
            x[*picked] = 0;
            if (!simple) {
                if (!hidden(other)) {
                    if (hidden(FocusColumn))
                        x[FocusColumn] = 80;
                } else {
                    x[other] = 80;
                }
            }
        } else if (!simple) {
            if (hidden(IrisColumn))
                x[IrisColumn] = 0;
            if (hidden(ZoomColumn))
                x[ZoomColumn] = 80;
            else if (hidden(FocusColumn))
                x[FocusColumn] = 80;
        }
    }

    // Upside down the columns swap sides; a hidden one stays hidden.
    if (persistent.GuiRotate)
        for (int32_t& position : x)
            if (position != hiddenColumn)
                position = 160 - position;

    auto& gui = blocks.get<gen::MemGuiLocal>();
    storeAndPost(gui.FocusPositionX, x[FocusColumn], gen::VarFocusPositionXChanged, link);
    storeAndPost(gui.IrisPositionX, x[IrisColumn], gen::VarIrisPositionXChanged, link);
    storeAndPost(gui.ZoomPositionX, x[ZoomColumn], gen::VarZoomPositionXChanged, link);
}

void updateSingleAxisAssignment(const gen::BlockSet& blocks, BrokerLink& link)
{
    const auto& persistent = blocks.get<gen::MemPersistent>();
    gen::Axis single = persistent.KnobAssignment;
    if (single == gen::Axis::Off)
        single = persistent.SliderAssignment;
    if (single == gen::Axis::Off)
        single = persistent.ForcePadAssignment;
    storeAndPost(blocks.get<gen::MemGuiLocal>().SingleAxisAssignment, single, gen::VarSingleAxisAssignmentChanged, link);
}

void updateDisplayLayout(const Notify& record, const gen::BlockSet& blocks, BrokerLink& link)
{
    switch (record.id) {
    case gen::VarKnobAssignmentChanged:
    case gen::VarSliderAssignmentChanged:
    case gen::VarForcePadAssignmentChanged:
        updateMainDisplay(blocks, link);
        break;
    case gen::VarCinefadeAvailableChanged:
    case gen::VarCinefadeShowGuiChanged:
    case gen::VarMultiSegmentAssignmentChanged:
    case gen::VarCtmStateChanged:
    case gen::VarFocusBugDistance1StateChanged:
    case gen::VarFocusBugDistance2StateChanged:
    case gen::VarFocusBugDualModeChanged:
    case gen::VarCinefadeDisplayModeValueChanged:
        updateAboveAndBelow(blocks, link);
        break;
    default:
        break;
    }
}
