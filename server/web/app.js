// Keyfinch in the browser: the code list as the app shows it, live through the server's event
// stream, kept for offline use by the service worker. Every stored text is inserted as text.
'use strict';

const REDEEM_URL = 'https://shift.gearboxsoftware.com/rewards';
const FEED_URL = '/feed.json';
const KEYS = {used: 'keyfinch.used', showUsed: 'keyfinch.showUsed', showExpired: 'keyfinch.showExpired',
              seen: 'keyfinch.seen', fetchedAt: 'keyfinch.fetchedAt'};
const DAY_MS = 86400000;

const state = {codes: [], etag: '', fetchedAt: 0, offline: false, version: '', fresh: new Set()};

function load(key, fallback) {
  try {
    const text = localStorage.getItem(key);
    return text === null ? fallback : JSON.parse(text);
  } catch (e) {
    return fallback;
  }
}

function store(key, value) {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch (e) {
    // Private windows may refuse; the page still works for this visit.
  }
}

const usedCodes = new Set(load(KEYS.used, []));

// One code from the feed's record of it ("_keyfinch"), with its times as milliseconds.
function fromFeed(item) {
  const k = item._keyfinch || {};
  return {
    code: String(k.code || ''),
    reward: String(k.reward || ''),
    platform: String(k.platform || ''),
    game: String(k.game || ''),
    discovery: Date.parse(item.date_published) || 0,
    expiry: k.expires ? Date.parse(k.expires) : null,
  };
}

function expired(code, now) {
  return code.expiry !== null && code.expiry < now;
}

// The app's order: live codes newest first, then codes that never expire, then expired codes.
function sorted(codes, now) {
  const group = (c) => (c.expiry === null ? 1 : expired(c, now) ? 2 : 0);
  return codes.slice().sort((a, b) => group(a) - group(b) || b.discovery - a.discovery);
}

const pad = (n) => String(n).padStart(2, '0');
const month = new Intl.DateTimeFormat(undefined, {month: 'short', timeZone: 'UTC'});

// Code times are UTC wall clock, shown as they are.
function dateText(ms) {
  const d = new Date(ms);
  return `${pad(d.getUTCDate())} ${month.format(d)} ${d.getUTCFullYear()}`;
}

function expiryText(code) {
  if (code.expiry === null) {
    return 'No expiry';
  }
  const d = new Date(code.expiry);
  return `${dateText(code.expiry)} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}`;
}

function remainingText(code, now) {
  if (code.expiry === null) {
    return 'No expiry';
  }
  if (expired(code, now)) {
    return '';
  }
  const s = Math.floor((code.expiry - now) / 1000);
  return `${Math.floor(s / 86400)}d ${Math.floor(s / 3600) % 24}h ${Math.floor(s / 60) % 60}m ${s % 60}s`;
}

// The code's colour by days left, blended between the theme's three stops as the app does.
function stops() {
  const style = getComputedStyle(document.documentElement);
  return ['--grad-0', '--grad-50', '--grad-100'].map((name) => {
    const hex = style.getPropertyValue(name).trim().replace('#', '');
    return [0, 2, 4].map((i) => parseInt(hex.substr(i, 2), 16));
  });
}

function codeColour(code, now) {
  const t = code.expiry === null ? 1 : Math.max(0, Math.min(1, (code.expiry - now) / DAY_MS));
  const [a, b, c] = stops();
  const [from, to, f] = t < 0.5 ? [a, b, t / 0.5] : [b, c, (t - 0.5) / 0.5];
  const mix = from.map((v, i) => Math.round(v + (to[i] - v) * f));
  return `rgb(${mix.join(', ')})`;
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) {
    node.className = className;
  }
  if (text !== undefined) {
    node.textContent = text;
  }
  return node;
}

function showMessage(text) {
  const note = document.getElementById('copied');
  note.textContent = text;
}

// Copies with the Clipboard API, or through a selected text field where it is missing or refused.
async function copy(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (e) {
    const field = el('textarea');
    field.value = text;
    field.setAttribute('readonly', '');
    field.className = 'offscreen';
    document.body.append(field);
    field.select();
    let done = false;
    try {
      done = document.execCommand('copy');
    } catch (ignored) {
      done = false;
    }
    field.remove();
    return done;
  }
}

async function redeem(code) {
  // Copied while this page still has the focus; the click's activation still lets the tab open.
  const done = await copy(code.code);
  showMessage(done ? `Copied ${code.code}` : `Copy ${code.code} by hand`);
  window.open(REDEEM_URL, '_blank', 'noopener');
}

function toggleUsed(code) {
  if (usedCodes.has(code.code)) {
    usedCodes.delete(code.code);
  } else {
    usedCodes.add(code.code);
  }
  store(KEYS.used, [...usedCodes]);
  render();
}

function placeholderText(showUsed, showExpired) {
  const head = 'No new shift codes! New codes will appear here.';
  if (showUsed) {
    return `${head} (Ensure you are connected to the internet.)`;
  }
  return showExpired ? `${head} (Codes marked 'used' aren't being shown.)`
                     : `${head} (Codes marked 'used' or 'expired' aren't being shown.)`;
}

function row(code, now) {
  const used = usedCodes.has(code.code);
  const gone = expired(code, now);
  const item = el('li', 'code-row' + (used ? ' used' : '') + (gone ? ' expired' : ''));
  item.dataset.code = code.code;
  const top = el('div', 'top');
  const button = el('button', 'code', code.code);
  button.type = 'button';
  button.setAttribute('aria-label', `Copy ${code.code} and open the SHiFT site`);
  if (!used) {
    button.style.color = codeColour(code, now);
  }
  button.addEventListener('click', () => redeem(code));
  top.append(button);
  if (state.fresh.has(code.code)) {
    top.append(el('span', 'new', 'New'));
  }
  item.append(top);
  item.append(el('p', 'reward', code.reward));
  const details = el('p', 'details');
  details.append(el('span', 'platform', `Platform: ${code.platform}`), el('span', 'game', code.game),
                 el('span', 'discovery', dateText(code.discovery)));
  item.append(details);
  const timing = el('p', 'timing');
  timing.append(el('span', 'expiry', `Expiry: ${expiryText(code)}`),
                el('span', 'status', gone ? 'Expired' : 'Valid'),
                el('span', 'countdown', remainingText(code, now)));
  item.append(timing);
  const mark = el('button', 'mark', used ? 'Mark as unused' : 'Mark as used');
  mark.type = 'button';
  mark.setAttribute('aria-pressed', String(used));
  mark.setAttribute('aria-label', `${used ? 'Mark as unused' : 'Mark as used'}: ${code.code}`);
  mark.addEventListener('click', () => toggleUsed(code));
  item.append(mark);
  return item;
}

function render() {
  const now = Date.now();
  const showUsed = document.getElementById('show-used').checked;
  const showExpired = document.getElementById('show-expired').checked;
  const list = document.getElementById('codes');
  const focused = document.activeElement;
  const focusKey = focused && focused.closest('.code-row') ?
    [focused.closest('.code-row').dataset.code, focused.className] : null;
  const rows = sorted(state.codes, now)
    .filter((c) => (showUsed || !usedCodes.has(c.code)) && (showExpired || !expired(c, now)))
    .map((c) => row(c, now));
  if (rows.length === 0) {
    rows.push(el('li', 'placeholder', placeholderText(showUsed, showExpired)));
  }
  list.replaceChildren(...rows);
  if (focusKey) {
    for (const r of list.children) {
      if (r.dataset.code === focusKey[0]) {
        const again = r.getElementsByClassName(focusKey[1])[0];
        if (again) {
          again.focus();
        }
      }
    }
  }
  state.shownAt = now;
  freshness();
}

// Each second: the countdowns and colours; a code that has just expired rebuilds the list.
function tick() {
  const now = Date.now();
  for (const r of document.querySelectorAll('.code-row')) {
    const code = state.codes.find((c) => c.code === r.dataset.code);
    if (!code) {
      continue;
    }
    if (expired(code, now) !== r.classList.contains('expired')) {
      render();
      return;
    }
    r.querySelector('.countdown').textContent = remainingText(code, now);
    if (!r.classList.contains('used')) {
      r.querySelector('.code').style.color = codeColour(code, now);
    }
  }
  freshness();
}

function clockText(ms) {
  const d = new Date(ms);
  const today = new Date();
  const time = `${pad(d.getHours())}:${pad(d.getMinutes())}`;
  return d.toDateString() === today.toDateString() ? time : `${pad(d.getDate())}/${pad(d.getMonth() + 1)} ${time}`;
}

function freshness() {
  const line = document.getElementById('freshness');
  let text = '';
  if (state.offline) {
    text = state.fetchedAt ? `Offline: list from ${clockText(state.fetchedAt)}` : 'Offline: no list yet';
  } else if (state.fetchedAt) {
    const minutes = Math.floor((Date.now() - state.fetchedAt) / 60000);
    if (minutes < 1) {
      text = 'Updated just now';
    } else if (minutes < 60) {
      text = `Updated ${minutes} min ago`;
    } else if (minutes < 1440) {
      text = `Updated ${Math.floor(minutes / 60)} h ago`;
    } else {
      const count = Math.floor(minutes / 1440);
      text = `Updated ${count} ${count === 1 ? 'day' : 'days'} ago`;
    }
  }
  if (line.textContent !== text) {
    line.textContent = text;
  }
}

// Codes not seen on an earlier visit are marked new; the very first visit marks none.
function noteNewCodes() {
  const seen = load(KEYS.seen, null);
  const known = new Set(seen || []);
  if (seen !== null) {
    for (const c of state.codes) {
      if (!known.has(c.code)) {
        state.fresh.add(c.code);
      }
    }
  }
  for (const c of state.codes) {
    known.add(c.code);
  }
  store(KEYS.seen, [...known]);
}

let fetching = null;

// Fetches the list, with If-None-Match once one is held; the service worker answers with the
// kept list (marked by a header) when the network fails.
async function refresh() {
  if (fetching) {
    return fetching;
  }
  fetching = (async () => {
    document.documentElement.dataset.fetching = 'true';
    const headers = {};
    if (state.etag && state.codes.length > 0) {
      headers['If-None-Match'] = state.etag;
    }
    const was = state.offline;
    let changed = false;
    try {
      const reply = await fetch(FEED_URL, {headers, cache: 'no-store'});
      const fromKept = reply.headers.get('X-Keyfinch-Offline') === '1';
      if (reply.status === 304) {
        state.offline = false;
        state.fetchedAt = Date.now();
      } else if (reply.ok) {
        const feed = await reply.json();
        state.codes = (feed.items || []).map(fromFeed);
        state.etag = reply.headers.get('ETag') || '';
        state.offline = fromKept;
        state.fetchedAt = fromKept ? Number(load(KEYS.fetchedAt, 0)) : Date.now();
        noteNewCodes();
        changed = true;
      } else {
        state.offline = true;
      }
    } catch (e) {
      state.offline = true;
      if (!state.fetchedAt) {
        state.fetchedAt = Number(load(KEYS.fetchedAt, 0));
      }
    }
    if (!state.offline) {
      store(KEYS.fetchedAt, state.fetchedAt);
    }
    // The same list again only moves the freshness line; the rows (and the focus) stay.
    if (changed || state.offline !== was || state.codes.length === 0) {
      render();
    } else {
      freshness();
    }
    delete document.documentElement.dataset.fetching;
  })();
  try {
    await fetching;
  } finally {
    fetching = null;
  }
}

// The server says which list is current whenever it changes; a new one is fetched at once.
function listen() {
  if (!('EventSource' in window)) {
    return;
  }
  const events = new EventSource('/events');
  events.onmessage = (event) => {
    // The first one too: the list may have changed between the first fetch and the stream.
    if (event.data !== state.version) {
      state.version = event.data;
      refresh();
    }
  };
  events.onopen = () => {
    document.documentElement.dataset.live = 'true';  // for the curious (and the tests)
    if (state.offline) {
      refresh();
    }
  };
  events.onerror = () => {
    delete document.documentElement.dataset.live;
    if (events.readyState === EventSource.CLOSED) {
      setTimeout(listen, 5000);  // the browser gave up (e.g. 503): try again later
    }
  };
}

function setUpFilters() {
  for (const [id, key] of [['show-used', KEYS.showUsed], ['show-expired', KEYS.showExpired]]) {
    const box = document.getElementById(id);
    box.checked = load(key, true) === true;
    box.addEventListener('change', () => {
      store(key, box.checked);
      render();
    });
  }
}

function start() {
  setUpFilters();
  render();
  refresh().then(listen);
  setInterval(tick, 1000);
  if ('serviceWorker' in navigator) {
    navigator.serviceWorker.register('/sw.js').catch(() => {});
  }
}

start();
