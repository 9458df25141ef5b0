#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ombrix {

// The live room each watched user page was last seen linking to, so that cycles can read
// that room instead of rendering the user page every time. Kept in a small file of its
// own beside the data file (the data file's form stays as it is):
//   {"rooms": {"<user page link>": "<room ID>"}, "ownRooms": {"<user page link>": "<抖音号>"}}
// An own room is the user's room at their 抖音号, kept only once its state named them: it
// stands in for the user page for good, until it no longer names them.
// written whole through a temporary file and a rename. Any thread.
class RememberedRooms {
 public:
  explicit RememberedRooms(std::string file);

  // Reads the file, keeping only the links in `watched`; a missing or unreadable file
  // gives none. Entries that are not a link and a room ID of digits are dropped.
  void load(const std::vector<std::string>& watched);

  [[nodiscard]] std::optional<std::string> roomOf(const std::string& userPage) const;
  // Keeps `roomId` for `userPage`; the file is written only when that changes something.
  void remember(const std::string& userPage, const std::string& roomId);

  [[nodiscard]] std::optional<std::string> ownRoomOf(const std::string& userPage) const;
  void rememberOwnRoom(const std::string& userPage, const std::string& uniqueId);
  void forgetOwnRoom(const std::string& userPage);

  [[nodiscard]] const std::string& file() const { return file_; }

 private:
  void saveLocked() const;

  const std::string file_;
  mutable std::mutex mutex_;  // also orders the writes of the file
  std::map<std::string, std::string> rooms_;
  std::map<std::string, std::string> ownRooms_;
};

}  // namespace ombrix
