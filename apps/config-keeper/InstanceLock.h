#pragma once

#include <string>

// Keeps a second settings manager from creating the blocks anew under a running one, which
// would leave the other programs on the old objects while new ones take their names. The lock
// is an flock on a shared-memory object of the run's own IPC namespace: only a live process
// holds it, so a start after a crash or kill -9 finds it free, however the names were left.
class InstanceLock {
public:
    // Raises when another live process holds the lock.
    InstanceLock();
    // Removes the lock's name while still holding it, then lets go.
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    bool takeOver(int fd);

    std::string m_name;
    int m_fd { -1 };
};
