/*
 * Counts down in whole seconds on ticks of a window timer. The window's timer keeps ticking
 * whether or not a countdown runs; timerHandler works out the time left from the stored end time,
 * so late or lost ticks do not add up to an error. The text changes only on a tick, so after
 * startTimeout the old one stands until the next.
 */
#include "display/common/UiTimer.h"

#include <cstdio>

#include "display/common/DlgMessages.h"

namespace dlg = pv::dlg;

UiTimer::UiTimer(dlg::Window* window, uint32_t timerId) : m_timerId(timerId), m_window(window), m_text("00;00;00")
{
    dlg::debugOutput("UiTimer::UiTimer()\n");
}

UiTimer::~UiTimer()
{
    dlg::debugOutput("UiTimer::~UiTimer()\n");
}

bool UiTimer::startTimer()
{
    if (!m_window)
        return false;
    uint32_t id = m_window->setTimer(m_timerId, 1000);
    if (id == 0)
        return false;
    // The window may give another id than the one asked for; timerHandler compares ticks with this
    // one.
    m_timerId = id;
    return true;
}

void UiTimer::startTimeout(int32_t milliseconds)
{
    m_startMs = dlg::nowMillis();
    // 2500 gives 2 seconds; 999, 0 and negative values also give 2.
    int64_t seconds = milliseconds >= 1000 ? milliseconds / 1000 : 2;
    m_endMs = m_startMs + seconds * 1000;
    m_running = true;
    char line[96];
    std::snprintf(line, sizeof line, "UiTimer::startTimeout(),nTimeOut=%d\n", static_cast<int>(milliseconds));
    dlg::debugOutput(line);
}

void UiTimer::stopTimeout()
{
    m_running = false;
    dlg::debugOutput("UiTimer::stopTimeout(),enter\n");
}

bool UiTimer::timerHandler(uint32_t timerId)
{
    if (timerId != m_timerId)
        return false;
    if (!m_running)
        return true;
    try {
        int64_t leftMs = m_endMs - dlg::nowMillis();
        if (leftMs <= 0) {
            m_text = "00;00;00";
            // Stopping first makes later ticks return early, so the message is posted once for
            // each countdown.
            stopTimeout();
            dlg::debugOutput("timerHandler(),PostMessage, UWM_DLG_TIMEOUT_OVERFLOW\n");
            if (m_window)
                m_window->post(UWM_DLG_TIMEOUT_OVERFLOW, 0, 0);
        } else {
            // Whole seconds still to run, a started second counting as one.
            int64_t left = (leftMs + 999) / 1000;
            // With 1001 ms left this shows 00;00;02, with 1000 ms 00;00;01. Hours wrap at 24.
            char buf[32];
            std::snprintf(buf, sizeof buf, "%02d;%02d;%02d", static_cast<int>((left / 3600) % 24),
                          static_cast<int>((left / 60) % 60), static_cast<int>(left % 60));
            m_text = buf;
        }
    } catch (...) {
        dlg::debugOutput("timerHandler()(),Unhandled exception\n");
    }
    return true;
}
