#include "SemaphoreTurn.h"

#include "Log.h"

#include <fcntl.h>
#include <utility>

SemaphoreTurn::SemaphoreTurn(std::string name)
    : m_name(std::move(name))
{
}

SemaphoreTurn::~SemaphoreTurn()
{
    close();
}

bool SemaphoreTurn::tryOpen()
{
    close();
    m_semaphore = sem_open(m_name.c_str(), 0);
    return m_semaphore != SEM_FAILED;
}

void SemaphoreTurn::take()
{
    if (sem_wait(m_semaphore) < 0)
        THROW_SYSTEM_ERROR("sem_wait");
}

bool SemaphoreTurn::tryTake()
{
    return sem_trywait(m_semaphore) == 0;
}

void SemaphoreTurn::release()
{
    if (sem_post(m_semaphore) < 0)
        THROW_SYSTEM_ERROR("sem_post");
}

void SemaphoreTurn::create()
{
    close();
    // A semaphore left by a broker that crashed may still hold a count; a client taking it
    // would connect before we listen. Start from a fresh one at 0.
    sem_unlink(m_name.c_str());
    m_semaphore = sem_open(m_name.c_str(), O_CREAT, 0644, 0);
    if (m_semaphore == SEM_FAILED)
        THROW_SYSTEM_ERROR("sem_open");
}

void SemaphoreTurn::remove() noexcept
{
    close();
    sem_unlink(m_name.c_str());
}

void SemaphoreTurn::close() noexcept
{
    if (m_semaphore != SEM_FAILED)
        sem_close(m_semaphore);
    m_semaphore = SEM_FAILED;
}
