/*
 * Holds the state behind the overlay: five fixed items, a map of assists keyed by id, and a flag
 * that says whether the instance is open. Calls arrive from two sides: the host's callbacks
 * override AddonBase, and the program's setters forward to the items, some of them reaching the
 * assists too. Both meet in update(), which passes over the items and then the assists. The order
 * of the members matters, since later ones point at earlier ones.
 */
#pragma once

// The overlay add-on: registers on the add-on host with its ten menu options and five icons,
// and draws the iris and focus scales, the three readouts and the focus assists. Setters only
// record changes in the items; update() turns them into view requests while instance 0 is open.

#include "AddonBase.h"
#include "FocusAssist.h"
#include "FocusScale.h"
#include "IrisScale.h"
#include "TextBox.h"

#include <map>
#include <memory>
#include <string_view>
#include <vector>

class OverlayAddon : public AddonBase {
public:
    static const addon_api_menu_option _addonOptions[10];
    static const addon_api_resource s_addonResources[5];

    OverlayAddon();
    ~OverlayAddon() override;

    int instance() override { return 0; }
    void update() override;
    void registrationInfo(const char** name, int* icon, int* maxInstances, const addon_api_menu_option** options,
                          int* optionCount) override;
    int onInstanceAdd(int instance) override;
    int onInstanceRemove(int instance) override;
    void resourceInfo(const addon_api_resource** resources, int* resourceCount) override;
    // A failed icon is neither logged nor sent again from here.
    void onResourceResponse(int, int, const char*) override {}
    int optionType(int uid) override;
    void onOptionChanged(int instance, int uid, addon_api_option_value* value) override;
    void onTouchEvent(int instance, int viewUid, addon_api_touch_type eventType, int startX, int startY, int curX,
                      int curY) override;
    void onViewResponse(int requestId, int response, int sizeX, int sizeY, const char* msg) override;
    void onViewInfo(int, int, int, int, int, int, int, int) override {}
    void onHeartbeatTimeout() override;
    void onConnectionEnded() override;
    void onInstanceActive(int, bool) override {}

    void setIrisText(std::string_view text) { irisText.setText(text); }
    void setFocusText(std::string_view text) { focusText.setText(text); }
    void setZoomText(std::string_view text) { zoomText.setText(text); }
    void setIrisValue(float position) { irisScale.setValue(position); }
    void addIrisScaleItem(const Ui::Scale::ItemData& item) { irisScale.addItem(item); }
    void clearIrisScaleItems() { irisScale.clearItems(); }
    void setIrisScaleItems(const Ui::Scale::ItemData* items, int count) { irisScale.setItems(items, count); }
    void addFocusScaleItem(const Ui::Scale::ItemData& item) { focusScale.addItem(item); }
    void clearFocusScaleItems() { focusScale.clearItems(); }
    void setFocusScaleItems(const Ui::Scale::ItemData* items, int count) { focusScale.setItems(items, count); }
    void setDepthOfField(float far, float focus, float near);
    void setMagnification(float factor);
    void setAlpha(unsigned char alpha);
    void setUiSize(UiSize size);
    int addFocusAssist();
    bool removeFocusAssist(int id);
    bool FocusAssist_SetSize(int targetId, float size);
    bool FocusAssist_SetPosition(int targetId, float x, float y);
    bool FocusAssist_SetDistance(int targetId, std::string_view text, float position);

    void moveSelectedFocusAssist(int direction);
    void placeSelectedFocusAssist(int x, int y);
    void resizeSelectedFocusAssist(int direction);
    void resizeSelectedFocusAssistAt(int x, int y);

    // For the owner's diagnostics and the tests.
    bool isActive() const { return active; }
    // A reference to the live map, not a copy: an assist added or removed later shows through it.
    const std::map<int, std::unique_ptr<Ui::FocusAssist>>& assists() const { return focusAssists; }
    const Ui::FocusScale& focus() const { return focusScale; }
    const Ui::IrisScale& iris() const { return irisScale; }

private:
    // Grows (factor 1.1) or shrinks the selected assist about its centre.
    void scaleSelected(Ui::FocusAssist& assist, bool grow);
    // Null when the id is unknown, after logging it under the operation's name.
    Ui::FocusAssist* find(int id, const char* operation);

    // True from onInstanceAdd(0) until onInstanceRemove(0) or the end of the connection; update()
    // does nothing while it is false.
    bool active = false;
    Ui::TextBox irisText;
    Ui::TextBox focusText;
    Ui::TextBox zoomText;
    Ui::IrisScale irisScale;
    // Declared ahead of focusAssists because each assist is built with a pointer to it.
    Ui::FocusScale focusScale;
    // Borrowed pointers to the five members above, filled once in the constructor, so that shared
    // changes such as alpha can loop over them.
    std::vector<Ui::Item*> items;
    std::map<int, std::unique_ptr<Ui::FocusAssist>> focusAssists;
    // Raised before use, so the first id is 1 and 0 is not a valid one.
    int lastFocusAssistId = 0;
};
