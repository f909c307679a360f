/*
 * Implements the circular buffer on two positions and a fill count. Each side checks the count,
 * copies elements, moves its own position and changes the count last, because that change hands
 * the slots to the other side. Full and empty both have equal positions, so only the count tells
 * them apart.
 */
#include "RingBuffer.h"

#include <algorithm>
#include <cstring>

// The other members are initialised from m_capacity and m_storage, so those two must stay declared
// first, in that order.
template <typename T>
RingBuffer<T>::RingBuffer(unsigned capacity)
    : m_capacity(std::max(capacity, 1u))
    // Zeroed, so peekWriteSlot() and at() beyond the stored elements read defined values.
    , m_storage(new T[m_capacity]())
    , m_writePos(m_storage)
    , m_readPos(m_storage)
{
}

template <typename T>
RingBuffer<T>::~RingBuffer()
{
    delete[] m_storage;
}

template <typename T>
int RingBuffer<T>::size() const
{
    return m_count.load(std::memory_order_acquire);
}

template <typename T>
int RingBuffer<T>::freeSpace() const
{
    // For the producer this can only be too low, since the consumer may free slots meanwhile but
    // never fills any. In the same way size() can only be too low for the consumer.
    return int(m_capacity) - size();
}

template <typename T>
void RingBuffer<T>::advance(std::atomic<T*>& position, unsigned k)
{
    // With capacity 8, offset 6 and k 5, 11 wraps to 3. A position is relaxed because the count
    // does the ordering between the sides.
    unsigned offset = unsigned(position.load(std::memory_order_relaxed) - m_storage) + k;
    while (offset >= m_capacity)
        offset -= m_capacity;
    position.store(m_storage + offset, std::memory_order_relaxed);
}

template <typename T>
bool RingBuffer<T>::push(T value)
{
    if (freeSpace() == 0)
        return false;
    *m_writePos.load(std::memory_order_relaxed) = value;
    advance(m_writePos, 1);
    m_count.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

// Copies one run without wrap-around and moves the position, but leaves the count to push(), so
// the consumer does not see the elements yet.
template <typename T>
unsigned RingBuffer<T>::writeChunk(const T* src, unsigned n)
{
    T* at = m_writePos.load(std::memory_order_relaxed);
    const unsigned k = std::min({ n, unsigned(freeSpace()), slotsToEnd(at) });
    std::memcpy(at, src, k * sizeof(T));
    advance(m_writePos, k);
    return k;
}

template <typename T>
unsigned RingBuffer<T>::push(const T* src, unsigned n)
{
    unsigned total = 0;
    // A wrap takes a second round: with capacity 8, an empty buffer and the position at 6, 5
    // elements go in as 2 and then 3.
    while (n != 0 && freeSpace() != 0) {
        const unsigned k = writeChunk(src, n);
        m_count.fetch_add(int(k), std::memory_order_acq_rel);
        total += k;
        src += k;
        n -= k;
    }
    return total;
}

template <typename T>
bool RingBuffer<T>::peekWriteSlot(T& out) const
{
    if (freeSpace() == 0)
        return false;
    // Reads what the slot still holds from earlier use, or zero if it was never written.
    out = *m_writePos.load(std::memory_order_relaxed);
    return true;
}

// Moves the position and publishes without copying, so the elements must already be in their
// slots. Check the result: n is cut to the free space.
template <typename T>
unsigned RingBuffer<T>::commit(unsigned n)
{
    const unsigned k = std::min(n, unsigned(freeSpace()));
    advance(m_writePos, k);
    m_count.fetch_add(int(k), std::memory_order_acq_rel);
    return k;
}

template <typename T>
bool RingBuffer<T>::pop(T& out)
{
    if (size() == 0)
        return false;
    // Copied out before the count drops, since after that the producer may overwrite the slot.
    out = *m_readPos.load(std::memory_order_relaxed);
    advance(m_readPos, 1);
    m_count.fetch_sub(1, std::memory_order_acq_rel);
    return true;
}

// The mirror of writeChunk(): pop() lowers the count after the copy.
template <typename T>
unsigned RingBuffer<T>::readChunk(T* dst, unsigned n)
{
    const T* at = m_readPos.load(std::memory_order_relaxed);
    const unsigned k = std::min({ n, unsigned(size()), slotsToEnd(at) });
    std::memcpy(dst, at, k * sizeof(T));
    advance(m_readPos, k);
    return k;
}

template <typename T>
unsigned RingBuffer<T>::pop(T* dst, unsigned n)
{
    unsigned total = 0;
    while (n != 0 && size() != 0) {
        const unsigned k = readChunk(dst, n);
        m_count.fetch_sub(int(k), std::memory_order_acq_rel);
        total += k;
        dst += k;
        n -= k;
    }
    return total;
}

template <typename T>
bool RingBuffer<T>::peek(T& out) const
{
    if (size() == 0)
        return false;
    out = *m_readPos.load(std::memory_order_relaxed);
    return true;
}

template <typename T>
T RingBuffer<T>::at(int index) const
{
    const T* base = index >= 0 ? m_readPos.load(std::memory_order_relaxed) : m_writePos.load(std::memory_order_relaxed);
    // Signed and wider than int, so that a negative index stays negative in the modulo. With
    // capacity 8 and the write position at 0, index -1 gives offset -1, which becomes 7.
    const long long capacity = m_capacity;
    long long offset = ((base - m_storage) + index % capacity) % capacity;
    if (offset < 0)
        offset += capacity;
    return m_storage[offset];
}

template <typename T>
unsigned RingBuffer<T>::readableSpan(T*& start) const
{
    const unsigned stored = unsigned(size());
    if (stored == 0)
        return 0;
    T* read = m_readPos.load(std::memory_order_relaxed);
    const T* write = m_writePos.load(std::memory_order_relaxed);
    // Equal positions mean full here, as empty has already returned. With capacity 8, read at 6,
    // write at 3 and 5 stored, the run is 2; the other 3 follow after consume(2).
    const unsigned run = read >= write ? slotsToEnd(read) : unsigned(write - read);
    start = read;
    // The producer may have moved on since the count was read; only published elements count.
    return std::min(run, stored);
}

template <typename T>
unsigned RingBuffer<T>::consume(unsigned n)
{
    // Frees the slots for the producer, so finish reading a span in place before calling this.
    const unsigned k = std::min(n, unsigned(size()));
    advance(m_readPos, k);
    m_count.fetch_sub(int(k), std::memory_order_acq_rel);
    return k;
}

template <typename T>
void RingBuffer<T>::clear()
{
    // These relaxed stores order nothing between threads, and the old elements stay in the
    // storage.
    m_count.store(0, std::memory_order_relaxed);
    m_readPos.store(m_storage, std::memory_order_relaxed);
    m_writePos.store(m_storage, std::memory_order_relaxed);
}

// The member definitions are visible only here, so another element type needs its own line here
// and a matching extern line in the header. It must be copyable by memcpy.
template class RingBuffer<uint8_t>;
template class RingBuffer<int>;
