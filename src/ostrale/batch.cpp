#include "ostrale/batch.hpp"

#include "installer/net.hpp"
#include "support/json.hpp"

namespace installer::ostrale {
support::Result<FileDownload> FileDownload::artifact(std::string path, const support::Json& object) {
  auto url = installer::text(object, "url");
  if (!url) return support::fail(url.error());
  auto sha1 = installer::text(object, "sha1");
  if (!sha1) return support::fail(sha1.error());
  auto size = support::json_u64(object.value("size", support::Json()));
  if (!size) return support::fail("Download size missing");
  return FileDownload{*size, std::move(path), std::move(*url), std::move(*sha1)};
}
}  // namespace installer::ostrale
