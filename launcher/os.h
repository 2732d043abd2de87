// Everything each platform implements for the portable launcher, in one place. The Linux build fills it in
// under linux/, the Windows build under win32/, each in the file named beside the group.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "listeners.h"
#include "platform.h"

namespace lumenfold {

// --- The executable and its files (os.cpp) ---

// The full path of the launcher's own executable, however long; empty when the system cannot tell. Asked of
// the system once; later calls give the same answer.
PathString exe_path();

// The file at path opened for reading bytes when it is a regular file, or null: a FIFO, a device or a folder
// is no file to read, and opening one never waits.
std::FILE* open_for_reading(const PathString& path);

// True when the file system reports anything at path. A path whose status cannot be determined (access
// denied, say) counts as absent.
bool path_exists(const PathString& path);

// Sleeps the calling thread.
void pause_milliseconds(int milliseconds);

// --- Waiting while the thread's events go on (events.cpp) ---

// Tells whether a file has changed since the last look, without reading it: on Linux through the kernel's
// file notifications (GIO); on Windows nothing is watched, and a wait runs its length.
class FileWatch {
 public:
  explicit FileWatch(const PathString& path);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;
  const PathString& path() const { return path_; }
  // True once for each run of changes since the last call.
  bool changed() { return std::exchange(changed_, false); }
  // What a wait polls for the changes (Linux: an inotify descriptor); -1 when there is none.
  int descriptor() const { return descriptor_; }
  // Reads what descriptor() has to say, once the wait finds it readable, and notes a change of the file.
  void read_notices();

 private:
  PathString path_;
  int descriptor_ = -1;
  bool changed_ = false;
};

// Waits about milliseconds while the thread's events go on: its windows stay alive and answer, and the
// browser engine's work on this thread goes on. Ends early once stop() is true, once watched (unless null)
// has changed, or (Linux) once a termination signal has come. False when the thread was told to quit
// (Windows: a window's loop has ended; the quit is kept for the loop that runs next).
bool wait_for_events(int milliseconds, FileWatch* watched, const std::function<bool()>& stop);

// --- Sockets (sockets.cpp) ---

// Keeps the platform's sockets started for as long as it lives (Windows Sockets 2.2; nothing on Linux).
class SocketsSession {
 public:
  SocketsSession();
  ~SocketsSession();
  SocketsSession(const SocketsSession&) = delete;
  SocketsSession& operator=(const SocketsSession&) = delete;
};

// True when a TCP connection to 127.0.0.1:port is accepted within kProbeMilliseconds. Nothing is sent; the
// socket is closed at once. A listener that does not accept in time (its backlog full, say) is not ready.
// On Linux a termination signal ends the wait at once.
inline constexpr int kProbeMilliseconds = 500;
bool port_open(int port);

// True when the program listening for name's port (127.0.0.1, ::1, or both for "localhost") belongs to the
// launcher's own user or to the system's administrator account (root; SYSTEM). False for any other owner,
// for no listener, and whenever the owner cannot be told. Reads only the system's socket tables
// (listeners.cpp).
bool listener_is_own(int port, LoopbackName name = LoopbackName::kIpv4);

// --- The host process (host.cpp) ---

// A host the launcher started: its process, the group its workers join (Linux: a process group that it leads;
// Windows: a job object) and what ends that group when the launcher ends in any way without stopping it (a
// kill, a crash: Linux, a guard process; Windows, the job's only handle, held by the launcher). It exists
// whole or not at all. Destroying one that was not stopped stops it.
class Host {
 public:
  virtual ~Host() = default;
  // The exit code of a host that has ended (0 to 255 on Linux, the whole 32-bit code on Windows),
  // kEndedBySignal plus the signal's number for one that a signal ended (Linux), or kHostRunning while it
  // runs. Asking does not release the process: its id is not given to another one meanwhile.
  virtual long long exit_code() = 0;
  // Ends the host and its group: on Linux SIGTERM to the group, then SIGKILL to whatever is left of it once
  // the group has ended or kStopGraceMilliseconds have passed; on Windows the job ends at once with
  // exit_code. Returns once the host is gone; later calls do nothing.
  virtual void stop(int exit_code) = 0;
};

inline constexpr long long kHostRunning = -1;
inline constexpr long long kEndedBySignal = 1LL << 32;
inline constexpr int kStopGraceMilliseconds = 3000;

// A start of the host: the host, or why there is none. A host without its group and what ends that group is
// never left running: the start fails instead.
struct HostStart {
  enum Failure {
    kNone,
    // The interpreter could not be run (it is missing, say): known at once.
    kNoInterpreter,
    // The process, its group or job, or its guard could not be made (the system is out of processes, say).
    kNoGuarantee,
  };
  std::unique_ptr<Host> host;
  Failure failure = kNone;
};

// Starts the host in dir with no window and nothing inherited, in its group, with what ends that group. Does
// not wait for the host.
HostStart start_host(const PathString& dir);

// --- Locks named after the install directory and the user (start_lock.cpp) ---

// What a named lock holds: an abstract Unix socket's descriptor on Linux, a mutex or event HANDLE on Windows.
#ifdef _WIN32
using LockHandle = void*;
#else
using LockHandle = int;
#endif

// A lock named after an install directory and the user (Linux: a file locked with flock in the user's runtime
// folder, $XDG_RUNTIME_DIR, where only the user can make one; without that folder, an abstract Unix socket
// whose holder's credentials are checked. Windows: a named mutex in the session's namespace, the user's SID
// in its name). Held from a successful take until release, destruction, or the end of the process however it
// ends, so a launch that dies never leaves it taken. Another user's program that holds the name counts as no
// holder: it can neither take the lock from the user nor make the user wait.
class StartLock {
 public:
  explicit StartLock(const PathString& dir);
  ~StartLock();
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;
  // Tries once: true when this lock is held now, or when nobody of this user holds it.
  bool take();
  void release();

 private:
  std::string name_;
  LockHandle handle_{};
  bool held_ = false;
};

// Another launch's request to show the running launcher's window, with the token that the user's desktop
// gave that launch to raise a window with: XDG_ACTIVATION_TOKEN (Wayland) or DESKTOP_STARTUP_ID (X11), empty
// where it gave none, and always on Windows, where the asking launch lets the window come forward itself.
struct ShowRequest {
  std::string activation_token;
};

// The one launcher of a user for an install directory. The first to claim it keeps it until release; a later
// launch hands over: it asks the holder to show its window and is done.
class Instance {
 public:
  explicit Instance(const PathString& dir);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  // True when this launcher is the one now (or the system offers no such thing); false when another launcher
  // of this user runs for the directory and was asked to show itself.
  bool claim();
  // A request of another launch to show this one, made since the last call (the last, where several were);
  // none when there was none. Never waits.
  std::optional<ShowRequest> show_requested();
  void release();

 private:
  std::string name_;
  LockHandle handle_{};
#ifdef _WIN32
  // The event another launch sets to ask for the window.
  LockHandle requests_{};
#else
  // Where the user's runtime folder holds the names: the locked file that makes this launcher the one, and
  // the socket it listens on, by path.
  int lock_file_ = -1;
  std::string socket_path_;
  // Connections of this user's launches whose request has not all arrived yet: the socket, what it sent so
  // far, and how many more looks it gets.
  struct Asker {
    int socket;
    std::string sent;
    int looks_left;
  };
  std::vector<Asker> askers_;
#endif
};

// --- The system as the launch sequence uses it ---

// Everything the launch sequence asks of the system, behind one interface so that its tests can put a
// recording stand-in in its place. LocalSystem is the real one.
class System {
 public:
  virtual ~System() = default;
  virtual int read_port(const PathString& dir) = 0;
  // A candidate port, a connection accepted, and the listener the user's own.
  virtual bool host_answers(int port) = 0;
  // A candidate port on which the user's own program listens for name, as the system's socket tables show
  // it; no connection is made, so it never waits. The owner check of a page's requests to loopback.
  virtual bool host_listens(int port, LoopbackName name) = 0;
  // The owner check of a page's navigations to loopback: over 127.0.0.1 a host that answers, over ::1 or
  // "localhost" every listener for those addresses the user's own.
  virtual bool loopback_listener_answers(int port, LoopbackName name) = 0;
  virtual HostStart start_host(const PathString& dir) = 0;
  // The pause after each failed attempt to reach the host, or to take the start lock from another launch that
  // is starting its host: about kPauseMilliseconds while the thread's events go on, ended early once the host
  // writes port_file. False, at once, when stop() is true or the thread was told to quit.
  virtual bool pause_while_host_starts(const PathString& port_file, const std::function<bool()>& stop) = 0;
  // The same pause with the thread's events held, which nothing ends early: for the start lock taken to stop
  // the host, which is waited for however the run was closed.
  virtual void sleep_between_attempts() = 0;
  virtual bool take_start_lock(const PathString& dir) = 0;
  virtual void release_start_lock() = 0;
  virtual bool claim_instance(const PathString& dir) = 0;
  virtual std::optional<ShowRequest> show_requested() = 0;
  virtual void release_instance() = 0;
};

class LocalSystem : public System {
 public:
  int read_port(const PathString& dir) override;
  bool host_answers(int port) override;
  bool host_listens(int port, LoopbackName name) override;
  bool loopback_listener_answers(int port, LoopbackName name) override;
  HostStart start_host(const PathString& dir) override;
  bool pause_while_host_starts(const PathString& port_file, const std::function<bool()>& stop) override;
  void sleep_between_attempts() override;
  bool take_start_lock(const PathString& dir) override;
  void release_start_lock() override;
  bool claim_instance(const PathString& dir) override;
  std::optional<ShowRequest> show_requested() override;
  void release_instance() override;

 private:
  // Each made for the directory it was first asked about, and made again for another.
  std::unique_ptr<StartLock> start_lock_;
  PathString start_lock_dir_;
  std::unique_ptr<Instance> instance_;
  PathString instance_dir_;
  std::unique_ptr<FileWatch> port_file_watch_;
};

}  // namespace lumenfold
