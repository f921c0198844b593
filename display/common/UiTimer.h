// The operator dialog's countdown: a one-second system timer on the dialog
// window and the time left of the current countdown as "hh;mm;ss". Time is
// measured on the dialog layer's (monotonic) clock, so setting the system
// clock does not move a countdown. Posts UWM_DLG_TIMEOUT_OVERFLOW once when a
// countdown runs out.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog/pv_dialog.h"

class UiTimer {
public:
    UiTimer(pv::dlg::Window* window, uint32_t timerId);
    ~UiTimer();
    UiTimer(const UiTimer&) = delete;
    UiTimer& operator=(const UiTimer&) = delete;

    // Starts the periodic 1000 ms system timer; true when the window gave one.
    bool startTimer();
    // Starts or restarts a countdown: milliseconds / 1000 seconds, 2 seconds
    // for anything below 1000.
    void startTimeout(int32_t milliseconds);
    void stopTimeout();
    // One tick. False when the tick belongs to another timer.
    bool timerHandler(uint32_t timerId);

    const std::string& getText() const { return m_text; }
    bool isRunning() const { return m_running; }
    uint32_t getTimerId() const { return m_timerId; }

private:
    uint32_t m_timerId;
    pv::dlg::Window* m_window;
    bool m_running = false;
    int64_t m_startMs = 0;
    int64_t m_endMs = 0;
    std::string m_text;
};
