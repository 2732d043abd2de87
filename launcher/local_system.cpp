// The system as the launch sequence uses it: each call goes to this platform's functions of os.h.
#include "discovery.h"
#include "os.h"

namespace lumenfold {

int LocalSystem::read_port(const PathString& dir) {
  // The qualified name reaches the free function; unqualified, the call would find this member and
  // recurse.
  return lumenfold::read_port(dir);
}

bool LocalSystem::host_answers(int port) {
  return lumenfold::host_answers(port);
}

bool LocalSystem::host_listens(int port, LoopbackName name) {
  return lumenfold::host_listens(port, name);
}

bool LocalSystem::loopback_listener_answers(int port, LoopbackName name) {
  return lumenfold::loopback_listener_answers(port, name);
}

HostStart LocalSystem::start_host(const PathString& dir) {
  return lumenfold::start_host(dir);
}

bool LocalSystem::pause_while_host_starts(const PathString& port_file, const std::function<bool()>& stop) {
  // The watch is kept from one pause to the next, so a write to the file between two pauses still
  // counts.
  if (!port_file_watch_ || port_file_watch_->path() != port_file)
    port_file_watch_ = std::make_unique<FileWatch>(port_file);
  // A wait that stop() cut short can still return true, so stop() is asked again to turn that into
  // false.
  return wait_for_events(kPauseMilliseconds, port_file_watch_.get(), stop) && !stop();
}

void LocalSystem::sleep_between_attempts() {
  pause_milliseconds(kPauseMilliseconds);
}

bool LocalSystem::take_start_lock(const PathString& dir) {
  // Repeated attempts for one dir reuse the same lock; another dir replaces it, and destroying the
  // old one gives up its hold.
  if (!start_lock_ || start_lock_dir_ != dir) {
    start_lock_ = std::make_unique<StartLock>(dir);
    start_lock_dir_ = dir;
  }
  return start_lock_->take();
}

void LocalSystem::release_start_lock() {
  if (start_lock_) start_lock_->release();
}

bool LocalSystem::claim_instance(const PathString& dir) {
  if (!instance_ || instance_dir_ != dir) {
    instance_ = std::make_unique<Instance>(dir);
    instance_dir_ = dir;
  }
  return instance_->claim();
}

std::optional<ShowRequest> LocalSystem::show_requested() {
  // Before the first claim there is no instance that another launch could have asked.
  if (!instance_) return std::nullopt;
  return instance_->show_requested();
}

void LocalSystem::release_instance() {
  if (instance_) instance_->release();
}

}  // namespace lumenfold
