/*
 * Runs one thread that sleeps until the deadline set by Arm has passed and then calls the given
 * function once; Disarm and Fired read the outcome under the same mutex.
 */
#include "dataaccess/tswatchdog.h"

// m_thread is the last member, so Loop starts with the others already built.
TsWatchdog::TsWatchdog(std::function<void()> expire) : m_expire(std::move(expire)), m_thread([this] { Loop(); }) {}

TsWatchdog::~TsWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void TsWatchdog::Arm(int ms)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        m_armed = true;
        m_expired = false;
    }
    m_changed.notify_all();
}

bool TsWatchdog::Disarm()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_armed = false;
    return m_expired;
}

bool TsWatchdog::Fired()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_expired;
}

void TsWatchdog::Loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        if (!m_armed || m_expired) {
            m_changed.wait(lock);
            continue;
        }
        // The time is checked again because a later Arm may have moved m_until.
        if (m_changed.wait_until(lock, m_until) == std::cv_status::timeout && m_armed && !m_expired &&
            std::chrono::steady_clock::now() >= m_until) {
            m_expired = true;
            m_expire();
        }
    }
}
