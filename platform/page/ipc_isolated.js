// The bridge's isolated side, injected into the top frame only. Page scripts cannot reach
// this world: they hand calls over as "<call number>\n<JSON text>" in DOM events, and this
// side forwards "<document address>\n<the same JSON text>" to the native handler. It never
// reads the JSON: the address comes first and holds no line feed, so the page's text cannot
// change it, and the native side parses (and refuses) the rest.
(function () {
  'use strict';
  var REQUEST = '__brenk_ipc_request';
  var RESPONSE = '__brenk_ipc_response';
  var HELLO = '__brenk_ipc_hello';
  var READY = '__brenk_ipc_ready';

  var handlers = window.webkit && window.webkit.messageHandlers;
  var native = handlers && handlers.brenkIpc;
  if (!native) return;

  function answer(text) {
    document.dispatchEvent(new CustomEvent(RESPONSE, { detail: text }));
  }

  document.addEventListener(REQUEST, function (e) {
    var text = e.detail;
    if (typeof text !== 'string') return;
    // The call number: 1 to 15 digits, so it reads back as the same JSON number.
    var cut = text.indexOf('\n');
    if (cut < 1 || cut > 15) return;
    for (var i = 0; i < cut; i++) {
      var c = text.charCodeAt(i);
      if (c < 48 || c > 57) return;
    }
    var id = text.slice(0, cut);
    native.postMessage(location.href + '\n' + text.slice(cut + 1)).then(function (reply) {
      answer('{"id":' + id + ',"reply":' + reply + '}');
    }, function (err) {
      answer(JSON.stringify({ id: Number(id), reply: { ok: false, error: String(err && err.message || err) } }));
    });
  });

  document.addEventListener(HELLO, function () {
    document.dispatchEvent(new CustomEvent(READY, { detail: '' }));
  });
  document.dispatchEvent(new CustomEvent(READY, { detail: '' }));
})();
