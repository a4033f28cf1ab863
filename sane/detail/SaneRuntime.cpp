#include "sane/detail/SaneRuntime.h"

#include "sane/Credentials.h"
#include "sane/detail/SaneCall.h"
#include "sane/detail/SigpipeShield.h"
#include "trace/Trace.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <pthread.h>
#include <string_view>

// SANE's test backend (the frontend-tester device, test:0) feeds each frame through a pipe from
// a reader thread that sanei_thread switches to asynchronous cancellation, and cancels that
// thread from the sane_read that takes the frame's last byte. A cancel that lands while the
// thread is still inside malloc or free (freeing its buffers as it ends) leaves the allocator
// locked, and the process hangs joining the thread (sane-backends 1.2.1; scanimage hangs the
// same way now and then). A page written while it arrives takes that last byte at once, and
// met the hang on nearly every feeder run. This definition, which the programs export in place
// of the C library's, keeps that backend's threads on deferred cancellation: they stop at their
// next pipe write or delay instead, as a sound device's reader would. Every other caller,
// other backends included, gets the cancellation type it asks for.
extern "C" int pthread_setcanceltype(int type, int* oldType) {
    using Function = int (*)(int, int*);
    static const auto next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    if (type == PTHREAD_CANCEL_ASYNCHRONOUS) {
        Dl_info caller{};
        if (dladdr(__builtin_return_address(0), &caller) != 0 && caller.dli_fname != nullptr &&
            std::strstr(caller.dli_fname, "libsane-test.so") != nullptr) {
            type = PTHREAD_CANCEL_DEFERRED;
        }
    }
    return next(type, oldType);
}

namespace vellory {

namespace {

// Counted under one lock, so that a discovery thread taking a hold while the last holder ends
// its own never sees SANE between sane_exit and a fresh sane_init.
std::mutex holdMutex;
int holds = 0;
SANE_Status started = SANE_STATUS_GOOD;

std::mutex authorizerMutex;
SaneRuntime::Authorizer authorizer;

void CopyField(const std::string& text, SANE_Char* field, std::size_t size) {
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

void Wipe(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

// SANE's authorisation callback. The net backend asks with "backend$MD5$challenge" and hashes
// the password with the challenge itself; the user is asked about the part before it.
void Authorize(SANE_String_Const resource, SANE_Char* username, SANE_Char* password) {
    username[0] = '\0';
    password[0] = '\0';
    std::string_view name = resource ? resource : "";
    if (const std::size_t challenge = name.find("$MD5$"); challenge != std::string_view::npos) {
        name = name.substr(0, challenge);
    }
    SaneRuntime::Authorizer ask;
    {
        const std::lock_guard lock(authorizerMutex);
        ask = authorizer;
    }
    if (!ask) {
        return;
    }
    std::optional<Credentials> given = ask(std::string(name));
    if (!given) {
        return;
    }
    CopyField(given->user, username, SANE_MAX_USERNAME_LEN);
    CopyField(given->password, password, SANE_MAX_PASSWORD_LEN);
    Wipe(given->password);
}

} // namespace

std::unique_ptr<SaneRuntime> SaneRuntime::Acquire() {
    const SigpipeShield shield;
    const std::lock_guard lock(holdMutex);
    if (holds++ == 0) {
        SANE_Int version = 0;
        started =
            SaneCall([&] { return sane_init(&version, &Authorize); },
                     [&](SANE_Status answer, double ms) {
                         Trace::Line("sane_init: %s, SANE %d.%d.%d (%.1f ms)",
                                     sane_strstatus(answer), SANE_VERSION_MAJOR(version),
                                     SANE_VERSION_MINOR(version), SANE_VERSION_BUILD(version), ms);
                     });
    }
    return std::unique_ptr<SaneRuntime>(new SaneRuntime(started));
}

SaneRuntime::~SaneRuntime() {
    const SigpipeShield shield;
    const std::lock_guard lock(holdMutex);
    if (--holds == 0 && started == SANE_STATUS_GOOD) {
        SaneCall([] { sane_exit(); }, [](double ms) { Trace::Line("sane_exit (%.1f ms)", ms); });
    }
}

void SaneRuntime::SetAuthorizer(Authorizer given) {
    const std::lock_guard lock(authorizerMutex);
    authorizer = std::move(given);
}

} // namespace vellory
