#include "Overlay.h"

#include "OverlayAddon.h"

Overlay::Overlay()
    : m_addon(new OverlayAddon)
{
}

Overlay::~Overlay()
{
    delete m_addon;
}

void Overlay::start(const AddonCallbacks& callbacks) { m_addon->start(callbacks); }
void Overlay::poll(uint32_t writeBudget) { m_addon->poll(writeBudget); }
void Overlay::receive(const uint8_t* data, uint32_t count) { m_addon->receive(data, count); }
void Overlay::clearFocusScaleItems() { m_addon->clearFocusScaleItems(); }
void Overlay::addFocusScaleItem(const Ui::Scale::ItemData& item) { m_addon->addFocusScaleItem(item); }
void Overlay::setFocusScaleItems(const Ui::Scale::ItemData* items, int count) { m_addon->setFocusScaleItems(items, count); }
void Overlay::setFocusText(std::string_view text) { m_addon->setFocusText(text); }
void Overlay::setDepthOfField(float far, float focus, float near) { m_addon->setDepthOfField(far, focus, near); }
void Overlay::setMagnification(float factor) { m_addon->setMagnification(factor); }
void Overlay::clearIrisScaleItems() { m_addon->clearIrisScaleItems(); }
void Overlay::addIrisScaleItem(const Ui::Scale::ItemData& item) { m_addon->addIrisScaleItem(item); }
void Overlay::setIrisScaleItems(const Ui::Scale::ItemData* items, int count) { m_addon->setIrisScaleItems(items, count); }
void Overlay::setIrisText(std::string_view text) { m_addon->setIrisText(text); }
void Overlay::setIrisValue(float position) { m_addon->setIrisValue(position); }
void Overlay::setZoomText(std::string_view text) { m_addon->setZoomText(text); }
int Overlay::addFocusAssist() { return m_addon->addFocusAssist(); }
bool Overlay::FocusAssist_SetPosition(int targetId, float x, float y) { return m_addon->FocusAssist_SetPosition(targetId, x, y); }
bool Overlay::FocusAssist_SetSize(int targetId, float size) { return m_addon->FocusAssist_SetSize(targetId, size); }
bool Overlay::FocusAssist_SetDistance(int targetId, std::string_view text, float position)
{
    return m_addon->FocusAssist_SetDistance(targetId, text, position);
}
bool Overlay::removeFocusAssist(int id) { return m_addon->removeFocusAssist(id); }
