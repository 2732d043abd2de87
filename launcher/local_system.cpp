// The system as the launch sequence uses it: each call goes to this platform's functions of os.h.
#include "discovery.h"
#include "os.h"

namespace lumenfold {

int LocalSystem::read_port(const PathString& dir) {
  return lumenfold::read_port(dir);
}

bool LocalSystem::host_answers(int port) {
  return lumenfold::host_answers(port);
}

bool LocalSystem::host_listens(int port) {
  return lumenfold::host_listens(port);
}

HostStart LocalSystem::start_host(const PathString& dir) {
  return lumenfold::start_host(dir);
}

bool LocalSystem::take_start_lock(const PathString& dir) {
  if (!start_lock_) start_lock_ = std::make_unique<StartLock>(dir);
  return start_lock_->take();
}

void LocalSystem::release_start_lock() {
  if (start_lock_) start_lock_->release();
}

bool LocalSystem::claim_instance(const PathString& dir) {
  if (!instance_) instance_ = std::make_unique<Instance>(dir);
  return instance_->claim();
}

bool LocalSystem::show_requested() {
  return instance_ && instance_->show_requested();
}

void LocalSystem::release_instance() {
  if (instance_) instance_->release();
}

}  // namespace lumenfold
