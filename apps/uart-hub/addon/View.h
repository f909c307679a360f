#pragma once

// One view on the add-on host as this unit sees it: its number on the link (slot + 1 of the
// process-wide pool of 100), its parent and the priority of its change packets. Every request
// is tagged for the add-on's packet queue, so a newer value of one property of one view
// replaces an unsent older one.

#include "AddonProtocol.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class AddonBase;

class View {
public:
    using TouchHandler = std::function<void(addon_api_touch_type, int, int, int, int)>;

    class ViewId {
    public:
        explicit ViewId(int32_t slot) : index(slot) {}
        ~ViewId();
        ViewId(const ViewId&) = delete;
        ViewId& operator=(const ViewId&) = delete;

        int32_t slot() const { return index; }
        static uint16_t nextRequestId();
        static uint16_t requestId;

    private:
        int32_t index = -1;
    };

    class ViewIdList {
    public:
        static constexpr int slotCount = 100;
        static ViewIdList& Instance();
        int32_t AssignId();
        int32_t AssignIdWithHandler(const TouchHandler& handler);
        void ReleaseId(int32_t slot);
        void DispatchTouch(int viewUid, addon_api_touch_type type, int startX, int startY, int curX, int curY);

    private:
        struct Slot {
            bool used = false;
            TouchHandler handler;
        };
        ViewIdList() = default;
        ~ViewIdList();
        std::array<Slot, slotCount> slots;
    };

    View(AddonBase* addon, int32_t priority);
    View(AddonBase* addon, const View& parent, int32_t priority);
    View(AddonBase* addon, const TouchHandler& handler, int32_t priority);
    View(AddonBase* addon, const TouchHandler& handler, const View& parent, int32_t priority);
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    ~View();

    // The view's number on the link.
    int uid() const { return id.slot() + 1; }
    int32_t parentUid() const { return m_parentUid; }
    int32_t priority() const { return m_priority; }

    void create(int viewType, const ViewDescription& description);
    void remove();
    void setSize(int width, int height);
    void setPosition(int x, int y);
    void setVisible(bool visible);
    void setBorderColor(unsigned color, unsigned char alpha);
    void setBackgroundColor(unsigned color, unsigned char alpha);
    void setText(const std::string& text);

    static void DispatchTouch(int viewUid, addon_api_touch_type type, int startX, int startY, int curX, int curY);
    // The host's answer to a request: a text it refused is sent again (a few times at once,
    // then at a slow pace until it is taken or replaced), or the host would keep showing the
    // one before.
    static void answered(int requestId, bool done);
    // Sends the refused texts whose slow pace is due; called on every turn of the add-on.
    static void resendRefusedTexts();
    // The connection ended: the views are made again, their texts with them.
    static void forgetRefusedTexts();

    // Alpha in the top byte over the colour's low 24 bits.
    static uint32_t wireColor(unsigned color, unsigned char alpha)
    {
        return (uint32_t(alpha) << 24) | (color & 0xFFFFFFu);
    }

private:
    // Marks the queue and takes a request number; null (and nothing done) without a connection.
    addon_lib_connection* begin(uint32_t key, uint32_t priority, int* requestId);
    uint32_t key(uint32_t k) const { return 6u * uint32_t(uid()) + k; }
    void sendText(const std::string& text, int tries);

    AddonBase* addon;
    ViewId id;
    int32_t m_parentUid;
    int32_t m_priority;
};
