// SANE's frontend-tester device feeds each frame through a pipe from a reader thread that
// sanei_thread switches to asynchronous cancellation. The backend cancels that thread from
// sane_cancel and from the sane_read that takes a frame's last byte; a cancel that lands while the
// thread is inside malloc or free leaves the allocator locked, and the process hangs joining the
// thread (sane-backends 1.2.1; scanimage hangs the same way, now and then). Loaded ahead of the C
// library, this makes such a thread stop at its next cancellation point (its pipe write or its
// delay) instead, as deferred cancellation does, so the device behaves as a sound one.
#include <dlfcn.h>
#include <pthread.h>

extern "C" int pthread_setcanceltype(int, int* oldType) {
    using Function = int (*)(int, int*);
    static const auto next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    return next(PTHREAD_CANCEL_DEFERRED, oldType);
}
