/*
 * Supplies the JavaScript through which the page calls the shell, and the test for the page's own
 * addresses. The link script passes clicked URLs to the invoke function that the bridge script
 * defines, so the bridge must have run before a link is clicked.
 */
#include "platform/page_scripts.hpp"

namespace platform {
bool is_page_address(std::string_view address) {
  return address.size() > app_origin.size() && address.starts_with(app_origin) && address[app_origin.size()] == '/';
}

std::string bridge_script(std::string_view key) {
  // The key is pasted unescaped between single quotes, so a quote or backslash in it would break
  // the script. Inside, post is bound before postMessage is replaced on the prototype; in the
  // other order invoke would get the rejecting version.
  return R"js((function () {
  'use strict';
  if (window.__BRIVEL_INTERNALS__) return;
  var key = ')js" + std::string(key) + R"js(';
  var channel = window.webkit.messageHandlers.brivel;
  var post = channel.postMessage.bind(channel);
  // The page calls through invoke only, which posts nothing but strings. A message posted on the channel
  // itself that WebKit cannot carry (an array nested 100,000 deep) would never arrive, and its promise would
  // never settle.
  Object.defineProperty(Object.getPrototypeOf(channel), 'postMessage', {
    value: function () { return Promise.reject('calls go through __BRIVEL_INTERNALS__.invoke'); }
  });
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
  // Only strings are posted, so WebKit can carry every message; what cannot be put into one (arguments nested
  // too deep for JSON, a name without a text form) is refused here instead of being lost on the way.
  function invoke(name, args) {
    var sent;
    try {
      sent = post([String(name), JSON.stringify(args === undefined ? {} : args), key]);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return sent.then(unpack);
  }
  Object.defineProperty(window, '__BRIVEL_DESKTOP__', { value: true });
  Object.defineProperty(window, '__BRIVEL_INTERNALS__', { value: Object.freeze({ invoke: invoke }) });
})();
)js";
}

std::string_view link_interception_script() {
  // The default action is cancelled only once the scheme is accepted, so other links behave as
  // usual. The literal has static storage, so the returned view stays valid.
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
