#pragma once

// The lens programming controller: turns the wizard's variables in MemLensProgramming (and a
// few of MemLens) into a lens table file. It collects the lens identity, hands the programming
// of one axis at a time to its axis programmer, builds the lens name and saves the tables as a
// .tab file in the internal lens folder. The same serves editing a loaded lens file. While a
// lens is programmed the knob, slider and force pad take the programming roles; their
// assignments and locks come back when programming ends.

#include "Event.h"
#include "FocusProgramming.h"
#include "IrisProgramming.h"
#include "LensState.h"
#include "LensTableFile.h"
#include "LensTableRecordEncoder.h"
#include "ProgrammingBlocks.h"
#include "RingHelper.h"
#include "ZoomProgramming.h"

#include "gen/Enums.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gen {
class BlockSet;
struct LensTable;
} // namespace gen

class LensProgramming {
public:
    // A source of random numbers (0 to RAND_MAX) for random serial numbers.
    using RandomSource = std::function<int()>;

    // Without a source, the C library generator seeded with the time.
    explicit LensProgramming(const gen::BlockSet& blocks, RandomSource random = {});

    // True for the wizard's events, also when their condition does not hold.
    bool handleEvent(const Notify& record);

    // The four tables and the description emptied, the table-inverted flags cleared.
    void clearLensTables();
    // The table as a lens file just gave it, from this record: a save keeps what it can of it.
    void rememberLoaded(const gen::LensTable& table, std::span<const uint8_t> record);
    // The file the tables came from: an edit is saved into its bytes, and its description keeps
    // what the user did not change. Call after the wizard's identity was filled from it.
    void rememberFile(const LensTableFile& file);
    // Minor marks at a third and two thirds between the stops of a table whose value marks
    // run along the full-stop series.
    void addIrisThirdStops(gen::LensTable& table);
    // The zoom range texts of the loaded table, for editing a lens file.
    void updateZoomRangeTexts() { zoom.updateRangeTexts(); }
    // The focal length (mm) of the lens being edited, as its description gives it.
    void takeFocalLength(int millimetres) { m_focalLength = millimetres; }

    // How each table of MemLens is divided, as its programming made it or its record said.
    const TableDividers& dividers() const { return m_blocks.dividers; }

    std::string focalLengthText() const;
    void buildLensName(bool focalLengthOnly);
    const std::string& lensName() const { return m_lensName; }

private:
    // The lens of the last run forgotten: its name, focal length and zoom range.
    void forgetLens();
    void prepare();
    void beginProgramming();
    void saveInputs();
    void assignProgrammingInputs();
    void endProgramming();
    void selectAxis(gen::SteeringAxis axis);
    void leaveAxis();
    void checkSerialNumber();
    void randomSerialNumber();
    bool save(bool overwrite);
    // The text of the text table in the user's language, its %0 the name.
    void reportFailure(unsigned text, const std::string& name = {});
    void finishAxis();
    void deletePoint();
    // The programmer of the active axis, none for the other axes.
    ScaleProgramming* active();
    void zeroRawImages(bool ending);

    // A line-only mark at encoder value p, in encoder order.
    static bool insertPoint(gen::LensTable& table, int p);

    ProgrammingBlocks m_blocks;
    gen::MemLens& m_lens;
    gen::MemPersistent& m_persistent;
    gen::MemGuiLocal& m_gui;
    gen::MemLensProgramming& m_vars;
    Calculations::LensState m_lensState;
    RingHelper m_rings;
    RandomSource m_random;

    std::vector<LoadedTable> m_loaded;
    std::optional<LensTableFile> m_file;
    KeptDescription m_description;
    std::string m_lensName;
    std::string m_focalLengthText;
    // The wizard's axis numbering, not the input assignments' (gen::Axis).
    gen::SteeringAxis m_axis { gen::SteeringAxis::None };
    int m_focalLength { 0 };
    FocusProgramming focus;
    IrisProgramming iris;
    ZoomProgramming zoom;
    gen::Axis m_savedKnob;
    gen::Axis m_savedSlider;
    gen::Axis m_savedForcePad;
    uint8_t m_savedKnobLock;
    uint8_t m_savedSliderLock;
    uint8_t m_savedForcePadLock;
};
