#pragma once

// The printable scale of a custom ring: divides the ring table into labelled major and plain
// minor marks, for the mark lists the GUI's export page shows, and on request draws them into
// the ring template with two calibration rulers and saves the SVG file on the USB stick.

#include "Event.h"

#include <functional>
#include <string>
#include <vector>

namespace gen {
class BlockSet;
enum class Axis : uint32_t;
struct MemDynamic;
struct MemGuiLocal;
struct MemMedia;
struct MemPersistent;
struct MemScalePlanner;
} // namespace gen

struct SectionData;

class Printer;

class SvgExport {
public:
    // position 0..1 along the ring, the two label texts (empty for minor marks), major, and
    // the section (-1 for the ring points, 0 for every iris mark).
    using MarkCallback = std::function<void(float position, const std::string& primary,
                                            const std::string& secondary, bool major, int section)>;

    explicit SvgExport(const gen::BlockSet& blocks);

    // True for the export's own events.
    bool handleEvent(const Notify& record);
    // Fills the GUI's two mark lists.
    void update();
    void divideRing(const MarkCallback& callback);
    void exportToUsb();
    // Draws the scale into the template and saves it at path; throws on every failure.
    void write(const char* path, bool reverse);

private:
    struct Mark {
        float position;
        float value;
        bool major;
        bool oneDigit;
        bool fifty;
    };

    void divideFocusRing(const MarkCallback& callback);
    void divideIrisRing(const MarkCallback& callback);
    template <gen::Axis axis>
    void divideSection(unsigned section, const MarkCallback& callback);
    void raiseLabels(std::vector<Mark>& marks, size_t from, size_t to, float minDist, int level) const;
    bool isLinSection(unsigned section) const;
    void drawMark(Printer& printer, const std::string& primary, const std::string& secondary, float position,
                  bool major, int group);
    void setEntry(bool major, int index, int position, int flags, const char* primary, const char* secondary);

    int points() const;
    float position(unsigned point) const;
    float interpol(unsigned point) const;
    bool feet() const;

    gen::MemScalePlanner& m_planner;
    gen::MemPersistent& m_persistent;
    gen::MemDynamic& m_dynamic;
    gen::MemGuiLocal& m_gui;
    gen::MemMedia& m_media;
};
