/*
 * Runs one credential store call on a detached thread and returns its answer channel. Each start
 * function makes a channel, moves the sender into the thread body and puts the receiver into a
 * KeyringTask, together with the config to write for a save.
 */
#include "keyring_task.h"

#include "quorvane/guarded_thread.h"

namespace quorvane::tui {

std::optional<KeyringTask> start_keyring_load(std::shared_ptr<CredentialStore> store) {
    auto [sender, receiver] = make_channel<Result<Credentials>>();
    // The shared_ptr is moved into the lambda, so the store stays alive for the thread even after
    // the caller drops its copy.
    auto thread = start_guarded_thread(KEYRING_THREAD_NAME, [store = std::move(store), sender = std::move(sender)] {
        sender.send(store->load());
    });
    // Load has no second sender. When the thread cannot start, the caller gets nullopt instead of
    // a task.
    if (!thread.ok()) return std::nullopt;
    thread->detach();
    return KeyringTask{KeyringTask::Kind::Load, std::move(receiver), std::nullopt};
}

KeyringTask start_keyring_save(std::shared_ptr<CredentialStore> store, Credentials credentials,
                               Config pending_config) {
    auto [sender, receiver] = make_channel<Result<Credentials>>();
    // A copy of the sender kept outside the thread body. It lets a start failure, or an error
    // reported through the handler, still put an answer on `done`.
    Sender<Result<Credentials>> failure_path = sender;
    auto thread = start_guarded_thread(
        KEYRING_THREAD_NAME,
        [store = std::move(store), credentials = std::move(credentials), sender = std::move(sender)]() mutable {
            Status stored = store->save(credentials.username, credentials.password);
            if (stored.ok()) sender.send(std::move(credentials));
            else sender.send(stored.take_error());
        },
        [failure_path](Error error) { failure_path.send(std::move(error)); });
    if (thread.ok()) thread->detach();
    else failure_path.send(thread.take_error());
    return KeyringTask{KeyringTask::Kind::Save, std::move(receiver), std::move(pending_config)};
}

}  // namespace quorvane::tui
