#pragma once

// The lens manager: owns the active lens in MemLens. Fills the four scale tables and the
// description from lens table files or from the raw records the camera link delivers,
// prepares lens files for transfer to the camera, keeps the lens markers, generates generic
// scales, edits the manual T-stop and answers the lens file browser. Every broker event comes
// to handleEvent.

#include "FileBrowserHelper.h"
#include "GenericTable.h"
#include "LensProgramming.h"
#include "MarkerHandling.h"
#include "ServerConnection.h"

#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <utility>

class EventPoll;

namespace gen {
class BlockSet;
struct LensTable;
struct MemCamera;
struct MemDeviceState;
struct MemDistanceMeasure;
struct MemDynamic;
struct MemGuiLocal;
struct MemHwControl;
struct MemLens;
struct MemLensMarkers;
struct MemLensProgramming;
struct MemMotors;
struct MemPersistent;
} // namespace gen

// The scale class of a file name ("Lens 50:B.tab" is Lens 50.tab with class B).
std::string scaleClassFileName(const std::string& path, const std::string& scaleClass);
// {class, file name}; the class is empty when the stem has no colon.
std::pair<std::string, std::string> splitScaleClassFileName(const std::string& path);
// The value a table interpolates on: 1 / mm for focus, thousandths of a stop from T0.7 for
// iris, the value itself for zoom.
float engravedToInterpolValue(uint32_t value, int kind);

class OpticsKeeper final : public ServerConnection::EventHandler {
public:
    enum Kind : int { FocusMetric = 0, FocusImperial = 1, Iris = 2, Zoom = 3 };
    static constexpr const char* AXIS_TYPE_STRING[] = { "Focus Metric", "Focus Imperial", "Iris", "Zoom" };

    OpticsKeeper(EventPoll& poll, const gen::BlockSet& blocks);

    void init(bool removeContent);
    void handleEvent(const Notify& record) override;
    bool handleMarkerEvent(const Notify& record);
    void stepManualTStop(float delta);
    // The divider of LensTableFocusImperial, 0 without its lower bound.
    int feetTableDivider() const;
    void updateFocusScaleMagnification();

    // Lens tables and lens files.
    void activateLensFile(const std::string& name);
    void convertScaleRecord(std::span<const uint8_t> bytes, gen::LensTable& target, uint32_t event, int kind);
    // Why a table is not taken: the log's words and the text id the user reads.
    struct Refusal {
        std::string log;
        unsigned reason { 0 };
    };
    static Refusal tableRefusal(std::span<const uint8_t> record, int kind);
    void showRefusal(const Refusal& refusal, bool fromCamera);
    void updateScaleClasses(const std::string& path, const std::string& preferred);
    void loadLensFileForTransfer(const std::string& name);
    int readLensFileImage(const std::string& path, const std::string& readFrom);
    void applyFileBrowserGuiFunction(gen::FileBrowserGuiFunction function);

    // Lens description and identity.
    void processDescription(std::span<const uint8_t> bytes);
    void fillProgrammingFromLens();
    std::string lensTypeFromDescription(const std::string& brand) const;

    // Markers.
    void updateFocusMarkers();
    void clearNearestFocusMarker();

private:
    void dispatch(const Notify& record);
    void bindLensFileBrowser(bool removeContent);
    void buildMarkers();
    void intakeRawTable(const uint8_t* raw, int32_t size, size_t capacity, gen::LensTable& target, uint32_t event,
                        int kind);
    void intakeRawDescription();
    void focusTableInverted();
    void sliderOrForcePadAssigned(bool iris);
    void lensTableChanged(bool iris);
    void confirmManualTStop();
    void updateIrisMarkers();
    void updateZoomMarkers();
    bool focusAssigned() const;
    void markerVibration();
    // A lens folder path for a name from a shared variable, empty when it leads outside.
    std::string lensFilePath(const std::string& name) const;
    bool insideLensFolders(const std::string& path) const;

    EventPoll& poll;
    const gen::BlockSet& blocks;
    gen::MemLens& lens;
    gen::MemLensMarkers& markers;
    gen::MemHwControl& hw;
    gen::MemDynamic& dynamic;
    gen::MemPersistent& persistent;
    gen::MemLensProgramming& programming;
    gen::MemMotors& motors;
    gen::MemDistanceMeasure& distance;
    gen::MemDeviceState& deviceState;
    gen::MemGuiLocal& gui;
    const gen::MemCamera& camera;

    MarkerHandling focusBugMarkers { 0.002f };
    MarkerHandling focusMarkers { 0.002f };
    MarkerHandling irisMarkers { 0.02f };
    MarkerHandling zoomMarkers { 0.02f };
    LensProgramming lensProgramming;
    FileBrowserHelper lensFileBrowser;
    // The file whose tables are in use, and the name given back after a refused one.
    std::string lensInUse;
    std::optional<std::string> restoredName;
    bool manualIrisTableRequested { false };
    bool manualIrisTableInUse { false };
    float manualTStopEdit { 0.0f };
    bool manualZoomTableRequested { false };
    bool manualZoomTableInUse { false };
    GenericTable genericTable;
};
