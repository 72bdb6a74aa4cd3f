#include "platform/page_scripts.hpp"

namespace platform {
bool is_page_address(std::string_view address) {
  return address.size() > app_origin.size() && address.starts_with(app_origin) && address[app_origin.size()] == '/';
}

std::string percent_decode(std::string_view text, bool& broken) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  broken = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int high = -1, low = -1;
    if (text[i] == '%' && i + 2 < text.size()) {
      high = hex(text[i + 1]);
      low = hex(text[i + 2]);
    }
    if (high < 0 || low < 0) {
      broken = broken || text[i] == '%';
      out += text[i];
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string_view bridge_script() {
  return R"js((function () {
  'use strict';
  if (window.__BRIVEL_INTERNALS__) return;
  var channel = window.webkit.messageHandlers.brivel;
  var post = channel.postMessage.bind(channel);
  function bytesOf(base64) {
    var text = atob(base64);
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }
  function unpack(answer) {
    if (answer[0] === 'json') return JSON.parse(answer[1]);
    if (answer[0] === 'bytes') return bytesOf(answer[1]);
    throw answer[1];
  }
  function invoke(name, args) {
    var body;
    try {
      body = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post([String(name), body]).then(unpack);
  }
  Object.defineProperty(window, '__BRIVEL_DESKTOP__', { value: true });
  Object.defineProperty(window, '__BRIVEL_INTERNALS__', { value: Object.freeze({ invoke: invoke }) });
})();
)js";
}

std::string_view link_interception_script() {
  return R"js((function () {
  'use strict';
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var start = event.target;
    if (start && start.nodeType !== 1) start = start.parentElement;
    var link = start && start.closest ? start.closest('a') : null;
    if (!link || typeof link.href !== 'string' || !link.href) return;
    var base = document.querySelector('base');
    var target = link.getAttribute('target') || (base && base.getAttribute('target')) || '';
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch (error) {
      return;
    }
    if (schemes.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    window.__BRIVEL_INTERNALS__.invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
  });
})();
)js";
}
}  // namespace platform
