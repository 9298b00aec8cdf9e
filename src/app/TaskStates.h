#pragma once

// The values of a window's task state, m_nTaskState (a std::atomic<int> the window and its worker
// read and write whole; TASK_IDLE when nothing runs). One table per window, so the activities
// that poll the main window's state in the core (playback, conversion) and the window agree by
// construction. The first values are the ones the application has always used; CONNECT, CLEAR
// and RADIO_COMMAND were added when the exchanges with the radio moved to the worker.
// RADIO_COMMAND: one command the window's thread waits for (the end command of a disconnect or
// a close, a radio playback's pause or stop), which keeps the other commands off meanwhile.
struct MainWindowTasks {
    enum TaskState : int {
        TASK_IDLE = 0,
        TASK_REFRESH = 1,
        TASK_EXPORT = 2,
        TASK_PLAY_RADIO = 3,
        TASK_PLAY_PC = 4,
        TASK_CONVERT = 5,
        TASK_OPEN = 6,
        TASK_CONNECT = 7,
        TASK_CLEAR = 8,
        TASK_RADIO_COMMAND = 9,
    };
};

// The operation log window's own values.
struct LogWindowTasks {
    enum TaskState : int {
        TASK_IDLE = 0,
        TASK_READ = 1,
        TASK_OPEN = 2,
        TASK_REFRESH = 3,
        TASK_EXPORT_TEXT = 4,
        TASK_OPEN_TEXT = 5,
        TASK_CONNECT = 6,
        TASK_RADIO_COMMAND = 7,
    };
};
