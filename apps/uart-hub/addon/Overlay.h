#pragma once

// The serial manager's handle on the overlay: owns the one OverlayAddon and passes every call
// on unchanged, so the program never sees the add-on classes.

#include "AddonLink.h"
#include "Scale.h"

#include <cstdint>
#include <string_view>

class OverlayAddon;

class Overlay {
public:
    Overlay();
    ~Overlay();
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    void start(const AddonCallbacks& callbacks);
    void poll(uint32_t writeBudget);
    void receive(const uint8_t* data, uint32_t count);

    void clearFocusScaleItems();
    void addFocusScaleItem(const Ui::Scale::ItemData& item);
    void setFocusScaleItems(const Ui::Scale::ItemData* items, int count);
    void setFocusText(std::string_view text);
    void setDepthOfField(float far, float focus, float near);
    void setMagnification(float factor);
    void clearIrisScaleItems();
    void addIrisScaleItem(const Ui::Scale::ItemData& item);
    void setIrisScaleItems(const Ui::Scale::ItemData* items, int count);
    void setIrisText(std::string_view text);
    void setIrisValue(float position);
    void setZoomText(std::string_view text);
    int addFocusAssist();
    bool FocusAssist_SetPosition(int targetId, float x, float y);
    bool FocusAssist_SetSize(int targetId, float size);
    bool FocusAssist_SetDistance(int targetId, std::string_view text, float position);
    bool removeFocusAssist(int id);

    // For the tests and diagnostics.
    OverlayAddon& addon() { return *m_addon; }

private:
    OverlayAddon* m_addon;
};
