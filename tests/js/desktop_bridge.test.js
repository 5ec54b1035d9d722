'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { FakeWindow, deferred, settle, SERVICE_DOMAIN } = require('./fake_window.js');

const PING = { type: 'brenk.tts.ping' };
const PONG = { type: 'brenk.tts.pong' };
const SERVICE_ORIGIN = `https://app.${SERVICE_DOMAIN}`;

function names(win) {
  return win.calls.map((c) => c.name);
}

test('the script run twice installs the bridge and the guard once', async () => {
  const win = new FakeWindow({ href: `https://app.${SERVICE_DOMAIN}/` }).run().run();
  assert.equal(win.messageListeners().length, 1);
  assert.equal(win.listeners.length, 1);
  assert.equal(win.window.__BRENK_DESKTOP_BRIDGE_INSTALLED__, true);
  assert.equal(win.window.__BRENK_DESKTOP__, true);
  assert.equal(win.window.__VQ_SCOPE_GUARD__, true);
  assert.equal(typeof win.window.__vqScopeTarget, 'function');
  assert.equal(win.replaced.length, 1, 'the guard bounced once');

  await win.send(PING, SERVICE_ORIGIN);
  assert.deepEqual(names(win), ['tts_available']);
  assert.equal(win.posted.length, 1);
});

test('a ping is answered only from trusted origins', async () => {
  // The window's own origin lies outside the service's domain, so rule one stands alone.
  const own = 'https://panel.other.test:8443';
  const cases = [
    [own, true],
    [`https://${SERVICE_DOMAIN}`, true],
    [`https://app.${SERVICE_DOMAIN}`, true],
    [`http://deep.sub.${SERVICE_DOMAIN}:9000`, true],
    [`https://evil${SERVICE_DOMAIN}`, false],
    [`https://${SERVICE_DOMAIN}.evil.test`, false],
    ['http://localhost', true],
    ['https://localhost:5173', true],
    ['ws://localhost:1', true],
    ['http://127.0.0.1:8080', true],
    ['http://127.0.0.2', false],
    ['https://panel.other.test', false],
    ['not an origin', false],
    ['', false],
    ['null', false],
  ];
  for (const [origin, trusted] of cases) {
    const win = new FakeWindow({ href: `${own}/app/qev` }).run();
    const source = {
      posted: [],
      postMessage(data, to) {
        this.posted.push({ data: structuredClone(data), to });
      },
    };
    await win.send(PING, origin, source);
    if (trusted) {
      assert.deepEqual(names(win), ['tts_available'], origin);
      assert.deepEqual(source.posted, [{ data: PONG, to: origin }], origin);
    } else {
      assert.deepEqual(win.calls, [], origin);
      assert.deepEqual(source.posted, [], origin);
    }
    assert.deepEqual(win.posted, [], origin);
  }
});

test('a pong goes back to the window itself when the event has no source', async () => {
  const win = new FakeWindow().run();
  await win.send(PING, SERVICE_ORIGIN);
  assert.deepEqual(win.posted, [{ to: 'self', data: PONG, targetOrigin: SERVICE_ORIGIN }]);

  // An opaque own origin ("null") is trusted, and its pong takes the wildcard target.
  const opaque = new FakeWindow({ href: 'about:blank' }).run();
  await opaque.send(PING, 'null');
  assert.deepEqual(opaque.posted, [{ to: 'self', data: PONG, targetOrigin: '*' }]);
});

test('speak passes the cut and trimmed text, the language and the rate', async () => {
  const long = ' ' + 'b'.repeat(398) + ' ' + 'c'.repeat(100);
  const cases = [
    [{ text: 'salaam' }, { text: 'salaam', lang: 'fa-IR', rate: 1 }],
    [{ text: long }, { text: 'b'.repeat(398), lang: 'fa-IR', rate: 1 }],
    [{ text: '  hi \n' }, { text: 'hi', lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', rate: 0 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', rate: -1 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', rate: 2.5 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', rate: '1.5' }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', rate: NaN }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', rate: 2 }, { text: 'x', lang: 'fa-IR', rate: 2 }],
    [{ text: 'x', rate: 0.1 }, { text: 'x', lang: 'fa-IR', rate: 0.1 }],
    [{ text: 'x', lang: 7 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', lang: '' }, { text: 'x', lang: '', rate: 1 }],
    [{ text: 'x', lang: 'en-US', rate: 1.25 }, { text: 'x', lang: 'en-US', rate: 1.25 }],
  ];
  for (const [fields, expected] of cases) {
    const win = new FakeWindow().run();
    await win.send({ type: 'brenk.tts.speak', ...fields }, SERVICE_ORIGIN);
    assert.deepEqual(
      win.calls,
      [
        { name: 'tts_available', args: {} },
        { name: 'tts_speak', args: expected },
      ],
      JSON.stringify(fields)
    );
  }
});

test('a speak without text starts nothing, not even the probe', async () => {
  for (const text of ['', '   ', '\n\t \u00a0\u2003', 42, null, undefined]) {
    const win = new FakeWindow().run();
    await win.send({ type: 'brenk.tts.speak', text }, SERVICE_ORIGIN);
    assert.deepEqual(win.calls, [], JSON.stringify(text));
  }
});

test('without native speech nothing is answered and nothing reaches the shell', async () => {
  const setups = [
    ['answers false', () => Promise.resolve(false)],
    ['refused by the access list', () => Promise.reject(new Error('not allowed'))],
    ['answers a plain value', () => true],
    ['invoke throws', () => { throw new Error('boom'); }],
    ['no page API', null],
  ];
  for (const [label, invoke] of setups) {
    const win = new FakeWindow({ invoke }).run();
    await win.send(PING, SERVICE_ORIGIN);
    await win.send({ type: 'brenk.tts.speak', text: 'hello' }, SERVICE_ORIGIN);
    await win.send({ type: 'brenk.tts.stop' }, SERVICE_ORIGIN);
    await win.send(PING, SERVICE_ORIGIN);
    assert.deepEqual(win.posted, [], label);
    const expected = invoke ? ['tts_available'] : [];
    assert.deepEqual(names(win), expected, label);
  }
});

test('while the first probe is pending, a second ping and a speak get nothing', async () => {
  const probe = deferred();
  const win = new FakeWindow({
    invoke: (name) => (name === 'tts_available' ? probe.promise : Promise.resolve(null)),
  }).run();
  await win.send(PING, SERVICE_ORIGIN);
  await win.send(PING, SERVICE_ORIGIN);
  await win.send({ type: 'brenk.tts.speak', text: 'early' }, SERVICE_ORIGIN);
  assert.deepEqual(win.posted, []);

  probe.resolve(true);
  await settle();
  assert.deepEqual(win.posted.map((p) => p.data), [PONG], 'only the first ping is answered');
  assert.deepEqual(names(win), ['tts_available'], 'the early speak is not spoken');

  // Once known, speech is used without probing again.
  await win.send(PING, SERVICE_ORIGIN);
  await win.send({ type: 'brenk.tts.speak', text: 'late' }, SERVICE_ORIGIN);
  assert.equal(win.posted.length, 2);
  assert.deepEqual(names(win), ['tts_available', 'tts_speak']);
});

test('stop reaches the shell only once speech is known to be available', async () => {
  const win = new FakeWindow().run();
  await win.send({ type: 'brenk.tts.stop' }, SERVICE_ORIGIN);
  assert.deepEqual(win.calls, [], 'a stop starts no probe');

  await win.send(PING, SERVICE_ORIGIN);
  await win.send({ type: 'brenk.tts.stop' }, SERVICE_ORIGIN);
  assert.deepEqual(win.calls, [
    { name: 'tts_available', args: {} },
    { name: 'tts_stop', args: {} },
  ]);
});

test('a failed speak or stop is swallowed', async () => {
  const failures = [];
  const onUnhandled = (reason) => failures.push(reason);
  process.on('unhandledRejection', onUnhandled);
  try {
    const win = new FakeWindow({
      invoke: (name) =>
        name === 'tts_available' ? Promise.resolve(true) : Promise.reject(new Error(name)),
    }).run();
    await win.send({ type: 'brenk.tts.speak', text: 'x' }, SERVICE_ORIGIN);
    await win.send({ type: 'brenk.tts.stop' }, SERVICE_ORIGIN);
    await settle();
    assert.deepEqual(names(win), ['tts_available', 'tts_speak', 'tts_stop']);
  } finally {
    process.off('unhandledRejection', onUnhandled);
  }
  assert.deepEqual(failures, []);
});

test("messages that are not the protocol's are dropped", async () => {
  const messages = [
    'brenk.tts.ping',
    null,
    0,
    {},
    { type: 5 },
    { type: 'brenk.tts.Speak', text: 'x' },
    { type: 'brenk.TTS.ping' },
    { type: 'brenk.tts.pong' },
    { type: 'brenk.tts.unknown' },
    { type: 'x.brenk.tts.ping' },
  ];
  for (const data of messages) {
    const win = new FakeWindow().run();
    await win.send(data, SERVICE_ORIGIN);
    assert.deepEqual(win.calls, [], JSON.stringify(data));
    assert.deepEqual(win.posted, [], JSON.stringify(data));
  }
});
