#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ombrix::test {

// A crowd of connections to a loopback port, each sending the start of a request head
// and then a byte each time drip() is called, never its end (slowloris): spread evenly
// over the local addresses `from`.
class DrippingHeads {
 public:
  // Throws when this process cannot make that many sockets.
  DrippingHeads(int port, std::string headStart, std::vector<std::string> from, std::size_t count);
  ~DrippingHeads();
  DrippingHeads(const DrippingHeads&) = delete;
  DrippingHeads& operator=(const DrippingHeads&) = delete;

  // Sends one more byte on each connection and opens again, at once, every connection
  // the server has closed; how many were opened again.
  std::size_t drip();

 private:
  void open(std::size_t slot);

  int port_;
  std::string headStart_;
  std::vector<std::string> from_;
  std::vector<int> fds_;
};

}  // namespace ombrix::test
