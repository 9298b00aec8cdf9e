#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define QUORVANE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORVANE_TSAN 1
#endif
#endif
#ifdef QUORVANE_TSAN
#include <sanitizer/tsan_interface.h>
#endif

// Calls handed to another thread's event loop. Qt's queue orders everything the posting thread
// did before the post ahead of the call in the receiving thread (and a blocking call's work ahead
// of the caller's return), but the distribution's Qt is not built with ThreadSanitizer, so that
// order happens where the sanitizer cannot see it, and it would take every capture of a posted
// call for a race. In a ThreadSanitizer build these calls tell it what Qt guarantees: a post
// releases to the receiving thread, the call acquires from it first, and the end of a blocking
// call releases to the caller. In every other build they are the plain Qt calls.
namespace QueuedCall {

inline void Release([[maybe_unused]] const void* token) {
#ifdef QUORVANE_TSAN
    __tsan_release(const_cast<void*>(token));
#endif
}

inline void Acquire([[maybe_unused]] const void* token) {
#ifdef QUORVANE_TSAN
    __tsan_acquire(const_cast<void*>(token));
#endif
}

// The call as it travels: it releases to the receiving thread when it is moved into Qt's queue
// (after every write of the posting thread, the captures' included) and acquires from it before
// it runs. The token is the receiving thread, as Qt's queue is one per thread, and the call reads
// nothing the poster wrote before it has acquired.
template <typename F> class Handed {
  public:
    Handed(F f, const QThread* to) : m_f(std::move(f)), m_to(to) {}
    Handed(Handed&& other) : m_f(std::move(other.m_f)), m_to(other.m_to) { Release(m_to); }
    Handed(const Handed&) = delete;
    Handed& operator=(const Handed&) = delete;
    Handed& operator=(Handed&&) = delete;
    void operator()() {
        Acquire(QThread::currentThread());
        m_f();
    }

  private:
    F m_f;
    const QThread* m_to;
};

// Runs f on receiver's thread after everything posted there before; dropped with the receiver.
template <typename F> void Post(QObject* receiver, F f) {
    QMetaObject::invokeMethod(receiver, Handed<F>(std::move(f), receiver->thread()),
                              Qt::QueuedConnection);
}

// Runs f on receiver's thread and returns once it has run (never called from that thread).
template <typename F> void Blocking(QObject* receiver, F&& f) {
    char done = 0;
    auto call = [&f, &done] {
        f();
        Release(&done);
    };
    QMetaObject::invokeMethod(receiver, Handed<decltype(call)>(std::move(call), receiver->thread()),
                              Qt::BlockingQueuedConnection);
    Acquire(&done);
}

} // namespace QueuedCall
