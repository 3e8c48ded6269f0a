// What the folder locks are on every system; folder_lock_posix.cpp and
// folder_lock_windows.cpp hold each system's side.
#include "folder_lock.hpp"

#include "atomic_save.hpp"
#include "folder_lock_system.hpp"
#include "save_signals.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace korvane {

// The SystemLock, and so the system lock, goes when the last FolderLocks sharing this Held
// releases it.
struct FolderLocks::Held {
    FolderIdentity identity;
    std::unique_ptr<folder_lock::SystemLock> lock;
};

namespace {

void (*waitStartsHook)(const std::string&) = nullptr;

// The locks this process holds, shared by every holder.
std::mutex registryMutex;
// Weak entries let holders in this process share a Held without keeping it alive. An expired entry
// is replaced by the next Take of that folder.
std::map<FolderIdentity, std::weak_ptr<FolderLocks::Held>>& Registry() {
    static std::map<FolderIdentity, std::weak_ptr<FolderLocks::Held>> registry;
    return registry;
}

void WaitFor(folder_lock::SystemLock& lock, const std::string& folder,
             const FolderWaiting& waiting) {
    // The first try comes before any timing, so an uncontended lock never calls waitStartsHook.
    if (lock.TryTake()) return;
    if (waitStartsHook) waitStartsHook(folder);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    bool said = false;
    // The pause doubles from 1 ms up to a cap of 50 ms: 1, 2, 4, 8, 16, 32, 50, 50 and so on.
    auto pause = std::chrono::milliseconds(1);
    while (!lock.TryTake()) {
        if (CaughtSignal() != 0) throw SaveInterrupted();
        // waiting is called at most once per folder, on the first retry after one second.
        if (!said && Clock::now() - start > std::chrono::seconds(1)) {
            said = true;
            if (waiting) waiting(folder);
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

} // namespace

FolderLocks::FolderLocks() = default;
FolderLocks::~FolderLocks() = default;

void FolderLocks::Take(const std::vector<std::string>& paths, const FolderWaiting& waiting) {
    // Keyed by identity, so two paths in one folder collapse into one lock.
    std::map<FolderIdentity, std::string> folders; // in the order the locks are taken
    for (const std::string& path : paths) {
        const std::optional<OutputFolder> folder = FolderOf(path);
        if (!folder) continue;
        reached_.insert_or_assign(path, *folder);
        folders.try_emplace(folder->identity, folder->name);
    }
    for (const auto& folder : folders) {
        // Named, not bound: clang 14's lambdas cannot capture a structured binding.
        const FolderIdentity& identity = folder.first;
        const std::string& name = folder.second;
        // A folder this object already holds is skipped, so a repeated Take takes nothing twice.
        if (std::any_of(held_.begin(), held_.end(),
                        [&](const auto& h) { return h->identity == identity; }))
            continue;
        {
            const std::lock_guard guard(registryMutex);
            // A live Held from another FolderLocks in this process is shared instead of being
            // taken again.
            if (auto shared = Registry()[identity].lock()) {
                held_.push_back(std::move(shared));
                continue;
            }
        }
        auto held = std::make_shared<Held>(Held{identity, folder_lock::OpenLock({name, identity})});
        // No SystemLock means the call goes on without this folder's lock.
        if (!held->lock) continue;
        WaitFor(*held->lock, name, waiting);
        // registryMutex is not held during WaitFor, so other threads can use the registry
        // meanwhile.
        const std::lock_guard guard(registryMutex);
        Registry()[identity] = held;
        held_.push_back(std::move(held));
    }
}

void FolderLocks::CheckUnchanged(const std::string& path) const {
    const auto reached = reached_.find(path);
    // A path whose folder Take could not reach is not checked.
    if (reached == reached_.end()) return;
    const std::optional<OutputFolder> now = FolderOf(path);
    if (!now || now->identity != reached->second.identity)
        throw std::runtime_error("Cannot write into " + reached->second.name +
                                 ": the folder was moved or replaced while the call ran");
}

void SetFolderLockTestHook(void (*waitStarts)(const std::string& folder)) {
    waitStartsHook = waitStarts;
}

} // namespace korvane
