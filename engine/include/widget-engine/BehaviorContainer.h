#pragma once

// A global holder of reactions, timers, user actions and user buttons that reacts to events
// whatever page is active.

#include <cstdint>

#include "widget-engine/Reactable.h"

namespace Engine {

class UserAction;
class UserButton;

class BehaviorContainer final : public Reactable {
public:
    explicit BehaviorContainer(const char* name = nullptr)
        : m_name(name)
    {
    }

    bool isBehaviorContainer() const override { return true; }
    // Offers the event to the user buttons while enabled; true when one of them reacted.
    bool afterMatch(uint32_t eventId) override;

    void setUserActions(UserAction* const* actions, int32_t count);
    void setUserButtons(UserButton* const* buttons, int32_t count);
    // On a change the user buttons rebind (a disabled container binds nothing).
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    void refreshButtons();
    // Null while disabled or for an index outside the table.
    UserAction* userAction(int index) const;
    const char* name() const { return m_name ? m_name : "BehaviorContainer"; }

protected:
    const char* holderName() const override { return name(); }

private:
    UserAction* const* m_userActions { nullptr };
    UserButton* const* m_userButtons { nullptr };
    int32_t m_userActionCount { 0 };
    int32_t m_userButtonCount { 0 };
    bool m_enabled { true };
    const char* m_name;
};

} // namespace Engine
