#pragma once

#include <QMap>

#include <deque>
#include <mutex>

#include "store/markerrecord.h"

// Holds a container's mutex for as long as it lives; the container is reached only
// through it. Never hold two lockers at once, and never lock a container twice on
// one thread: the mutex is not recursive.
template <typename Container> class GuardedLocker
{
public:
    GuardedLocker(std::mutex *mutex, Container *container) : m_lock(*mutex), m_container(container) {}

    Container &operator*() const { return *m_container; }
    Container *operator->() const { return m_container; }

private:
    std::unique_lock<std::mutex> m_lock;
    Container *m_container;
};

template <typename Key, typename Value> class GuardedMap
{
public:
    using Container = QMap<Key, Value>;
    GuardedLocker<Container> lock() { return GuardedLocker<Container>(&m_mutex, &m_map); }

private:
    std::mutex m_mutex;
    Container m_map;
};

class GuardedDeque
{
public:
    using Container = MarkerRecordList;
    GuardedLocker<Container> lock() { return GuardedLocker<Container>(&m_mutex, &m_deque); }

private:
    std::mutex m_mutex;
    Container m_deque;
};
