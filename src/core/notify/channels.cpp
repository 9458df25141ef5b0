/*
 * Joins the HTTP channels and mail into one list, built on the first call and shared afterwards.
 */
#include "core/notify/channels.h"

namespace ombrix::notify {

const std::vector<Channel>& channels() {
  static const std::vector<Channel> kChannels = [] {
    std::vector<Channel> all = httpChannels();
    all.push_back(mailChannel());
    return all;
  }();
  return kChannels;
}

}  // namespace ombrix::notify
