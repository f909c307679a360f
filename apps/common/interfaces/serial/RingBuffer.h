#pragma once

// A fixed-capacity circular buffer for one producer and one consumer without a lock: each
// side moves only its own position, and the fill count is the one field both change, by
// atomic add and subtract. The producer copies its elements before it publishes them in the
// count (release); the consumer reads the count (acquire) before it copies them out. Built
// for uint8_t and int (see RingBuffer.cpp).

#include <atomic>
#include <cstdint>

template <typename T>
class RingBuffer {
public:
    // The storage is allocated here, and nothing is allocated afterwards. A capacity of 0 is
    // taken as 1, so every position has a slot to point at.
    explicit RingBuffer(unsigned capacity);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    int size() const;
    int freeSpace() const;
    unsigned capacity() const { return m_capacity; }

    // Producer side.
    bool push(T value);
    // Stores up to n elements in order; returns how many (fewer once the buffer is full).
    unsigned push(const T* src, unsigned n);
    // The element in the slot that the next push fills; false when full.
    bool peekWriteSlot(T& out) const;
    T* writePosition() const { return m_writePos.load(std::memory_order_relaxed); }
    // Publishes up to n elements written in place at writePosition(); returns how many.
    unsigned commit(unsigned n);

    // Consumer side.
    bool pop(T& out);
    unsigned pop(T* dst, unsigned n);
    bool peek(T& out) const;
    // 0 is the oldest element, -1 the newest; any index is taken modulo the capacity, and one
    // beyond the stored elements gives what the storage holds there.
    T at(int index) const;
    T* readPosition() const { return m_readPos.load(std::memory_order_relaxed); }
    // The stored run from readPosition() that needs no wrap-around; 0 (start untouched) when
    // empty. Read it in place, then consume().
    unsigned readableSpan(T*& start) const;
    unsigned consume(unsigned n);

    T* data() const { return m_storage; }
    // Only while neither side is at work.
    void clear();

private:
    unsigned writeChunk(const T* src, unsigned n);
    unsigned readChunk(T* dst, unsigned n);
    // Moves a position k slots on (k at most the capacity), back to the start past the end.
    // Counted in offsets, so no pointer ever leaves the storage.
    void advance(std::atomic<T*>& position, unsigned k);
    unsigned slotsToEnd(const T* position) const { return unsigned(m_storage + m_capacity - position); }

    const unsigned m_capacity;
    T* const m_storage;
    std::atomic<T*> m_writePos;
    std::atomic<T*> m_readPos;
    std::atomic<int> m_count { 0 };
};

extern template class RingBuffer<uint8_t>;
extern template class RingBuffer<int>;
