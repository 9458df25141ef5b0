#include "frontends/serve/session_token.h"

#include <openssl/rand.h>

#include <array>
#include <filesystem>

#include "core/utils/helper.h"
#include "platform/file.h"
#include "platform/utf8_path.h"

namespace ombrix::serve {

Result<std::string> newSessionToken() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return Error("无法生成会话令牌");
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

std::string tokenFilePath() {
  return utils::joinPath(utils::joinPath(utils::GetAppDir(), "data"), "serve-token");
}

Status writeTokenFile(const std::string& path, const std::string& token) {
  std::string folder = platform::utf8String(platform::utf8Path(path).parent_path());
  if (auto error = platform::createDirectories(folder, 0755)) return error;
  // Written whole under a new name and renamed: a reader never sees a half token, and a
  // file left by an earlier start (whatever its mode) is replaced, not reused.
  return platform::writeFileAtomically(path, token, 0600);
}

}  // namespace ombrix::serve
