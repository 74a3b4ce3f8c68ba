// SPDX-License-Identifier: GPL-3.0-or-later
#include "vault/VaultStorage.h"

#include "core/CloudDrive.h"
#include "core/FileIO.h"
#include "core/PrivateDirectory.h"
#include "core/VaultError.h"
#include "vault/ConflictCopies.h"
#include "vault/HistoryRetention.h"

#include <QCoroFuture>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent/qtconcurrenttask.h>
#include <algorithm>
#include <cctype>
#include <ctime>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tallowin {

namespace fs = std::filesystem;

namespace {
// Subfolder of the cloud container that holds the vault and its History folder.
constexpr std::string_view kDocumentsFolder = "Documents";
constexpr std::string_view kHistoryFolder = "History";

// Vault reads and writes go before history work in the worker pool's queue.
constexpr int kUserInitiatedPriority = 1;
// Lower than kUserInitiatedPriority, so history listing, pruning and snapshot reads queue behind
// vault work.
constexpr int kUtilityPriority = 0;

// Bounds against a folder filled by a misbehaving peer. Conflict copies beyond them stay on
// disk (they are not resolved) and are read by a later pass.
constexpr std::size_t kMaxFolderEntries = 100'000;
// Per read, at most this many conflict copies are returned; the rest set moreConflicts.
constexpr std::size_t kMaxConflictCopies = 32;
// All conflict copies read in one pass together stay within the size of one vault file.
constexpr std::size_t kMaxConflictBytes = kMaxVaultFileBytes;

using Container = std::optional<fs::path>;

// The background jobs return errors as values in these outcomes, and the coroutines turn them into
// exceptions.
struct BytesOutcome {
    std::error_code error;
    Bytes bytes;
};

struct RemoteReadOutcome {
    std::error_code error;
    RemoteRead read;
};

// spawn() starts the job on the worker pool and returns a QFuture that yields the job's result.
template <typename Job> auto runInBackground(int priority, Job job) {
    return QtConcurrent::task(std::move(job)).withPriority(priority).spawn();
}

std::error_code outOfMemory() {
    return std::make_error_code(std::errc::not_enough_memory);
}

QString qtPath(const fs::path& path) {
    return QString::fromStdString(path.native());
}

// Stops at the first iteration error or at kMaxFolderEntries and returns what was collected. A
// missing or unreadable folder gives an empty list.
std::vector<fs::path> listFolder(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end;
         !error && it != end && entries.size() < kMaxFolderEntries; it.increment(error)) {
        entries.push_back(it->path());
    }
    return entries;
}

// The parent must equal the documents folder exactly, so a conflict url pointing anywhere else is
// ignored.
bool isConflictCopyBeside(const fs::path& copy, const fs::path& documents) {
    return copy.parent_path() == documents && isConflictCopyName(copy.filename().native());
}

RemoteReadOutcome readRemoteFiles(const fs::path& documents) {
    RemoteReadOutcome outcome;
    Bytes current;
    if (const std::error_code error =
            readFile(documents / kVaultFileName, current, kMaxVaultFileBytes)) {
        // A missing vault file is not an error: read.current is left as default-constructed and
        // conflicts are still read.
        if (error != std::errc::no_such_file_or_directory) {
            outcome.error = error;
            return outcome;
        }
    } else {
        outcome.read.current = std::move(current);
    }

    std::vector<fs::path> copies;
    for (fs::path& entry : listFolder(documents)) {
        if (isConflictCopyName(entry.filename().native())) {
            copies.push_back(std::move(entry));
        }
    }
    // Sorting makes the order of reading fixed, so the same copies are deferred by the caps on
    // every pass.
    std::sort(copies.begin(), copies.end());
    std::size_t totalBytes = 0;
    for (fs::path& copy : copies) {
        // Checked before reading, so the copy after the 32nd is not read and only sets
        // moreConflicts.
        if (outcome.read.conflicts.size() == kMaxConflictCopies) {
            outcome.read.moreConflicts = true;
            break;
        }
        Bytes data;
        // A failed read lists the copy as unreadable. It does not count toward the byte or copy
        // caps.
        if (readFile(copy, data, kMaxVaultFileBytes)) {
            outcome.read.unreadable.push_back({std::move(copy)});
            continue;
        }
        // An oversized copy is skipped but the loop goes on, so smaller copies after it may still
        // fit the remaining budget.
        if (totalBytes + data.size() > kMaxConflictBytes) {
            outcome.read.moreConflicts = true; // read by the next round
            continue;
        }
        totalBytes += data.size();
        outcome.read.conflicts.push_back({ConflictVersion{std::move(copy)}, std::move(data)});
    }
    return outcome;
}

std::error_code writeRemoteFiles(const fs::path& vault, const Bytes& bytes,
                                 const std::vector<ConflictVersion>& conflicts) {
    // The vault is written first. Conflict copies are removed only after it succeeds, so a failed
    // write leaves them for the next pass.
    if (const std::error_code error = writeFileAtomically(vault, bytes, kPrivateFileMode)) {
        return error;
    }
    for (const ConflictVersion& conflict : conflicts) {
        // Only conflict copies beside the vault: never the vault itself or anything else.
        if (isConflictCopyBeside(conflict.url, vault.parent_path())) {
            std::error_code ignored;
            // A removal that fails leaves the copy to be read again later; the write still counts
            // as done.
            fs::remove(conflict.url, ignored);
        }
    }
    return {};
}

std::vector<Snapshot> listHistory(const fs::path& folder) {
    std::vector<Snapshot> snapshots;
    for (const fs::path& entry : listFolder(folder)) {
        if (std::optional<Snapshot> snapshot = parseSnapshotName(entry)) {
            snapshots.push_back(std::move(*snapshot));
        }
    }
    std::sort(snapshots.begin(), snapshots.end(), [](const Snapshot& a, const Snapshot& b) {
        // Newest first. Equal dates are ordered by url so the order is the same on every listing.
        return a.date != b.date ? a.date > b.date : a.url < b.url;
    });
    return snapshots;
}

void pruneFolder(const fs::path& folder, Date now, const std::optional<QTimeZone>& zone) {
    // expiredSnapshots picks which versions to drop; failed removals are ignored and retried on
    // the next prune.
    for (const Snapshot& snapshot : expiredSnapshots(listHistory(folder), now, zone)) {
        std::error_code ignored;
        fs::remove(snapshot.url, ignored);
    }
}

// "name.tlwvault" as "name (n).tlwvault" for n > 1.
fs::path numberedName(const fs::path& name, int n) {
    if (n <= 1) {
        return name;
    }
    // For example, "vault.tlwvault" with n = 3 gives "vault (3).tlwvault".
    return name.stem().native() + " (" + std::to_string(n) + ")" + name.extension().native();
}

// Moves `from` to `to` unless `to` exists. A hard link refuses to replace; where the file
// system has none, a rename after a look does (only our passes write these folders).
std::error_code moveWithoutReplacing(const fs::path& from, const fs::path& to) {
    // link fails with EEXIST when `to` exists. On success the source name is removed so only the
    // new name remains.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    // errno is read right after link, before any other call can change it.
    const std::error_code error(errno, std::generic_category());
    if (error == std::errc::file_exists) {
        return error;
    }
    std::error_code status;
    // symlink_status counts even a dangling symlink at `to` as taken.
    if (fs::exists(fs::symlink_status(to, status))) {
        return std::make_error_code(std::errc::file_exists);
    }
    // This fallback is a check followed by a rename, not one atomic step like the link.
    fs::rename(from, to, status);
    return status;
}

std::size_t moveConflictCopies(const fs::path& documents, const fs::path& history,
                               const std::vector<ConflictVersion>& copies) {
    std::size_t moved = 0;
    for (const ConflictVersion& copy : copies) {
        std::error_code error;
        // Only regular files beside the documents folder are moved; symlinks and anything
        // elsewhere are skipped.
        if (!isConflictCopyBeside(copy.url, documents) ||
            !fs::is_regular_file(fs::symlink_status(copy.url, error))) {
            continue;
        }
        (void)createPrivateDirectories(history);
        // Tries "name", "name (2)", … up to "name (1000)", stopping at the first result other than
        // file_exists (success or another error).
        for (int n = 1; n <= 1000; ++n) {
            error = moveWithoutReplacing(copy.url, history / numberedName(copy.url.filename(), n));
            if (error != std::errc::file_exists) {
                break;
            }
        }
        // Only successful moves count. After 1000 taken names the error is still file_exists and
        // the copy stays put.
        moved += error ? 0 : 1;
    }
    return moved;
}

// ".<name>.tlwvault.XXXXXX": what writeFileAtomically names its temporary file.
bool isTemporaryVaultFileName(std::string_view name) {
    constexpr std::string_view kSuffix = ".tlwvault";
    constexpr std::size_t kRandomPart = 6;
    // The minimum is '.', one name byte, ".tlwvault", '.' and six random characters. The dot must
    // sit just before the random part.
    if (name.size() < 2 + kSuffix.size() + 1 + kRandomPart || name.front() != '.' ||
        name[name.size() - kRandomPart - 1] != '.') {
        return false;
    }
    for (const char c : name.substr(name.size() - kRandomPart)) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    // The text before ".XXXXXX" must end in ".tlwvault".
    return name.substr(0, name.size() - kRandomPart - 1).ends_with(kSuffix);
}

void removeTemporaryFiles(const fs::path& folder, std::chrono::milliseconds age) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Wall-clock nanoseconds, the same clock as file modification times, so the two can be
    // subtracted.
    const auto nowNs = std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    for (const fs::path& entry : listFolder(folder)) {
        struct stat info {};
        if (!isTemporaryVaultFileName(entry.filename().native()) ||
            ::lstat(entry.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        const auto modifiedNs =
            std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
        // Only files at least `age` old are removed; younger ones may belong to a write still in
        // progress.
        if (nowNs - modifiedNs >= std::chrono::nanoseconds(age).count()) {
            ::unlink(entry.c_str());
        }
    }
}

// The background jobs. They are started outside the coroutines so that no lambda or other
// temporary lives in a co_await expression (GCC 12 destroys some of those twice).
QFuture<RemoteReadOutcome> readRemoteInBackground(fs::path documents) {
    // bad_alloc becomes an error outcome, so the future always carries a result instead of an
    // exception.
    return runInBackground(kUserInitiatedPriority, [documents = std::move(documents)] {
        try {
            return readRemoteFiles(documents);
        } catch (const std::bad_alloc&) {
            return RemoteReadOutcome{outOfMemory(), {}};
        }
    });
}

QFuture<std::error_code> writeRemoteInBackground(fs::path vault, Bytes bytes,
                                                 std::vector<ConflictVersion> conflicts) {
    return runInBackground(
        kUserInitiatedPriority,
        [vault = std::move(vault), bytes = std::move(bytes), conflicts = std::move(conflicts)] {
            try {
                return writeRemoteFiles(vault, bytes, conflicts);
            } catch (const std::bad_alloc&) {
                return outOfMemory();
            }
        });
}

QFuture<void> writeHistoryInBackground(fs::path folder, std::string name, Bytes bytes, Date now,
                                       std::optional<QTimeZone> zone) {
    return runInBackground(kUtilityPriority, [folder = std::move(folder), name = std::move(name),
                                              bytes = std::move(bytes), now,
                                              zone = std::move(zone)] {
        try {
            // Every step's error is ignored: a history version is best effort and does not fail
            // the save.
            std::error_code ignored = createPrivateDirectories(folder);
            ignored = writeFileAtomically(folder / name, bytes, kPrivateFileMode);
            pruneFolder(folder, now, zone);
        } catch (const std::bad_alloc&) {
            // history is best effort; the next write tries again
        }
    });
}

QFuture<std::vector<Snapshot>> listHistoryInBackground(fs::path folder) {
    return runInBackground(kUtilityPriority, [folder = std::move(folder)] {
        try {
            return listHistory(folder);
        } catch (const std::bad_alloc&) {
            return std::vector<Snapshot>{};
        }
    });
}

QFuture<void> pruneHistoryInBackground(fs::path folder, Date now, std::optional<QTimeZone> zone) {
    return runInBackground(kUtilityPriority,
                           [folder = std::move(folder), now, zone = std::move(zone)] {
                               try {
                                   pruneFolder(folder, now, zone);
                               } catch (const std::bad_alloc&) {
                                   // best effort; the next history write prunes again
                               }
                           });
}

QFuture<BytesOutcome> readSnapshotInBackground(fs::path url) {
    return runInBackground(kUtilityPriority, [url = std::move(url)] {
        BytesOutcome outcome;
        try {
            outcome.error = readFile(url, outcome.bytes, kMaxVaultFileBytes);
        } catch (const std::bad_alloc&) {
            outcome = {outOfMemory(), {}};
        }
        return outcome;
    });
}

QFuture<std::error_code> keepHistoryInBackground(fs::path folder, std::string name, Bytes bytes) {
    return runInBackground(
        kUserInitiatedPriority,
        [folder = std::move(folder), name = std::move(name),
         bytes = std::move(bytes)]() -> std::error_code {
            try {
                // Unlike writeHistoryInBackground, errors here are returned to the caller and no
                // pruning follows.
                if (const std::error_code error = createPrivateDirectories(folder)) {
                    return error;
                }
                std::error_code status;
                // A version with the same name (same second and device) is never replaced; the
                // caller gets file_exists.
                if (fs::exists(fs::symlink_status(folder / name, status))) {
                    return std::make_error_code(std::errc::file_exists);
                }
                return writeFileAtomically(folder / name, bytes, kPrivateFileMode);
            } catch (const std::bad_alloc&) {
                return outOfMemory();
            }
        });
}

QFuture<std::size_t> keepConflictsInBackground(fs::path documents, fs::path history,
                                               std::vector<ConflictVersion> copies) {
    return runInBackground(kUserInitiatedPriority,
                           [documents = std::move(documents), history = std::move(history),
                            copies = std::move(copies)]() -> std::size_t {
                               try {
                                   // Returns how many copies were moved into history.
                                   return moveConflictCopies(documents, history, copies);
                               } catch (const std::bad_alloc&) {
                                   return 0;
                               }
                           });
}

QFuture<void> removeTemporaryInBackground(std::vector<fs::path> folders,
                                          std::chrono::milliseconds age) {
    return runInBackground(kUserInitiatedPriority, [folders = std::move(folders), age] {
        try {
            for (const fs::path& folder : folders) {
                removeTemporaryFiles(folder, age);
            }
        } catch (const std::bad_alloc&) {
            // best effort; the next pass tries again
        }
    });
}

// Runs on the lookup thread: asks the cloud drive for the container and prepares the
// history folder that will be used.
Container lookUpContainer(CloudDrive* drive, const fs::path& sharedDirectory) {
    Container container;
    try {
        // Without a drive, or if the lookup throws, there is no container and the shared directory
        // is used.
        container = drive ? drive->lookupContainer() : std::nullopt;
    } catch (...) {
        container.reset(); // a failing lookup counts as no container
    }
    // History holds whole vault files: only its owner may look inside, as in the files.
    (void)createPrivateDirectories(container ? *container / kDocumentsFolder / kHistoryFolder
                                             : sharedDirectory / kHistoryFolder);
    return container;
}
} // namespace

// No lookup starts here; the first waitForContainer call starts it.
VaultStorage::VaultStorage(fs::path sharedDirectory, std::shared_ptr<CloudDrive> cloudDrive,
                           std::optional<QTimeZone> timeZone, QObject* parent)
    : QObject(parent), sharedDirectory_(std::move(sharedDirectory)),
      cloudDrive_(std::move(cloudDrive)), timeZone_(std::move(timeZone)) {}

// Container waiters still suspended stay so: resuming them would hand their callers a
// storage that is gone.
VaultStorage::~VaultStorage() = default;

fs::path VaultStorage::localVaultURL() const {
    return sharedDirectory_ / kVaultFileName;
}

std::optional<fs::path> VaultStorage::cloudVaultURL() const {
    if (!iCloudDocuments_) {
        return std::nullopt;
    }
    return *iCloudDocuments_ / kVaultFileName;
}

fs::path VaultStorage::historyDirectory() const {
    // Before the container is resolved, and when there is none, history lives under the shared
    // directory.
    return (iCloudDocuments_ ? *iCloudDocuments_ : sharedDirectory_) / kHistoryFolder;
}

fs::path VaultStorage::vaultFolder() const {
    return iCloudDocuments_ ? *iCloudDocuments_ : sharedDirectory_;
}

QCoro::Task<> VaultStorage::waitForContainer(std::chrono::milliseconds timeout) {
    // Returns at once when the container is known, when a finished resolution found none, or when
    // the timeout is not positive. Resolution starts only once per storage.
    if (iCloudDocuments_) {
        co_return;
    }
    if (!resolveStarted_) {
        startResolution();
    }
    if (!isResolving_ || timeout <= std::chrono::milliseconds::zero()) {
        co_return;
    }
    // Resumed by the end of resolution or by the deadline, whichever comes first.
    struct ResolutionOrDeadline {
        VaultStorage* storage;
        std::chrono::milliseconds timeout;
        // Never ready, so the coroutine always suspends and addWaiter records the handle until
        // resolution ends or the timer fires.
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { storage->addWaiter(handle, timeout); }
        void await_resume() const noexcept {}
    };
    co_await ResolutionOrDeadline{this, timeout};
}

void VaultStorage::startResolution() {
    resolveStarted_ = true;
    isResolving_ = true;

    QPromise<Container> promise;
    // Parented to this storage. It deletes itself after delivering the one result.
    auto* watcher = new QFutureWatcher<Container>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const QFuture<Container> future = watcher->future();
        watcher->deleteLater();
        // With no result (no thread, or bad_alloc in the lookup), resolution finishes as if there
        // were no container.
        finishResolution(future.resultCount() > 0 ? future.result() : std::nullopt);
    });
    watcher->setFuture(promise.future());

    // A thread of its own rather than the worker pool: a lookup that hangs must neither hold
    // a pool thread nor keep the application from quitting.
    try {
        // The thread captures its own copies of the drive pointer and path and never touches this
        // object, so it may outlive the storage.
        std::thread([drive = cloudDrive_, shared = sharedDirectory_,
                     promise = std::move(promise)]() mutable {
            promise.start();
            try {
                promise.addResult(lookUpContainer(drive.get(), shared));
            } catch (const std::bad_alloc&) {
                // no answer: the promise finishes without a result, read as no container
            }
            promise.finish();
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the dropped promise finishes the future without a result.
    }
}

void VaultStorage::finishResolution(std::optional<fs::path> container) {
    if (container) {
        // The only place iCloudDocuments_ is set. Watching starts together with it.
        iCloudDocuments_ = *container / kDocumentsFolder;
        startMonitoring();
    }
    isResolving_ = false;
    // onConnected is called whether or not a container was found.
    if (onConnected) {
        onConnected();
    }
    // The list is emptied before resuming, so timers that fire later for these ids find nothing
    // and do not resume twice.
    for (const Waiter& waiter : std::exchange(waiters_, {})) {
        waiter.handle.resume();
    }
}

void VaultStorage::addWaiter(std::coroutine_handle<> handle, std::chrono::milliseconds timeout) {
    const std::uint64_t id = ++nextWaiterId_;
    waiters_.push_back({id, handle});
    // QTimer takes int milliseconds, so longer timeouts are capped at INT_MAX ms, about 24.8 days.
    const auto delay = std::min<std::chrono::milliseconds>(
        timeout, std::chrono::milliseconds(std::numeric_limits<int>::max()));
    // With this as the timer's context, the timer is dropped when the storage is destroyed, so the
    // lambda never runs on a dead object.
    QTimer::singleShot(delay, this, [this, id] { resumeWaiter(id); });
}

void VaultStorage::resumeWaiter(std::uint64_t id) {
    const auto it = std::find_if(waiters_.begin(), waiters_.end(),
                                 [id](const Waiter& waiter) { return waiter.id == id; });
    if (it == waiters_.end()) {
        return; // resolution finished first
    }
    const std::coroutine_handle<> handle = it->handle;
    waiters_.erase(it);
    handle.resume();
}

bool VaultStorage::vaultExistsInCloud() const {
    const std::optional<fs::path> vault = cloudVaultURL();
    std::error_code error;
    return vault && fs::is_regular_file(*vault, error);
}

void VaultStorage::startMonitoring() {
    if (!iCloudDocuments_ || watcher_) {
        return;
    }
    // Created once. The early return keeps a second resolution from adding watchers twice.
    watcher_ = new QFileSystemWatcher(this);
    // The folder shows files being replaced, added or removed; the file shows writes in place.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &VaultStorage::remoteChanged);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &VaultStorage::remoteChanged);
    watcher_->addPath(qtPath(*iCloudDocuments_));
    watchVaultFile();
}

void VaultStorage::watchVaultFile() {
    // A container exists here because watcher_ is only made after iCloudDocuments_ is set, so the
    // dereference is valid.
    const fs::path vault = *cloudVaultURL();
    const QString path = qtPath(vault);
    std::error_code error;
    // A file watch is added only when the file exists and is not already watched; a later folder
    // change adds it once the file appears.
    if (!watcher_->files().contains(path) && fs::is_regular_file(vault, error)) {
        watcher_->addPath(path);
    }
}

namespace {
// Inode plus modification time in nanoseconds: replacing by rename changes the inode, while
// writing in place changes the time. A missing file gives none.
std::optional<std::pair<std::uint64_t, std::int64_t>> stampOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return std::pair<std::uint64_t, std::int64_t>(
        info.st_ino, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec);
}
} // namespace

void VaultStorage::startMonitoringLocalCopy() {
    std::error_code error;
    if (localWatcher_ || !fs::is_directory(sharedDirectory_, error)) {
        return; // a folder made later is watched from the next call on
    }
    localWatcher_ = new QFileSystemWatcher(this);
    // The copy is replaced by renaming, which only its folder shows.
    connect(localWatcher_, &QFileSystemWatcher::directoryChanged, this,
            &VaultStorage::localFolderChanged);
    localWatcher_->addPath(qtPath(sharedDirectory_));
    // Baseline for localFolderChanged, so folder events that leave the vault file untouched are
    // ignored.
    localStamp_ = stampOf(localVaultURL());
}

void VaultStorage::localFolderChanged() {
    const auto stamp = stampOf(localVaultURL());
    // Two missing files also compare equal, so nothing is reported while the copy is absent.
    if (stamp == localStamp_) {
        return; // history, learned sites, temporary files
    }
    localStamp_ = stamp;
    // A changed local copy is reported through the same callback as a cloud change.
    if (onRemoteChange) {
        onRemoteChange();
    }
}

void VaultStorage::remoteChanged() {
    // A replaced file drops its watch; the new one is watched from here on.
    watchVaultFile();
    if (onRemoteChange) {
        onRemoteChange();
    }
}

QCoro::Task<RemoteRead> VaultStorage::readRemote() {
    if (!iCloudDocuments_) {
        throw VaultError(VaultError::iCloudUnavailable);
    }
    const QFuture<RemoteReadOutcome> job = readRemoteInBackground(*iCloudDocuments_);
    // The job is started before co_await, as the note above the background jobs requires.
    RemoteReadOutcome outcome = co_await job;
    if (outcome.error) {
        throw std::system_error(outcome.error);
    }
    co_return std::move(outcome.read);
}

QCoro::Task<> VaultStorage::writeRemote(Bytes bytes, std::vector<ConflictVersion> conflicts) {
    if (!iCloudDocuments_) {
        throw VaultError(VaultError::iCloudUnavailable);
    }
    const QFuture<std::error_code> job =
        writeRemoteInBackground(*cloudVaultURL(), std::move(bytes), std::move(conflicts));
    const std::error_code error = co_await job;
    if (error) {
        throw std::system_error(error);
    }
}

QCoro::Task<> VaultStorage::writeHistoryVersion(Bytes bytes, std::string deviceName, Date now) {
    const QFuture<void> job = writeHistoryInBackground(
        historyDirectory(), historyFileName(now, deviceName), std::move(bytes), now, timeZone_);
    co_await job;
}

QCoro::Task<std::vector<Snapshot>> VaultStorage::listSnapshots() {
    const QFuture<std::vector<Snapshot>> job = listHistoryInBackground(historyDirectory());
    co_return co_await job;
}

// Pruning uses the configured time zone; an empty one is passed on as is to expiredSnapshots.
QCoro::Task<> VaultStorage::pruneHistory(Date now) {
    const QFuture<void> job = pruneHistoryInBackground(historyDirectory(), now, timeZone_);
    co_await job;
}

QCoro::Task<Bytes> VaultStorage::readSnapshot(fs::path url) {
    const QFuture<BytesOutcome> job = readSnapshotInBackground(std::move(url));
    BytesOutcome outcome = co_await job;
    if (outcome.error) {
        throw std::system_error(outcome.error);
    }
    co_return std::move(outcome.bytes);
}

// Unlike writeHistoryVersion, this never replaces an existing version, does not prune, and throws
// on any error.
QCoro::Task<> VaultStorage::keepHistoryVersion(Bytes bytes, std::string deviceName, Date now) {
    const QFuture<std::error_code> job = keepHistoryInBackground(
        historyDirectory(), historyFileName(now, deviceName), std::move(bytes));
    const std::error_code error = co_await job;
    if (error) {
        throw std::system_error(error);
    }
}

QCoro::Task<std::size_t> VaultStorage::keepConflictCopies(std::vector<ConflictVersion> copies) {
    // Without a container or with nothing to move, it returns 0 without starting a job.
    if (!iCloudDocuments_ || copies.empty()) {
        co_return std::size_t{0};
    }
    const QFuture<std::size_t> job =
        keepConflictsInBackground(*iCloudDocuments_, historyDirectory(), std::move(copies));
    co_return co_await job;
}

QCoro::Task<> VaultStorage::removeStaleTemporaryFiles(std::chrono::milliseconds age) {
    // The shared folder and its History are always swept. The container's two folders are added
    // only once it is resolved.
    std::vector<fs::path> folders{sharedDirectory_, sharedDirectory_ / kHistoryFolder};
    if (iCloudDocuments_) {
        folders.push_back(*iCloudDocuments_);
        folders.push_back(*iCloudDocuments_ / kHistoryFolder);
    }
    const QFuture<void> job = removeTemporaryInBackground(std::move(folders), age);
    co_await job;
}

} // namespace tallowin
