#pragma once

// The device's connection turn: the named semaphore (sem_open, sem_wait, sem_post). The broker
// creates it at 0 and posts it once it listens; each client takes it and posts it again.

#include "ConnectionTurn.h"

#include <semaphore.h>
#include <string>

class SemaphoreTurn final : public ConnectionTurn {
public:
    explicit SemaphoreTurn(std::string name);
    ~SemaphoreTurn() override;
    SemaphoreTurn(const SemaphoreTurn&) = delete;
    SemaphoreTurn& operator=(const SemaphoreTurn&) = delete;

    bool tryOpen() override;
    void take() override;
    bool tryTake() override;
    void release() override;
    void create() override;
    void remove() noexcept override;

protected:
    const char* openCall() const override { return "sem_open"; }

private:
    void close() noexcept;

    std::string m_name;
    sem_t* m_semaphore { SEM_FAILED };
};
