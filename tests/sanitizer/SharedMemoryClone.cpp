// Linked into every program of the ThreadSanitizer build. Qt starts a child process with
// clone(CLONE_VM | CLONE_VFORK); the sanitizer runtime of this compiler takes every clone for a
// fork and, in the child, resets its record of the threads and descriptors as a forked child
// must. A child that shares the parent's memory resets the parent's record instead: the parent
// then loses track of its own threads (a join orders nothing any more), and every test that
// starts a decoder from a thread reports races that are none. A clone that shares memory goes
// straight to the C library, as if the runtime were not there; every other clone still goes
// through the runtime.
#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

namespace {

using CloneCall = int (*)(int (*)(void*), void*, int, void*, ...);

CloneCall Resolve(void* handle) {
    return reinterpret_cast<CloneCall>(dlsym(handle, "clone"));
}

} // namespace

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list rest;
    va_start(rest, arg);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    static const CloneCall libc = Resolve(dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD));
    static const CloneCall runtime = Resolve(RTLD_NEXT);
    return ((flags & CLONE_VM) ? libc : runtime)(fn, stack, flags, arg, parentTid, tls, childTid);
}
