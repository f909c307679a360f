#pragma once
// The GUI program's one receiver of broker records and its binding to shared memory. Building
// it maps the 23 blocks, connects and subscribes the GUI's events. Every record then passes the
// pre-hook, the dispatcher (which copies the changed field into the GUI variables that mirror
// it) and the post-hook. registerCallbacks loads the whole GUI model from shared memory and
// gives every variable the GUI may change its write-back, which stores a changed value in its
// field and posts the field's event. Cases, write-backs and loads are tables generated from the
// model (gen/Backend_gen.h).

#include "Event.h"
#include "RepeatedFailure.h"
#include "ServerConnection.h"
#include "backend/BrokerLink.h"

#include "gen/BlockSet.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

class BackendHandler final : public ServerConnection::EventHandler {
public:
    // Maps the blocks (initGuiApp), connects, subscribes, then takes the connection's records.
    // Every failure is the start-up's exception.
    BackendHandler();
    ~BackendHandler();
    BackendHandler(const BackendHandler&) = delete;
    BackendHandler& operator=(const BackendHandler&) = delete;

    // Pre-hook, dispatcher, post-hook; an empty hook is skipped. Inside poll, a record of an
    // array waits for the end of the poll and runs once however often it came.
    void handleEvent(const Notify& record) override;
    // Copies the shared state of the record's id into its GUI variables; an id without a case
    // is logged at Warn.
    void dispatchEvent(const Notify& record);
    // Handles the records already waiting, without blocking, for at most drainMs; the last
    // result of EventPoll::wait (Handled when records were left for the next poll). Also keeps
    // the broker connection: after a lost one is back, what changed meanwhile is loaded again
    // through handleEvent.
    int poll();
    static constexpr int drainMs = 8;
    // The registration pass: every handled id loaded in ascending order (the availability masks
    // last), each followed by the write-backs of the variables it fed. Runs once, after the GUI
    // variables exist and before any hook is set.
    void registerCallbacks();
    // Every handled id whose fields differ from the GUI variables that mirror them, once
    // through handleEvent.
    void reloadAll();
    // Whether the record's case would give any of its variables another value.
    bool differsFromGui(const Notify& record) const;

    // {id, 0, 0} to the broker, now or once it takes records again.
    void post(uint32_t id) { m_link.post(id); }
    BrokerLink& link() { return m_link; }
    const gen::BlockSet& blocks() const { return m_blocks; }

    // The handler the write-backs reach: they are plain functions without context. Null while
    // none exists.
    static BackendHandler* current();

    // While a step hands a variable the value it read from the variable's field (or, for an
    // availability mask, while the variable notifies with its value unchanged): the variable's
    // write-back compares with these bytes instead of the field. Another program may store a
    // newer value in the field before the variable's observers are done, and a comparison with
    // the field would then write the older value the GUI was handed back over it.
    class Taking {
    public:
        Taking(BackendHandler& handler, uint16_t variable, std::span<const uint8_t> bytes);
        ~Taking();
        Taking(const Taking&) = delete;
        Taking& operator=(const Taking&) = delete;

    private:
        BackendHandler& m_handler;
        const Taking* m_outer;
        uint16_t m_variable;
        std::span<const uint8_t> m_bytes;
        friend class BackendHandler;
    };
    // The bytes the variable is being handed; none when it is not.
    std::optional<std::span<const uint8_t>> takenFor(uint16_t variable) const;

    std::function<void(const Notify&)> preHook;
    std::function<void(const Notify&)> postHook;

private:
    void runCoalesced();

    const gen::BlockSet& m_blocks;
    BrokerLink m_link;
    bool m_polling { false };
    const Taking* m_taking { nullptr };
    std::bitset<Notify::idCount> m_deferred;
    std::vector<Notify> m_deferredOrder;
    // An event without a case comes as often as its variable changes: each id is one repeated
    // failure of its own.
    std::map<uint32_t, RepeatedFailure> m_unhandled;
};
