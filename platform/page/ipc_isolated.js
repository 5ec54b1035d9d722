// The bridge's isolated side, injected into the top frame only. Page scripts cannot reach
// this world: they hand calls over as JSON text in DOM events, and this side adds the
// document's address itself before forwarding them to the native handler.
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
    if (typeof e.detail !== 'string') return;
    var call;
    try {
      call = JSON.parse(e.detail);
    } catch (_) {
      return;
    }
    if (!call || typeof call.id !== 'number') return;
    var id = JSON.stringify(call.id);
    var message = JSON.stringify({
      cmd: call.cmd,
      args: call.args,
      body: call.body === 'bytes' ? 'bytes' : 'json',
      href: location.href
    });
    native.postMessage(message).then(function (reply) {
      answer('{"id":' + id + ',"reply":' + reply + '}');
    }, function (err) {
      answer(JSON.stringify({ id: call.id, reply: { ok: false, error: String(err && err.message || err) } }));
    });
  });

  document.addEventListener(HELLO, function () {
    document.dispatchEvent(new CustomEvent(READY, { detail: '' }));
  });
  document.dispatchEvent(new CustomEvent(READY, { detail: '' }));
})();
