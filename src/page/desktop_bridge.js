// Desktop bridge: answers the panel's "brenk.tts.*" speech messages through the native speech
// commands. A top-level page posts them to window.parent, which is its own window, so the
// bridge listens there.
(function () {
  'use strict';
  if (window.__BRENK_DESKTOP_BRIDGE_INSTALLED__) return;
  window.__BRENK_DESKTOP_BRIDGE_INSTALLED__ = true;
  window.__BRENK_DESKTOP__ = true;

  var SERVICE_DOMAIN = '@BRENK_SERVICE_DOMAIN@';
  var MAX_TEXT = 400;
  var DEFAULT_LANG = 'fa-IR';
  var DEFAULT_RATE = 1.0;
  var PREFIX = 'brenk.tts.';

  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  // Looked up afresh on every call, as the page API may be defined after this script runs.
  function invoke(command, args) {
    try {
      var api = window.__SHELL__;
      if (!api || typeof api.invoke !== 'function') return null;
      return api.invoke(command, args);
    } catch (e) {
      return null;
    }
  }

  function isThenable(value) {
    return !!value && typeof value.then === 'function';
  }

  // Fire and forget: a failed speak or stop must not surface as an unhandled rejection.
  function invokeIgnoringAnswer(command, args) {
    var result = invoke(command, args);
    if (!isThenable(result)) return;
    try {
      result.then(null, function () {});
    } catch (e) {}
  }

  function isTrustedOrigin(origin) {
    if (origin === window.location.origin) return true;
    var host;
    try {
      host = new URL(origin).hostname;
    } catch (e) {
      return false;
    }
    var suffix = '.' + SERVICE_DOMAIN;
    return (
      host === SERVICE_DOMAIN ||
      (host.length > suffix.length && host.slice(-suffix.length) === suffix) ||
      host === 'localhost' ||
      host === '127.0.0.1'
    );
  }

  // Probes once per document; while the first probe is pending, later ones answer false.
  function probeNativeTts() {
    if (nativeTtsProbed) return Promise.resolve(nativeTtsAvailable);
    nativeTtsProbed = true;
    var result = invoke('tts_available', {});
    if (!isThenable(result)) {
      nativeTtsAvailable = false;
      return Promise.resolve(false);
    }
    return new Promise(function (resolve) {
      try {
        result.then(
          function (answer) {
            nativeTtsAvailable = !!answer;
            resolve(nativeTtsAvailable);
          },
          function () {
            nativeTtsAvailable = false;
            resolve(false);
          }
        );
      } catch (e) {
        nativeTtsAvailable = false;
        resolve(false);
      }
    });
  }

  function onSpeak(data) {
    var text = typeof data.text === 'string' ? data.text.slice(0, MAX_TEXT).trim() : '';
    if (!text) return;
    var lang = typeof data.lang === 'string' ? data.lang : DEFAULT_LANG;
    var rate =
      typeof data.rate === 'number' && data.rate > 0 && data.rate <= 2 ? data.rate : DEFAULT_RATE;
    probeNativeTts().then(function (available) {
      if (available) invokeIgnoringAnswer('tts_speak', { text: text, lang: lang, rate: rate });
    });
  }

  function onStop() {
    if (nativeTtsAvailable === true) invokeIgnoringAnswer('tts_stop', {});
  }

  function onPing(event) {
    probeNativeTts().then(function (available) {
      if (!available) return;
      try {
        var target = event.source || window;
        var targetOrigin = event.origin === 'null' ? '*' : event.origin;
        target.postMessage({ type: 'brenk.tts.pong' }, targetOrigin);
      } catch (e) {}
    });
  }

  window.addEventListener('message', function (event) {
    try {
      var data = event.data;
      if (!data || typeof data.type !== 'string' || data.type.indexOf(PREFIX) !== 0) return;
      if (!isTrustedOrigin(event.origin)) return;
      if (data.type === 'brenk.tts.speak') onSpeak(data);
      else if (data.type === 'brenk.tts.stop') onStop();
      else if (data.type === 'brenk.tts.ping') onPing(event);
      // Anything else, our own pong included, is dropped.
    } catch (e) {}
  });
})();

// Launcher scope guard: keeps the window on its own panel when the platform's launcher page
// takes it over, at most three times within 15 s.
(function () {
  'use strict';
  if (window.__VQ_SCOPE_GUARD__) return;
  window.__VQ_SCOPE_GUARD__ = true;

  var KEEP_PARAMS = ['auth', 'next', 'redirect', 'share', 'brenk_sso', 'signin', 'login', 'ticket'];
  var LAUNCHER_ENTRIES = ['', '/', '/index.html', '/index.htm', '/home'];
  var NEVER_GUARDED = '/app/browser';
  var BOUNCE_KEY = 'brenk.scope.bounce';
  var BOUNCE_LIMIT = 3;
  var BOUNCE_WINDOW_MS = 15000;
  var FALLBACK_KEY = 'vqb';
  var FALLBACK_LIMIT = 2;

  function isLauncherEntry(path) {
    return LAUNCHER_ENTRIES.indexOf(path) !== -1;
  }

  // The address to go back to, or "" to leave the window where it is.
  function scopeTarget(start, here, referrer) {
    var s, h;
    try {
      s = new URL(start);
      h = new URL(here);
    } catch (e) {
      return '';
    }
    // Opaque origins all read "null" and are equal to nothing.
    if (s.origin === 'null' || h.origin !== s.origin) return '';
    var m = /^\/app\/([^\/]+)/.exec(s.pathname);
    if (!m) return '';
    var own = '/app/' + m[1];
    if (own === NEVER_GUARDED) return '';
    var p = h.pathname;
    if (p === own || p.indexOf(own + '/') === 0) return '';
    for (var i = 0; i < KEEP_PARAMS.length; i++) {
      if (h.searchParams.has(KEEP_PARAMS[i])) return '';
    }
    if (isLauncherEntry(p)) return s.href;
    if (referrer) {
      var r;
      try {
        r = new URL(referrer);
      } catch (e) {
        return '';
      }
      if (r.origin === s.origin && isLauncherEntry(r.pathname)) return s.href;
    }
    return '';
  }

  window.__vqScopeTarget = scopeTarget;

  try {
    if (window.top !== window) return;
    var start = window.__VQ_PANEL_URL;
    if (typeof start !== 'string' || !start) return;
    var here = String(window.location.href);
    var referrer = '';
    try {
      referrer = String(window.document.referrer || '');
    } catch (e) {
      referrer = '';
    }
    var target = scopeTarget(start, here, referrer);
    if (!target) return;

    var next;
    try {
      var now = Date.now();
      var n = 0;
      var stored = window.sessionStorage.getItem(BOUNCE_KEY);
      if (stored !== null && stored !== undefined) {
        var record = JSON.parse(stored);
        if (
          record &&
          typeof record === 'object' &&
          typeof record.t === 'number' &&
          now - record.t < BOUNCE_WINDOW_MS &&
          typeof record.n === 'number'
        ) {
          n = record.n | 0;
        }
      }
      if (n >= BOUNCE_LIMIT) return;
      window.sessionStorage.setItem(BOUNCE_KEY, JSON.stringify({ n: n + 1, t: now }));
      next = target;
    } catch (e) {
      // No usable storage: the address itself carries the count.
      var found = /[?&]vqb=(\d*)/.exec(here);
      var seen = found && found[1] ? parseInt(found[1], 10) : 0;
      if (seen >= FALLBACK_LIMIT) return;
      var u = new URL(target);
      u.searchParams.set(FALLBACK_KEY, String(seen + 1));
      next = u.href;
    }
    window.location.replace(next);
  } catch (e) {}
})();
