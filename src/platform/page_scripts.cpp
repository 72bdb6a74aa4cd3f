#include "platform/page_scripts.hpp"

namespace platform {
bool is_page_address(std::string_view address) {
  return address.size() > app_origin.size() && address.starts_with(app_origin) && address[app_origin.size()] == '/';
}

bool is_local_page_call(std::string_view origin, std::string_view referrer, std::string_view shown_address) {
  const bool from_page = origin.empty() ? is_page_address(referrer) : origin == app_origin;
  return from_page && is_page_address(shown_address);
}

std::string_view bridge_script() {
  return R"js((function () {
  'use strict';
  if (window.__BRIVEL_INTERNALS__) return;
  var send = window.fetch.bind(window);
  function invoke(name, args) {
    var body;
    try {
      body = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return send('brivel://localhost/__brivel_ipc__/' + encodeURIComponent(String(name)), {
      method: 'POST',
      body: body,
      cache: 'no-store',
      referrerPolicy: 'same-origin',
      headers: { 'Content-Type': 'text/plain;charset=UTF-8' }
    }).then(function (response) {
      if (!response.ok) {
        return response.text().then(function (message) { throw message; });
      }
      var type = response.headers.get('Content-Type') || '';
      if (type.indexOf('application/octet-stream') === 0) {
        return response.arrayBuffer().then(function (bytes) { return new Uint8Array(bytes); });
      }
      return response.text().then(function (text) { return JSON.parse(text); });
    });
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
