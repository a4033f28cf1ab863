/*
 * Carries a credentials question from any thread to the application's own and blocks the asker
 * until it is settled. A worker's Ask lists a shared Question, queues a call that opens the
 * dialog, and sleeps; Settle then wakes it with an answer or with none. One mutex guards the
 * pending list, the refusal count, and each listed question's answer and settled flag.
 */
#include "app/CredentialsRelay.h"

#include "app/CredentialsDialog.h"

#include <QApplication>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace vellory {

namespace {

// One question from a thread other than the program's own.
struct Question {
    CredentialsRequest request;
    std::optional<Credentials> answer;
    bool settled = false;
};

std::mutex questionsMutex;
std::condition_variable questionSettled;
std::vector<std::shared_ptr<Question>> pending;
// A count, not a flag, so that Refusals may overlap: questions are accepted again only when the
// last one is gone.
int refusals = 0;

// Settles a pending question; false when it was settled already (refused, or answered).
bool Settle(const std::shared_ptr<Question>& question, std::optional<Credentials> answer) {
    {
        const std::lock_guard lock(questionsMutex);
        if (question->settled) {
            return false;
        }
        question->answer = std::move(answer);
        question->settled = true;
        std::erase(pending, question);
    }
    // All waiters share this condition variable, so each is woken and checks its own question.
    questionSettled.notify_all();
    return true;
}

std::optional<Credentials> AskInDialog(const CredentialsRequest& request) {
    CredentialsDialog dialog(request, QApplication::activeWindow());
    return dialog.Ask();
}

} // namespace

CredentialsRelay::Refusal::Refusal() {
    std::vector<std::shared_ptr<Question>> refused;
    {
        const std::lock_guard lock(questionsMutex);
        ++refusals;
        // Settle locks the same mutex and erases from the list, so the loop below needs a copy and
        // a released lock. A question is either in this copy or meets the raised count in Ask.
        refused = pending;
    }
    for (const std::shared_ptr<Question>& question : refused) {
        Settle(question, std::nullopt);
    }
}

CredentialsRelay::Refusal::~Refusal() {
    const std::lock_guard lock(questionsMutex);
    --refusals;
}

std::optional<Credentials> CredentialsRelay::Ask(const CredentialsRequest& request) {
    // Queueing from this thread would deadlock: the wait would block the event loop that has to
    // run the call.
    if (QThread::currentThread() == qApp->thread()) {
        return AskInDialog(request);
    }
    auto question = std::make_shared<Question>();
    question->request = request;
    {
        const std::lock_guard lock(questionsMutex);
        if (refusals > 0) {
            return std::nullopt;
        }
        pending.push_back(question);
    }
    QMetaObject::invokeMethod(
        qApp,
        [question] {
            {
                // Refused before the event loop came to it: nobody waits for a dialog now.
                const std::lock_guard lock(questionsMutex);
                if (question->settled) {
                    return;
                }
            }
            // The mutex is free while the dialog is open, so a Refusal can still settle the
            // question.
            std::optional<Credentials> answer = AskInDialog(question->request);
            if (!Settle(question, std::move(answer))) {
                // Refused while the dialog was open; the answer goes nowhere.
            }
        },
        Qt::QueuedConnection);
    std::unique_lock lock(questionsMutex);
    // The predicate covers a question settled before the wait begins, as well as wake-ups meant
    // for others.
    questionSettled.wait(lock, [&] { return question->settled; });
    return std::move(question->answer);
}

} // namespace vellory
