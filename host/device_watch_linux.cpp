// The devices of a folder through inotify: one descriptor for the folder's
// events (or, while it is missing, its nearest existing ancestor's) and an
// eventfd that wakes the wait, both in one poll().
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "host/device_watch.h"
#include "serial/port_identity.h"

namespace corvane {

namespace {

constexpr const char* kSystemFolder = "/dev/serial/by-id";

// What changes the folder's list of devices: an entry made, removed,
// renamed in or out, or its node's mode changed; and the folder itself going.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// What may bring a missing folder closer: a folder made or renamed in.
constexpr std::uint32_t kAncestorEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string Reason(int error) { return std::generic_category().message(error); }

bool Listed(const char* name) { return name[0] != '\0' && name[0] != '.'; }

// Which entry of the folder a name is: its own inode (a link's, not the
// device's) and when that was made, and what it leads to. An entry made anew
// under the same name is another one; the one an event tells of but a scan
// has already seen is not.
struct Entry {
  dev_t fileSystem = 0;
  ino_t inode = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;
  std::string device;   // IdentifyPort's
  std::string notPort;  // why it is no serial port; empty for one
  bool operator==(const Entry&) const = default;
};

// The entry under the name, unless it leads to nothing.
std::optional<Entry> EntryAt(const std::string& path) {
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0) return std::nullopt;
  const PortIdentity identity = IdentifyPort(path);
  if (identity.refusal == ENOENT) return std::nullopt;
  return Entry{own.st_dev,
               own.st_ino,
               static_cast<std::int64_t>(own.st_ctim.tv_sec),
               static_cast<std::int64_t>(own.st_ctim.tv_nsec),
               identity.device,
               identity.reason};
}

class FolderWatch final : public DeviceWatch {
 public:
  explicit FolderWatch(std::string folder) : folder_(std::move(folder)) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  }

  ~FolderWatch() override {
    if (inotify_ >= 0) ::close(inotify_);
    if (wake_ >= 0) ::close(wake_);
  }

  // The error that keeps it from starting, or "".
  std::string Start() {
    struct stat st {};
    if (::stat(folder_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return "not a folder";
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) return Reason(errno);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) return Reason(errno);
    return Arm();
  }

  std::vector<Change> Wait(std::optional<std::chrono::milliseconds> within) override {
    const auto deadline =
        within ? std::optional(std::chrono::steady_clock::now() + *within) : std::nullopt;
    std::vector<Change> changes;
    for (;;) {
      if (rescan_) {
        rescan_ = false;
        Rescan(changes);
      }
      if (!changes.empty()) return GoneFirst(std::move(changes));
      int timeout = -1;
      if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
      }
      pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
      const int ready = ::poll(fds, 2, timeout);
      if (ready < 0 && errno != EINTR) return changes;
      if (ready == 0) return changes;
      if ((fds[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t ignored = ::read(wake_, &count, sizeof count);
        ReadEvents(changes);  // what came meanwhile is not lost
        return GoneFirst(std::move(changes));
      }
      if ((fds[0].revents & POLLIN) != 0) ReadEvents(changes);
    }
  }

  void Wake() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_, &one, sizeof one);
  }

 private:
  // Watches the folder, or while it is missing the nearest ancestor that
  // exists. Tried again after each change of an ancestor: the folder may
  // have appeared, or one more of the folders on the way to it.
  std::string Arm() {
    for (;;) {
      if (folderWatch_ >= 0) return "";
      const int wd = ::inotify_add_watch(inotify_, folder_.c_str(), kFolderEvents);
      if (wd >= 0) {
        folderWatch_ = wd;
        DropAncestor();
        rescan_ = true;
        return "";
      }
      if (errno != ENOENT && errno != ENOTDIR) return Reason(errno);
      std::filesystem::path ancestor = std::filesystem::path(folder_).parent_path();
      std::error_code ignored;
      while (!ancestor.empty() && !std::filesystem::is_directory(ancestor, ignored)) {
        ancestor = ancestor.parent_path();
      }
      const std::string path = ancestor.empty() ? "." : ancestor.string();
      if (path != ancestorPath_ || ancestorWatch_ < 0) {
        DropAncestor();
        const int awd = ::inotify_add_watch(inotify_, path.c_str(), kAncestorEvents);
        if (awd < 0) {
          if (errno == ENOENT || errno == ENOTDIR) continue;  // gone meanwhile: look again
          return Reason(errno);
        }
        ancestorWatch_ = awd;
        ancestorPath_ = path;
      }
      // Made between the first try and the ancestor's watch: no event would say so.
      if (!std::filesystem::is_directory(folder_, ignored)) return "";
    }
  }

  void DropAncestor() {
    if (ancestorWatch_ >= 0) ::inotify_rm_watch(inotify_, ancestorWatch_);
    ancestorWatch_ = -1;
    ancestorPath_.clear();
  }

  std::string PathOf(const std::string& name) const {
    return folder_ == "/" ? "/" + name : folder_ + "/" + name;
  }

  Change Told(bool appeared, const std::string& name, const Entry& entry) const {
    return {appeared, PathOf(name), entry.device, entry.notPort};
  }

  // A device number one adapter frees may be taken by the next one: what went
  // is told before what came, each in its order.
  static std::vector<Change> GoneFirst(std::vector<Change> changes) {
    std::stable_partition(changes.begin(), changes.end(),
                          [](const Change& change) { return !change.appeared; });
    return changes;
  }

  void ReadEvents(std::vector<Change>& changes) {
    // For each name touched: whether it was made anew (so a device that was
    // there has been replaced by another).
    std::map<std::string, bool> touched;
    bool folderGone = false;
    bool ancestorChanged = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if ((event->mask & IN_Q_OVERFLOW) != 0) {
          rescan_ = true;
        } else if (event->wd == folderWatch_ && folderWatch_ >= 0) {
          if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
            folderGone = true;
          } else if (event->len > 0 && Listed(event->name)) {
            bool& made = touched[event->name];
            made = made || (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
          }
        } else if (event->wd == ancestorWatch_ && ancestorWatch_ >= 0) {
          ancestorChanged = true;
          if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
            ancestorWatch_ = -1;  // its watch is gone or no longer on the way
          }
        }
      }
    }
    for (const auto& [name, made] : touched) {
      const auto known = present_.find(name);
      const std::optional<Entry> now = folderGone ? std::nullopt : EntryAt(PathOf(name));
      // Made anew: another entry than the one known. Its attributes changed
      // (a link refreshed, a mode changed) it is not.
      const bool replaced = known != present_.end() && now && made && !(*now == known->second);
      if (known != present_.end() && (!now || replaced)) {
        changes.push_back(Told(false, name, known->second));
        present_.erase(known);
      }
      if (now && present_.count(name) == 0) changes.push_back(Told(true, name, *now));
      if (now) present_[name] = *now;
    }
    if (folderGone) {
      // A folder renamed away keeps its watch on the moved folder: let it go.
      ::inotify_rm_watch(inotify_, folderWatch_);
      folderWatch_ = -1;
      for (const auto& [name, entry] : present_) changes.push_back(Told(false, name, entry));
      present_.clear();
    }
    if (folderGone || ancestorChanged) Arm();
  }

  // The folder's devices now against those known: what appeared and what went.
  void Rescan(std::vector<Change>& changes) {
    std::map<std::string, Entry> now;
    if (DIR* dir = ::opendir(folder_.c_str())) {
      while (const dirent* item = ::readdir(dir)) {
        if (!Listed(item->d_name)) continue;
        if (const auto entry = EntryAt(PathOf(item->d_name))) now[item->d_name] = *entry;
      }
      ::closedir(dir);
    }
    for (const auto& [name, entry] : present_) {
      const auto found = now.find(name);
      if (found == now.end() || !(found->second == entry)) {
        changes.push_back(Told(false, name, entry));
      }
    }
    for (const auto& [name, entry] : now) {
      const auto known = present_.find(name);
      if (known == present_.end() || !(known->second == entry)) {
        changes.push_back(Told(true, name, entry));
      }
    }
    present_ = std::move(now);
  }

  std::string folder_;
  int inotify_ = -1;
  int wake_ = -1;
  int folderWatch_ = -1;    // the folder's watch; -1 while it is missing
  int ancestorWatch_ = -1;  // while it is missing, the nearest ancestor's
  std::string ancestorPath_;
  std::map<std::string, Entry> present_;
  bool rescan_ = false;
};

}  // namespace

DeviceWatchStart WatchFolder(const std::string& folder) {
  auto watch = std::make_unique<FolderWatch>(folder.empty() ? "." : folder);
  if (std::string error = watch->Start(); !error.empty()) return {nullptr, std::move(error)};
  return {std::move(watch), {}};
}

DeviceWatchStart WatchSystemPorts() { return WatchFolder(kSystemFolder); }

std::string SystemPortsWatched() { return kSystemFolder; }

std::optional<std::string> SystemPortsFolder() { return std::string(kSystemFolder); }

}  // namespace corvane
