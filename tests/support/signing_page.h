#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_douyin.h"

namespace ombrix::test {

// Douyin's live site as it is while it wants its requests signed: web/enter answers
// HTTP 200 with an empty body unless its query carries a_bogus (then the offline room of
// the fixture), and the site's root page sets an anonymous ttwid and runs a script that
// wraps window.fetch and XMLHttpRequest to add a_bogus to the page's own requests of
// /webcast/ paths, as Douyin's script does.
class SigningSite {
 public:
  // A web/enter request as it came.
  struct Request {
    std::string target;  // path and query
    std::string aBogus;  // the signature it carried; empty: none
    std::string cookie;  // its Cookie header
  };

  static constexpr const char* kTtwid = "anonymous-ttwid-of-the-page";

  // Installs the routes of web/enter and of the root page of the live-room host.
  explicit SigningSite(FakeDouyin& fake);

  [[nodiscard]] std::vector<Request> webEnterRequests() const;

 private:
  struct Seen {
    mutable std::mutex mutex;
    std::vector<Request> requests;
  };
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

// The path of web/enter and a query as the doors send it, for `webRid`.
[[nodiscard]] std::string webEnterTarget(const std::string& webRid);

}  // namespace ombrix::test
