#include "support/service_receiver.h"

#include <algorithm>
#include <cctype>

namespace ombrix::test {

std::string ServiceReceiver::Received::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      return value;
    }
  }
  return {};
}

ServiceReceiver::ServiceReceiver(int status, std::string answer) : status_(status), answer_(std::move(answer)) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { keep(req, res); };
  server_.server().Post(R"(/.*)", handler);
  server_.server().Put(R"(/.*)", handler);
  server_.server().Get(R"(/.*)", handler);
  server_.start();
}

ServiceReceiver::~ServiceReceiver() { server_.stop(); }

void ServiceReceiver::keep(const httplib::Request& req, httplib::Response& res) {
  Received r;
  r.method = req.method;
  r.target = req.target;
  r.path = req.target.substr(0, req.target.find('?'));
  for (const auto& [name, value] : req.headers) r.headers[name] = value;
  r.body = req.body;
  if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
    httplib::Params fields;
    httplib::detail::parse_query_text(req.body, fields);
    for (const auto& [name, value] : fields) r.form[name] = value;
  }
  std::lock_guard lock(mutex_);
  received_.push_back(std::move(r));
  res.status = status_;
  res.set_content(answer_, "application/json");
  changed_.notify_all();
}

void ServiceReceiver::answer(int status, std::string body) {
  std::lock_guard lock(mutex_);
  status_ = status;
  answer_ = std::move(body);
}

bool ServiceReceiver::waitFor(std::size_t n, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return received_.size() >= n; });
}

std::vector<ServiceReceiver::Received> ServiceReceiver::requests() {
  std::lock_guard lock(mutex_);
  return received_;
}

}  // namespace ombrix::test
