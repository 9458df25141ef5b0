// The name a recording is saved under from the page's ⬇.
#include <gtest/gtest.h>

#include "frontends/serve/download_name.h"

namespace ombrix::serve {
namespace {

TEST(AttachmentDisposition, CarriesTheNameInUtf8AndAnAsciiStandIn) {
  const struct {
    const char* name;
    const char* header;
  } cases[] = {
      {"rec_2027-01-02_18-32-09.mp4", "attachment; filename=\"rec_2027-01-02_18-32-09.mp4\"; filename*=UTF-8''rec_2027-01-02_18-32-09.mp4"},
      {"小明_1.ts", "attachment; filename=\"_______1.ts\"; filename*=UTF-8''%E5%B0%8F%E6%98%8E_1.ts"},
      {"a \"b\"\\c;.flv", "attachment; filename=\"a _b__c;.flv\"; filename*=UTF-8''a%20%22b%22%5Cc%3B.flv"},
  };
  for (const auto& c : cases) EXPECT_EQ(attachmentDisposition(c.name), c.header) << c.name;
}

}  // namespace
}  // namespace ombrix::serve
