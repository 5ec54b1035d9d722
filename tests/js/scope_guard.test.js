'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { FakeWindow, MemoryStorage, ThrowingStorage, PANEL_START_URL } = require('./fake_window.js');

const ORIGIN = 'https://app.brenk.example';
const KEY = 'brenk.scope.bounce';
const NOW = 1700000000000;

test('scopeTarget sends launcher pages back and leaves everything else alone', () => {
  const scopeTarget = new FakeWindow({ panelUrl: undefined }).run().window.__vqScopeTarget;
  const S = PANEL_START_URL;
  const back = S;
  // [here, referrer, expected], with the panel's start address as start.
  const cases = [
    [`${ORIGIN}/`, '', back],
    [ORIGIN, '', back],
    [`${ORIGIN}/index.html`, '', back],
    [`${ORIGIN}/index.htm`, '', back],
    [`${ORIGIN}/home`, '', back],
    [`${ORIGIN}/?lang=fa`, '', back],
    [`${ORIGIN}/home/`, '', ''],
    [`${ORIGIN}/Home`, '', ''],
    ...['auth', 'next', 'redirect', 'share', 'brenk_sso', 'signin', 'login', 'ticket'].flatMap(
      (key) => [
        [`${ORIGIN}/?${key}=/app/qev`, '', ''],
        [`${ORIGIN}/?x=1&${key}=`, '', ''],
        [`${ORIGIN}/?${key}`, `${ORIGIN}/`, ''],
      ]
    ),
    [`${ORIGIN}/?nexts=1`, '', back],
    [`${ORIGIN}/app/qev`, `${ORIGIN}/`, ''],
    [`${ORIGIN}/app/qev?x=1`, `${ORIGIN}/`, ''],
    [`${ORIGIN}/app/qev/a/b`, `${ORIGIN}/home`, ''],
    [`${ORIGIN}/app/qevx`, '', ''],
    [`${ORIGIN}/app/qevx`, `${ORIGIN}/`, back],
    [`${ORIGIN}/auth`, '', ''],
    [`${ORIGIN}/auth`, `${ORIGIN}/app/qev`, ''],
    [`${ORIGIN}/auth`, `${ORIGIN}/`, back],
    [`${ORIGIN}/auth`, 'https://other.test/', ''],
    [`${ORIGIN}/auth`, 'not a url', ''],
    [`${ORIGIN}/app/other`, `${ORIGIN}/home`, back],
    [`${ORIGIN}/app/other`, `${ORIGIN}/app/launcher`, ''],
    ['https://other.test/', `${ORIGIN}/`, ''],
    ['https://other.test/home', '', ''],
    ['http://app.brenk.example/', '', ''],
    ['https://app.brenk.example:8443/', '', ''],
    ['not a url', '', ''],
  ];
  for (const [here, referrer, expected] of cases) {
    assert.equal(scopeTarget(S, here, referrer), expected, `${here} from ${JSON.stringify(referrer)}`);
  }

  // Starts that are no guarded panel turn the guard off.
  const starts = [
    [`${ORIGIN}/qev`, ''],
    [`${ORIGIN}/app/`, ''],
    [`${ORIGIN}/app/browser`, ''],
    [`${ORIGIN}/app/browser/tab?x=1`, ''],
    ['not a url', ''],
    ['about:blank', ''],
    [`${ORIGIN}/app/other/deep?x=1#f`, `${ORIGIN}/app/other/deep?x=1#f`],
    ['HTTPS://APP.brenk.example/app/qev', `${ORIGIN}/app/qev`],
  ];
  for (const [start, expected] of starts) {
    assert.equal(scopeTarget(start, `${ORIGIN}/`, ''), expected, start);
  }
  // Opaque origins are equal to nothing, not even to each other.
  assert.equal(scopeTarget('x-panel:/app/qev', 'x-panel:/', ''), '');
});

// One landing of a fresh document on `href`, sharing `storage` with earlier landings.
function land({ href = `${ORIGIN}/`, storage, now = NOW, ...rest } = {}) {
  return new FakeWindow({ href, storage, now, ...rest }).run();
}

test('three bounces within 15 s are made and the fourth is left', () => {
  const storage = new MemoryStorage();
  for (let i = 0; i < 3; i++) {
    const win = land({ storage, now: NOW + i * 14000 });
    assert.deepEqual(win.replaced, [PANEL_START_URL], `bounce ${i + 1}`);
    assert.equal(storage.getItem(KEY), JSON.stringify({ n: i + 1, t: NOW + i * 14000 }));
  }
  const fourth = land({ storage, now: NOW + 2 * 14000 + 14999 });
  assert.deepEqual(fourth.replaced, []);
  assert.equal(storage.getItem(KEY), `{"n":3,"t":${NOW + 28000}}`, 'nothing is written');
});

test('the bounce record counts only while it is recent', () => {
  const cases = [
    // [stored record, bounced, record afterwards]
    [`{"n":5,"t":${NOW - 20000}}`, true, `{"n":1,"t":${NOW}}`],
    [`{"n":3,"t":${NOW - 15000}}`, true, `{"n":1,"t":${NOW}}`],
    [`{"n":3,"t":${NOW - 14999}}`, false, `{"n":3,"t":${NOW - 14999}}`],
    [`{"n":3,"t":${NOW + 60000}}`, false, `{"n":3,"t":${NOW + 60000}}`],
    [`{"n":2.9,"t":${NOW}}`, true, `{"n":3,"t":${NOW}}`],
    [`{"n":"3","t":${NOW}}`, true, `{"n":1,"t":${NOW}}`],
    [`{"n":3,"t":"${NOW}"}`, true, `{"n":1,"t":${NOW}}`],
    [`{"n":3}`, true, `{"n":1,"t":${NOW}}`],
    ['null', true, `{"n":1,"t":${NOW}}`],
    ['7', true, `{"n":1,"t":${NOW}}`],
  ];
  for (const [stored, bounced, after] of cases) {
    const storage = new MemoryStorage({ [KEY]: stored });
    const win = land({ storage });
    assert.deepEqual(win.replaced, bounced ? [PANEL_START_URL] : [], stored);
    assert.equal(storage.getItem(KEY), after, stored);
  }
});

test('without usable storage the address carries the count', () => {
  const withVqb = (n) => `${PANEL_START_URL}&vqb=${n}`;
  const gone = () => {
    throw new Error('SecurityError');
  };
  const cases = [
    // [storage, landing address, replaced with]
    [new ThrowingStorage(), `${ORIGIN}/`, [withVqb(1)]],
    [gone, `${ORIGIN}/`, [withVqb(1)]],
    [null, `${ORIGIN}/`, [withVqb(1)]],
    [new MemoryStorage({ [KEY]: '{not json' }), `${ORIGIN}/`, [withVqb(1)]],
    [new ThrowingStorage(), `${ORIGIN}/?vqb=1`, [withVqb(2)]],
    [new ThrowingStorage(), `${ORIGIN}/?x=1&vqb=1&vqb=5`, [withVqb(2)]],
    [new ThrowingStorage(), `${ORIGIN}/?vqb=`, [withVqb(1)]],
    [new ThrowingStorage(), `${ORIGIN}/?vqb=2`, []],
    [new ThrowingStorage(), `${ORIGIN}/?vqb=17`, []],
  ];
  for (const [storage, href, replaced] of cases) {
    const win = land({ href, storage });
    assert.deepEqual(win.replaced, replaced, href);
  }

  // A target that already holds the key gets it replaced, not repeated.
  const panel = `${ORIGIN}/app/qev?vqb=9&sv=2`;
  const win = land({ storage: new ThrowingStorage(), panelUrl: panel });
  assert.deepEqual(win.replaced, [`${ORIGIN}/app/qev?vqb=1&sv=2`]);
});

test('the guard stays out of child frames and windows without a panel address', () => {
  const cases = [
    ['child frame', { topFrame: false }],
    ['no panel address', { panelUrl: undefined }],
    ['empty panel address', { panelUrl: '' }],
    ['panel address not a string', { panelUrl: 5 }],
    ['own panel', { href: PANEL_START_URL, referrer: `${ORIGIN}/` }],
  ];
  for (const [label, options] of cases) {
    const storage = new MemoryStorage();
    const win = land({ storage, ...options });
    assert.deepEqual(win.replaced, [], label);
    assert.equal(storage.getItem(KEY), null, label);
    assert.equal(typeof win.window.__vqScopeTarget, 'function', label);
    assert.equal(win.window.__VQ_SCOPE_GUARD__, true, label);
  }
});

test('an error inside the guard never reaches the page', () => {
  const win = new FakeWindow({ href: `${ORIGIN}/` });
  win.window.location.replace = () => {
    throw new Error('navigation blocked');
  };
  Object.defineProperty(win.window.document, 'referrer', {
    get() {
      throw new Error('no referrer');
    },
  });
  assert.doesNotThrow(() => win.run());
  assert.equal(win.window.__VQ_SCOPE_GUARD__, true);
});
