// Keeps the game's files for offline play. Each build has a cache of its own, filled whole before
// it serves; the page and the files of one build are always answered together. A new build is
// fetched in the background when the browser finds this script changed, and waits until no page
// of the old one is open, so it is taken at the next start. The game's server requests (".php")
// always go to the network: offline they fail as they do when the server is down.
'use strict';
const VERSION = '{{{ VERSION }}}';
const FILES = {{{ FILES }}};
const CACHE = 'pellix-' + VERSION;
const PAGE = './';

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    // The page is asked for anew; the content-named files may come from the browser's cache.
    const page = await fetch(PAGE, { cache: 'no-cache' });
    if (!page.ok) throw new Error('page: ' + page.status);
    const text = await page.clone().text();
    // A page of another build than this script's (the site changed meanwhile): the next check
    // tries again rather than keep a mix.
    for (const f of FILES) {
      if (/\.[0-9a-f]{8,}\./.test(f) && !text.includes(f)) throw new Error('the page is of another build than ' + f);
    }
    await cache.addAll(FILES);
    await cache.put(PAGE, page);
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith('pellix-') && name !== CACHE) await caches.delete(name);
    }
  })());
});

self.addEventListener('fetch', (event) => {
  const req = event.request;
  if (req.method !== 'GET') return;
  const url = new URL(req.url);
  if (url.origin !== self.location.origin || url.pathname.endsWith('.php')) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    const kept = await cache.match(req.mode === 'navigate' ? PAGE : req, { ignoreSearch: true });
    return kept || fetch(req);
  })());
});
