#pragma once

// The actions that let reactions drive widgets: move or set a selection, give the focus, copy
// a list's selection to and from its variables, and operate edit widgets and the key pad.
// Each forwards to an operation of its target; the setup always fills the target.

#include "widget-engine/Action.h"

namespace Engine {

class EditWidget;
class KeyPad;
class List;
class NumberEdit;
class Widget;

class WidgetMoveSelection : public Action {
public:
    // Forward and wrap are kept as the flags Forward and Wrap.
    WidgetMoveSelection(bool forward, Widget* widget = nullptr, bool wrap = false)
        : m_widget(widget)
    {
        setFlag(Wrap, wrap);
        setFlag(Forward, forward);
    }
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "WidgetMoveSelection"; }
    void setWidget(Widget* widget) { m_widget = widget; }

private:
    Widget* m_widget;
};

class WidgetSelectNext final : public WidgetMoveSelection {
public:
    explicit WidgetSelectNext(Widget* widget = nullptr, bool wrap = false)
        : WidgetMoveSelection(true, widget, wrap)
    {
    }
};

class WidgetSelectPrevious final : public WidgetMoveSelection {
public:
    explicit WidgetSelectPrevious(Widget* widget = nullptr, bool wrap = false)
        : WidgetMoveSelection(false, widget, wrap)
    {
    }
};

// The base of the actions with one target and no other field.
template <typename Target>
class TargetAction : public Action {
public:
    explicit TargetAction(Target* target = nullptr)
        : m_target(target)
    {
    }
    void setTarget(Target* target) { m_target = target; }
    Target* target() const { return m_target; }

protected:
    Target* m_target;
};

class WidgetSetFocus final : public TargetAction<Widget> {
public:
    using TargetAction::TargetAction;
    // The page that holds the widget decides; a widget outside any page is refused.
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "WidgetSetFocus"; }
};

// Takes the focus from the widget, so a closed editor no longer holds the page's focus: the
// next editor to open then finds nothing to roll back. Answers whether the widget had it.
class WidgetClearFocus final : public TargetAction<Widget> {
public:
    using TargetAction::TargetAction;
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "WidgetClearFocus"; }
};

class WidgetSelectIndex final : public TargetAction<Widget> {
public:
    explicit WidgetSelectIndex(Widget* widget = nullptr, int32_t index = 0)
        : TargetAction(widget)
        , m_index(index)
    {
    }
    // A list always answers true; an edit widget answers for its select; others refuse.
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "WidgetSelectIndex"; }

private:
    int32_t m_index;
};

class ListSelectFromIndexVar final : public TargetAction<List> {
public:
    using TargetAction::TargetAction;
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "ListSelectFromIndexVar"; }
};

class ListSelectFromMappingVar final : public TargetAction<List> {
public:
    explicit ListSelectFromMappingVar(List* list = nullptr, int32_t start = 0)
        : TargetAction(list)
        , m_start(start)
    {
    }
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "ListSelectFromMappingVar"; }

private:
    int32_t m_start;
};

class SyncSelection final : public TargetAction<EditWidget> {
public:
    using TargetAction::TargetAction;
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "SyncSelection"; }
};

class EditUp final : public TargetAction<EditWidget> {
public:
    explicit EditUp(EditWidget* widget = nullptr, int32_t step = 1)
        : TargetAction(widget)
        , m_step(step)
    {
    }
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "EditUp"; }

private:
    int32_t m_step;
};

class EditDown final : public TargetAction<EditWidget> {
public:
    explicit EditDown(EditWidget* widget = nullptr, int32_t step = 1)
        : TargetAction(widget)
        , m_step(step)
    {
    }
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "EditDown"; }

private:
    int32_t m_step;
};

class EditCommit final : public TargetAction<EditWidget> {
public:
    using TargetAction::TargetAction;
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "EditCommit"; }
};

class EditRollback final : public TargetAction<EditWidget> {
public:
    using TargetAction::TargetAction;
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "EditRollback"; }
};

// Reloads even while the widget is edited; flag SetRollback is passed on.
class EditReset final : public TargetAction<EditWidget> {
public:
    using TargetAction::TargetAction;
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "EditReset"; }
};

class EditNegate final : public TargetAction<NumberEdit> {
public:
    using TargetAction::TargetAction;
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "EditNegate"; }
};

class EditBackspace final : public TargetAction<EditWidget> {
public:
    using TargetAction::TargetAction;
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "EditBackspace"; }
};

// Types the key under the key pad's cursor into the widget; the backspace key deletes.
class EditInsertCharacter final : public TargetAction<EditWidget> {
public:
    explicit EditInsertCharacter(EditWidget* widget = nullptr, KeyPad* keyPad = nullptr)
        : TargetAction(widget)
        , m_keyPad(keyPad)
    {
    }
    // False when no key is under the cursor.
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "EditInsertCharacter"; }
    void setKeyPad(KeyPad* keyPad) { m_keyPad = keyPad; }

private:
    KeyPad* m_keyPad;
};

class EditClearString final : public TargetAction<EditWidget> {
public:
    using TargetAction::TargetAction;
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "EditClearString"; }
};

class KeypadNavigate final : public TargetAction<KeyPad> {
public:
    explicit KeypadNavigate(KeyPad* keyPad = nullptr, int32_t columns = 0, int32_t lines = 0, bool wrap = false)
        : TargetAction(keyPad)
        , m_columns(columns)
        , m_lines(lines)
        , m_wrap(wrap)
    {
    }
    bool execute() override;
    const char* typeName() const override { return name() ? name() : "KeypadNavigate"; }

private:
    int32_t m_columns;
    int32_t m_lines;
    bool m_wrap;
};

} // namespace Engine
