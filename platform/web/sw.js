// Keeps the game's files for offline play. Each build has a cache of its own, filled whole before
// it serves; the page and the files of one build are always answered together. A new build is
// fetched in the background when the browser finds this script changed, and waits until no page
// of the old one is open, so it is taken at the next start. The game's server requests (".php")
// always go to the network: offline they fail as they do when the server is down. The files the
// page fetches only when first needed (LATER: the daily set) are kept once fetched, and a new
// build takes them over from the old one's cache when their names are the same.
'use strict';
const VERSION = '{{{ VERSION }}}';
const FILES = {{{ FILES }}};
const LATER = {{{ LATER }}};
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
    for (const f of LATER) {
      const had = await caches.match(f, { ignoreSearch: true });
      if (had) await cache.put(f, had);
    }
    await cache.put(PAGE, page);
  })());
});

// A later file fetched by the network, kept for the next time.
async function keep(cache, req) {
  const res = await fetch(req);
  if (res.ok) await cache.put(req, res.clone());
  return res;
}
const later = (url) => LATER.some((f) => url.pathname.endsWith('/' + f));

// A page that fetched a later file before this worker served it (the first visit) asks for it
// to be kept.
self.addEventListener('message', (event) => {
  const name = event.data && event.data.keep;
  if (typeof name !== 'string') return;
  const url = new URL(name, self.location.href);
  if (url.origin !== self.location.origin || !later(url)) return;
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    if (!(await cache.match(url.href, { ignoreSearch: true }))) await keep(cache, new Request(url.href));
  })().catch(() => {}));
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
    return kept || (later(url) ? keep(cache, req) : fetch(req));
  })());
});
