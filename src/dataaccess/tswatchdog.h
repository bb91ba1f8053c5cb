#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Calls expire from a thread of its own when a call armed with Arm has not been disarmed within
// its time: the way to end a call that blocks in a server that no longer answers. expire runs
// with the watchdog's lock held, so once Disarm has returned it is not running and will not run
// for that call.
class TsWatchdog
{
public:
    explicit TsWatchdog(std::function<void()> expire);
    ~TsWatchdog();
    TsWatchdog(const TsWatchdog &) = delete;
    TsWatchdog &operator=(const TsWatchdog &) = delete;

    void Arm(int ms);
    bool Disarm();  // true: the time ran out while it was armed (expire was called)
    bool Fired();   // the time ran out since the last Arm, armed still or not

private:
    void Loop();

    std::function<void()> m_expire;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::steady_clock::time_point m_until;
    bool m_armed = false;
    bool m_expired = false;
    bool m_quit = false;
    std::thread m_thread;
};
