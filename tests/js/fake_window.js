// A small stand-in for a browser window, enough for the page scripts: message listeners,
// postMessage, location, document.referrer, sessionStorage, top, the platform's invoke and a
// settable clock. Each FakeWindow runs the script in a context of its own.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SERVICE_DOMAIN = process.env.BRENK_SERVICE_DOMAIN || 'brenk.example';
const PANEL_START_URL = 'https://app.brenk.example/app/qev?standalone=1&sv=2.1.0.3';

// The build configures the script with the service domain; run alone, do the same here.
function pageScript() {
  if (process.env.BRENK_PAGE_SCRIPT) return fs.readFileSync(process.env.BRENK_PAGE_SCRIPT, 'utf8');
  const source = path.join(__dirname, '..', '..', 'src', 'page', 'desktop_bridge.js');
  return fs.readFileSync(source, 'utf8').split('@BRENK_SERVICE_DOMAIN@').join(SERVICE_DOMAIN);
}

class MemoryStorage {
  constructor(entries = {}) {
    this.map = new Map(Object.entries(entries));
  }
  getItem(key) {
    return this.map.has(key) ? this.map.get(key) : null;
  }
  setItem(key, value) {
    this.map.set(key, String(value));
  }
}

class ThrowingStorage {
  getItem() {
    throw new Error('SecurityError: storage is disabled');
  }
  setItem() {
    throw new Error('SecurityError: storage is disabled');
  }
}

// A promise whose settling the test controls.
function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

class FakeWindow {
  // invoke: (name, args) => value, or null to leave __SHELL__ undefined. A panelUrl given as
  // undefined leaves __VQ_PANEL_URL unset.
  constructor(options = {}) {
    const {
      href = PANEL_START_URL,
      referrer = '',
      storage = new MemoryStorage(),
      topFrame = true,
      invoke = () => Promise.resolve(true),
      now = 1700000000000,
    } = options;
    const panelUrl = 'panelUrl' in options ? options.panelUrl : PANEL_START_URL;
    this.listeners = [];
    this.posted = [];
    this.calls = [];
    this.replaced = [];
    this.clock = now;
    const self = this;
    const url = new URL(href);
    this.window = {
      location: {
        href: url.href,
        origin: url.origin,
        replace(address) {
          self.replaced.push(String(address));
        },
      },
      document: { referrer },
      top: null,
      addEventListener(type, fn) {
        self.listeners.push({ type, fn });
      },
      postMessage(data, targetOrigin) {
        self.posted.push({ to: 'self', data: structuredClone(data), targetOrigin });
      },
    };
    this.window.top = topFrame ? this.window : { name: 'parent' };
    if (storage instanceof Function) {
      Object.defineProperty(this.window, 'sessionStorage', { get: storage });
    } else {
      this.window.sessionStorage = storage;
    }
    if (panelUrl !== undefined) this.window.__VQ_PANEL_URL = panelUrl;
    if (invoke) {
      this.window.__SHELL__ = {
        invoke(name, args) {
          self.calls.push({ name, args: JSON.parse(JSON.stringify(args)) });
          return invoke(name, args);
        },
      };
    }
    this.context = vm.createContext({
      window: this.window,
      URL,
      Date: { now: () => self.clock },
    });
  }

  run() {
    vm.runInContext(pageScript(), this.context);
    return this;
  }

  messageListeners() {
    return this.listeners.filter((l) => l.type === 'message');
  }

  // Delivers a message event and lets every promise the handlers started settle.
  async send(data, origin = 'https://app.brenk.example', source) {
    for (const l of this.messageListeners()) l.fn({ data, origin, source });
    await settle();
  }
}

function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

module.exports = {
  FakeWindow,
  MemoryStorage,
  ThrowingStorage,
  deferred,
  settle,
  PANEL_START_URL,
  SERVICE_DOMAIN,
};
