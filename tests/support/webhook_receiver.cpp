/*
 * Records POSTs to /hook under one mutex, with one condition variable serving both directions: an
 * arriving request wakes waitFor, and release wakes held handlers.
 */
#include "support/webhook_receiver.h"

namespace ombrix::test {

WebhookReceiver::WebhookReceiver(int status, bool hold) : status_(status), held_(hold) {
  server_.server().Post("/hook", [this](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    bodies_.push_back(req.body);
    types_.push_back(req.get_header_value("Content-Type"));
    changed_.notify_all();
    // Waiting gives up the mutex, so bodies and waitFor work while the answer is held; after 60 s
    // it is sent anyway.
    changed_.wait_for(lock, std::chrono::seconds(60), [this] { return !held_; });
    res.status = status_;
  });
  server_.start();
}

WebhookReceiver::~WebhookReceiver() {
  // Comes first so that no handler is still held while the server stops.
  release();
  server_.stop();
}

void WebhookReceiver::release() {
  std::lock_guard lock(mutex_);
  held_ = false;
  changed_.notify_all();
}

bool WebhookReceiver::waitFor(std::size_t n, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return bodies_.size() >= n; });
}

std::vector<std::string> WebhookReceiver::bodies() {
  std::lock_guard lock(mutex_);
  return bodies_;
}

std::vector<std::string> WebhookReceiver::contentTypes() {
  std::lock_guard lock(mutex_);
  return types_;
}

}  // namespace ombrix::test
