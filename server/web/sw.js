// Keeps the page and the last list for offline use. The page's files are fetched again whenever
// the network answers (their hashed names change with their bytes, so this file changes too and
// the browser installs the new worker); the list is always asked of the network first, and the
// kept copy, marked with a header, answers when the network does not.
'use strict';

const CACHE = 'keyfinch-v1';
const PAGE = ["/", "/app.css", "/app.js", "/manifest.webmanifest", "/icon.svg", "/icon-192.png"];
const FEED = '/feed.json';

self.addEventListener('install', (event) => {
  // The list too: the page's first fetch of it went out before this worker was there to keep it.
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll([...PAGE, FEED])).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    const keep = new Set(PAGE.map((path) => new URL(path, self.location).href));
    const cache = await caches.open(CACHE);
    for (const request of await cache.keys()) {
      const url = new URL(request.url);
      if (!keep.has(request.url) && url.pathname !== FEED) {
        await cache.delete(request);  // files of an older page
      }
    }
    await self.clients.claim();
  })());
});

async function offlineCopy(response) {
  const headers = new Headers(response.headers);
  headers.set('X-Keyfinch-Offline', '1');
  return new Response(await response.blob(), {status: 200, headers});
}

async function feed(request) {
  const cache = await caches.open(CACHE);
  try {
    const response = await fetch(request);
    if (response.status === 200) {
      await cache.put(FEED, response.clone());
    }
    return response;
  } catch (error) {
    const kept = await cache.match(FEED);
    if (kept) {
      return offlineCopy(kept);
    }
    throw error;
  }
}

async function page(request) {
  const cache = await caches.open(CACHE);
  const path = new URL(request.url).pathname;
  const key = request.mode === 'navigate' ? '/' : path;
  try {
    const response = await fetch(request);
    if (response.ok && PAGE.includes(key)) {
      await cache.put(key, response.clone());
    }
    return response;
  } catch (error) {
    const kept = await cache.match(key);
    if (kept) {
      return kept;
    }
    throw error;
  }
}

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== self.location.origin || url.pathname === '/events') {
    return;  // the browser's own way: other sites, the event stream
  }
  event.respondWith(url.pathname === FEED ? feed(event.request) : page(event.request));
});
