#pragma once

// The selectable list: its rows are its children, laid out as the edit widget's item strip, or
// the rows of a window of recycled row objects (RowWindow), bound to the data by index as they
// come into view. It keeps the selected row, writes it into an index variable and, through its
// mappings, copies a column of an array into target variables on commit and finds the row that
// matches their values.

#include "widget-engine/EditWidget.h"

namespace Engine {

class RowWindow;

class List : public EditWidget {
public:
    // One column of an array bound to a target variable.
    class SyncMappingBase : public Observer {
    public:
        // Copies the row's value into the target; with save it is also remembered.
        virtual void apply(int row, bool save) = 0;
        virtual bool matches(int row) = 0;
        // Writes the remembered value back into the target.
        virtual void restore() = 0;
    };

    // Filled by the generated page modules, in this field order.
    struct Descriptor {
        const EditWidget::Descriptor* edit;
        SyncMappingBase* const* mappings;
        uint32_t mappingCount;
    };

    explicit List(const Descriptor& descriptor);

    const char* name() const override { return nameOr("List"); }
    bool isList() const override { return true; }
    void setChildren(Widget* const* children, uint16_t count) override { setItems(children, count); }
    // The rows from a window of recycled row objects, its slots the children.
    void setRowWindow(RowWindow* window);
    RowWindow* rowWindow() const { return m_window; }
    // How many rows the list has (shown or not), and the widget that shows a row: the child, or
    // the window's slot, bound to the row now when it was not.
    int rowCount() const;
    Widget* row(int index);
    // A row's shown and disabled state, as the array's rows and property bits give it.
    void setRowState(int index, bool shown, bool disabled);
    // States that wait while the page is not shown: brought up to date before a row's state is
    // read, by a draw or anyone else.
    void setRowsWaiting(StaleObserver* rows) { m_rowsWaiting = rows; }
    // Row changes in between run what rows that hide or disable ask of the list once, at the end.
    void beginRowChanges() { ++m_rowChanges; }
    void endRowChanges();
    // A row hid or was disabled: the list restores its selection, at once on a page that is
    // entered, when the page is next entered otherwise.
    void rowWithdrawn();
    // Observer: the row changes batch it.
    void update() override;
    void setFocus(bool focus) override;
    bool selectNext(bool wrap) override;
    bool selectPrevious(bool wrap) override;
    bool currentIndex(int& out) const override
    {
        out = m_selectedIndex;
        return true;
    }
    bool touch(const TouchPoint& point) override { return snappingTouch(point); }
    void drawContent(Painter& painter, const Rect& rect) override;
    void keepDrawState(DrawStash& stash) override;

    bool select(int row) override;
    bool commit(bool updateRollback) override;
    // A mapped list shows the row whose values its targets hold, where one does.
    void loadFromVariable(bool, bool) override;
    void rollback() override;
    void increase(int, bool) override {}
    void decrease(int, bool) override {}
    void setToMinimum() override {}
    void setToMaximum() override {}
    void drawItem(Painter& painter, const Rect& rect, int index) override;
    int itemState(int index) const override;
    bool isItemSelected(int index) const override { return index == m_selectedIndex; }
    int itemHeight(int index) const override;
    int itemCount() const override { return rowCount(); }
    void setScrollOffset(int16_t offset, bool trackVelocity) override;
    void prepareItem(Painter& painter, int index, bool selected, const Rect& item) override;
    const Widget* itemWidget(int index) const override
    {
        return m_window ? (m_preparedRow == index ? m_prepared : nullptr) : child(index);
    }
    // The rows; row i is child i.
    virtual void setItems(Widget* const* rows, uint16_t count);

    void setIndexVariable(ScalarVariable<int>* variable) { m_indexVariable = variable; }
    ScalarVariable<int>* indexVariable() const { return m_indexVariable; }
    int selectedIndex() const { return m_selectedIndex; }
    SyncMappingBase* const* mappings() const { return m_mappings; }
    uint32_t mappingCount() const { return m_mappingCount; }

    // A row greyed while it is selected keeps the selection (by default the list hands it on to
    // the nearest active row): for a list whose next row must not take a choice meant for it.
    void setKeepsGreyedSelection(bool keep) { m_keepsGreyedSelection = keep; }
    bool keepsGreyedSelection() const { return m_keepsGreyedSelection; }

    // The selected row when it exists and is active, else -1.
    int currentSelectable() const;
    void writeIndexVariable();
    // Keeps the selection, or moves it to the nearest active row.
    void restoreSelection();
    bool selectFromIndexVariable();
    void selectIndexOrNearest(int row);
    // The first active row from start on for which every mapping matches.
    bool selectFromMapping(int start);
    // The next (previous) active row after (before) start. Running off the end without wrap
    // scrolls the strip to that end, so rows that cannot be selected there come into view.
    bool findNext(bool wrap, int& out, int start);
    bool findPrevious(bool wrap, int& out, int start);

protected:
    bool hasFurtherItem(bool later) const override;
    void stepItem(bool later) override { select(later ? m_selectedIndex + 1 : m_selectedIndex - 1); }
    int currentItemHeight() const override { return itemHeight(m_selectedIndex); }

private:
    bool isActiveRow(int row) const;
    bool findRow(bool forward, bool wrap, int& out, int start);
    bool selectNearest(int row);
    void setRowSelected(int row, bool selected);

    // The window's slot of a row inside the drawn strip; null for a row outside it.
    Widget* drawnRow(int index, const Rect& item);
    // Whether the list is shown and enabled as its tree says; asked once per draw of a window.
    bool shownInTree() const { return m_drawing ? true : isVisibleInTree(); }
    bool disabledInTree() const { return m_drawing ? m_drawingDisabled : isDisabledInTree(); }

    SyncMappingBase* const* m_mappings;
    uint32_t m_mappingCount;
    ScalarVariable<int>* m_indexVariable { nullptr };
    void rowsUpToDate() const
    {
        if (StaleObserver* rows = m_rowsWaiting) {
            m_rowsWaiting = nullptr;
            rows->catchUp();
        }
    }

    RowWindow* m_window { nullptr };
    mutable StaleObserver* m_rowsWaiting { nullptr };
    // The slot that the strip's latest prepared row took.
    Widget* m_prepared { nullptr };
    int32_t m_preparedRow { -1 };
    int32_t m_selectedIndex { 0 };
    int32_t m_rowChanges { 0 };
    bool m_updateBatched { false };
    bool m_rowsMoved { false };
    bool m_rowsWithdraw { false };
    // While a window's strip draws: the list's place on screen and state, the same for every row.
    bool m_drawing { false };
    bool m_drawingDisabled { false };
    Rect m_drawingArea {};
    bool m_keepsGreyedSelection { false };
    // While a kept selection is selected again: it is no new selection to announce.
    bool m_keeping { false };
};

} // namespace Engine
