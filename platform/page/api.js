// The page-side API of the desktop shell: window.__SHELL__.
// Calls travel as "<call number>\n<JSON of {cmd, args, body}>" in DOM events to the bridge's
// isolated world, which puts the document's address in place of the number and forwards them
// to the native side; answers come back as JSON text the same way.
(function () {
  'use strict';
  if (window.__SHELL__) return;

  var REQUEST = '__brenk_ipc_request';
  var RESPONSE = '__brenk_ipc_response';
  var HELLO = '__brenk_ipc_hello';
  var READY = '__brenk_ipc_ready';

  // Taken now, so later changes by page scripts cannot reroute the calls.
  var doc = document;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var listen = EventTarget.prototype.addEventListener;
  var Custom = CustomEvent;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var isView = ArrayBuffer.isView;
  var ArrayBufferType = ArrayBuffer;
  var Bytes = Uint8Array;
  var from = Array.from;
  var PromiseType = Promise;
  var MapType = Map;

  var pending = new MapType();
  var nextCall = 1;
  var ready = false;
  var queue = [];

  function send(text) {
    dispatch.call(doc, new Custom(REQUEST, { detail: text }));
  }

  listen.call(doc, READY, function () {
    if (ready) return;
    ready = true;
    var waiting = queue;
    queue = [];
    for (var i = 0; i < waiting.length; i++) send(waiting[i]);
  });

  listen.call(doc, RESPONSE, function (e) {
    var message;
    try {
      message = parse(e.detail);
    } catch (_) {
      return;
    }
    var call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    var reply = message.reply || {};
    if (reply.ok) call.resolve(reply.value);
    else call.reject(reply.error);
  });

  function invoke(cmd, args) {
    return new PromiseType(function (resolve, reject) {
      if (typeof cmd !== 'string') {
        reject('the command name must be a string');
        return;
      }
      var body = 'json';
      var payload = args === undefined ? {} : args;
      if (payload instanceof ArrayBufferType || isView(payload)) {
        body = 'bytes';
        var view = payload instanceof ArrayBufferType ? new Bytes(payload)
          : new Bytes(payload.buffer, payload.byteOffset, payload.byteLength);
        payload = from(view);
      }
      var id = nextCall++;
      var text;
      try {
        text = id + '\n' + stringify({ cmd: cmd, args: payload, body: body });
      } catch (err) {
        reject('the arguments of ' + cmd + ' cannot be sent: ' + err);
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      if (ready) send(text);
      else queue.push(text);
    });
  }

  // Event listeners of this document: handler number -> { fn, id }.
  var handlers = new MapType();
  var byEventId = new MapType();
  var nextHandler = 1;

  function listenEvent(event, handler) {
    if (typeof handler !== 'function') {
      return PromiseType.reject('the event handler must be a function');
    }
    var number = nextHandler++;
    handlers.set(number, { fn: handler, id: null });
    return invoke('plugin:event|listen', { event: event, target: { kind: 'Any' }, handler: number })
      .then(function (id) {
        var entry = handlers.get(number);
        if (entry) entry.id = id;
        byEventId.set(id, number);
        return id;
      }, function (err) {
        handlers.delete(number);
        throw err;
      });
  }

  function unlistenEvent(id) {
    var number = byEventId.get(id);
    byEventId.delete(id);
    if (number !== undefined) handlers.delete(number);
    return invoke('plugin:event|unlisten', { eventId: id });
  }

  function deliver(event, payload, numbers) {
    for (var i = 0; i < numbers.length; i++) {
      var entry = handlers.get(numbers[i]);
      if (!entry) continue;
      try {
        entry.fn({ event: event, payload: payload, id: entry.id });
      } catch (err) {
        if (window.console) console.error(err);
      }
    }
  }

  var shell = {
    invoke: invoke,
    event: {
      listen: listenEvent,
      unlisten: unlistenEvent,
      emit: function (event, payload) {
        return invoke('plugin:event|emit', { event: event, payload: payload });
      },
      emitTo: function (label, event, payload) {
        return invoke('plugin:event|emit_to', { target: label, event: event, payload: payload });
      }
    }
  };
  Object.freeze(shell.event);
  Object.freeze(shell);
  Object.defineProperty(window, '__SHELL__', { value: shell, enumerable: true });
  Object.defineProperty(window, '__SHELL_IPC__', { value: Object.freeze({ deliver: deliver }) });

  // The isolated side may already be waiting; ask it to say it is there.
  dispatch.call(doc, new Custom(HELLO, { detail: '' }));
})();
