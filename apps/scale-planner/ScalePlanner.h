#pragma once

// The ring mapper: owns the marking rings of the focus knob as files. At its first start it
// generates the standard ring files in the factory folder; it binds the custom-ring file
// browser, loads and publishes the ring in use or the one picked in the GUI, creates iris
// ring files on request and hosts the custom ring programming. Every broker event comes to
// handleEvent.

#include "FileBrowserHelper.h"
#include "FolderAt.h"
#include "LensState.h"
#include "RingHelper.h"
#include "RingProgramming.h"
#include "ServerConnection.h"
#include "SvgExport.h"

#include <string>

class EventPoll;

namespace gen {
class BlockSet;
struct MemDeviceState;
struct MemGuiLocal;
struct MemPersistent;
struct MemScalePlanner;
} // namespace gen

// The factory folder of ring files, joined with the root.
std::string defaultRingFolder();

class ScalePlanner final : public ServerConnection::EventHandler {
public:
    ScalePlanner(EventPoll& poll, const gen::BlockSet& blocks);

    // Standard files, the file browser's binding and the ring in use.
    void init();
    void handleEvent(const Notify& record) override;

    void loadRingFile(const std::string& path);
    void loadSelectedRing();
    void createFocusRingFile(bool leftHand, bool reverse, bool metric, float value, const char* folder,
                             const char* name);
    // A standard file (standard) is written only when it is missing.
    void createIrisRingFile(bool hasClose, const std::string& folder, const char* name, float open, float end,
                            bool standard = false);
    void dropCustomRing();

private:
    void generateStandardRings(const std::string& folder);
    void saveStandardRing(const RingContent& ring, const std::string& path);
    void bindFileBrowser();
    void createIrisFromRequest();
    // Whether a ring file, its links resolved, lies in the internal or the factory folder
    // (the import copies of files from the stick are below the internal one).
    folderat::Descriptor openRingFile(const std::string& path) const;

    gen::MemPersistent& m_persistent;
    gen::MemScalePlanner& m_planner;
    gen::MemGuiLocal& m_gui;
    const gen::BlockSet& m_blocks;

    Calculations::LensState m_lensState;
    RingHelper m_ringHelper;
    RingProgramming m_programming;
    SvgExport m_svgExport;
    FileBrowserHelper m_fileBrowser;
    bool m_generating { false };  // a standard file was written at this start
};
