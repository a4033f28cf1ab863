#pragma once

#include <sane/sane.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vellory {

struct Credentials;

// A hold on SANE, from sane_init to sane_exit. Everything that makes SANE calls holds one: the
// library, each open device, a discovery in progress. sane_init runs at the first hold and
// sane_exit when the last one ends; the front ends keep their library in main's scope, so that
// happens before the process's static destruction. (From a static destructor, sane_exit would
// reach backends whose own static objects are already destroyed: genesys crashes there.) A hold
// taken after that starts SANE afresh.
class SaneRuntime {
public:
    // Answers a backend's request for a user name and password for `resource` (SANE's name for
    // what it protects, its "$MD5$" challenge removed); nullopt when nobody can answer.
    using Authorizer = std::function<std::optional<Credentials>(const std::string& resource)>;

    // A new hold; SANE starts now when none runs.
    static std::unique_ptr<SaneRuntime> Acquire();

    // Where the authorisation requests of every backend go from now on; an empty function
    // answers none. SANE takes one callback for the whole process, at sane_init.
    static void SetAuthorizer(Authorizer authorizer);

    ~SaneRuntime();
    SaneRuntime(const SaneRuntime&) = delete;
    SaneRuntime& operator=(const SaneRuntime&) = delete;

    // What sane_init answered. Anything but SANE_STATUS_GOOD means SANE did not start: no other
    // SANE call may be made.
    SANE_Status Status() const { return status_; }

private:
    explicit SaneRuntime(SANE_Status status) : status_(status) {}

    const SANE_Status status_;
};

} // namespace vellory
