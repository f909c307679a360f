#include "DetachedProgram.h"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

DetachedProgram::DetachedProgram(EventPoll& poll)
    : m_poll(poll)
{
}

DetachedProgram::~DetachedProgram()
{
    // A program still running goes on without us; the system adopts it.
    forget();
}

void DetachedProgram::forget()
{
    m_watch.reset();
    if (m_pidFd >= 0)
        ::close(m_pidFd);
    m_pidFd = -1;
    m_pid = -1;
}

bool DetachedProgram::start(host::Command command, std::string& error)
{
    if (running()) {
        error = "it is still running";
        return false;
    }
    command.detach = true;
    const pid_t pid = host::startCommand(command, &error);
    if (pid < 0)
        return false;
    m_pid = pid;
    m_pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (m_pidFd >= 0)
        m_watch = m_poll.add(m_pidFd, this, EPOLLIN);
    return true;
}

void DetachedProgram::handleFdEvent(uint32_t)
{
    reap();
}

void DetachedProgram::reap()
{
    if (!running())
        return;
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(m_pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0)
        return;
    forget();
    if (done > 0 && ended)
        ended(host::decodeStatus(status));
}
